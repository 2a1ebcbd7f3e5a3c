#include "core/services/walk_in_service.h"

#include "core/database/local_db.h"
#include "core/repositories/repository_support.h"
#include "core/services/role_guard.h"
#include "core/sync/sync_service.h"
#include "core/utils/formatters.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QUuid>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(db, "twl.db", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

namespace {

QString nameBasedId(const QString& name)
{
    static const QUuid dnsNamespace(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    return QUuid::createUuidV5(dnsNamespace, name.toUtf8()).toString(QUuid::WithoutBraces);
}

// Inserts `row` unless its id is taken and queues it (without
// `balance_owed`, which the server keeps itself) when this call created it.
// Under a role that may not write the table (a "Sales" user's walk-in
// supplier) it is queued as nobody's change: it waits on this machine until
// a role that may write it signs in here and syncs, which sends it (the id is
// the same on every machine, so whichever copy reaches the server first is
// the one). The row and its queue row commit together; a failure throws with
// neither written.
void createIfMissing(const QString& table, const Row& row, const QString& label)
{
    const QString id = row.text(QStringLiteral("id"));
    const std::optional<QueueAuthor>& author = SyncService::currentAuthor();
    const bool mayWrite = !author || RoleGuard::instance().canWrite(author->role, table);
    Row payload = row;
    payload.remove(QStringLiteral("balance_owed"));
    LocalDb::QuietTransaction tx;
    if (tx.db().insertIfMissing(table, row) == 0)
        return;
    SyncService::instance().enqueueInTransaction(tx.db(), table, id, QStringLiteral("INSERT"), payload,
                                                 mayWrite ? QueuedBy::signedIn : QueuedBy::nobody);
    tx.commit();
    SyncService::instance().noteEnqueued(table);
    qCInfo(log::db).noquote()
        << QStringLiteral("walk-in: created %1 %2 for %3").arg(label, id, row.text(QStringLiteral("business_id")));
}

} // namespace

WalkInService& WalkInService::instance()
{
    static WalkInService service;
    return service;
}

QString WalkInService::customerId(const QString& businessId)
{
    return nameBasedId(QStringLiteral("walkin-customer-") + businessId);
}

QString WalkInService::supplierId(const QString& businessId)
{
    return nameBasedId(QStringLiteral("walkin-supplier-") + businessId);
}

bool WalkInService::isWalkInSupplier(const QString& businessId, const QString& supplierId)
{
    return !businessId.isEmpty() && supplierId == WalkInService::supplierId(businessId);
}

Result<void> WalkInService::ensureWalkIns(const QString& businessId)
{
    if (businessId.isEmpty())
        return {};
    return repository_support::attemptWrite([&] { createBoth(businessId); },
                                            QStringLiteral("Could not make the walk-in customer and supplier: "));
}

void WalkInService::createBoth(const QString& businessId)
{
    const QString now = nowTimestamp();
    createIfMissing(QStringLiteral("customers"),
                    Row{{QStringLiteral("id"), customerId(businessId)},
                        {QStringLiteral("business_id"), businessId},
                        {QStringLiteral("name"), QStringLiteral("Walk-in Customer")},
                        {QStringLiteral("phone"), QVariant()},
                        {QStringLiteral("balance_owed"), 0.0},
                        {QStringLiteral("credit_limit"), 0.0},
                        {QStringLiteral("created_at"), now},
                        {QStringLiteral("updated_at"), now},
                        {QStringLiteral("is_deleted"), 0}},
                    QStringLiteral("Walk-in Customer"));
    createIfMissing(QStringLiteral("suppliers"),
                    Row{{QStringLiteral("id"), supplierId(businessId)},
                        {QStringLiteral("business_id"), businessId},
                        {QStringLiteral("name"), QStringLiteral("Walk-in Supplier")},
                        {QStringLiteral("phone"), QVariant()},
                        {QStringLiteral("balance_owed"), 0.0},
                        {QStringLiteral("created_at"), now},
                        {QStringLiteral("updated_at"), now},
                        {QStringLiteral("is_deleted"), 0}},
                    QStringLiteral("Walk-in Supplier"));
}

} // namespace twl
