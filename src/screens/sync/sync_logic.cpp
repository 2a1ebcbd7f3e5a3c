#include "screens/sync/sync_logic.h"

#include "core/database/local_db.h"
#include "core/database/sql_db.h"
#include "core/sync/sync_service.h"
#include "core/utils/formatters.h"

namespace twl::sync {

namespace {

// "s" only for a count above 1.
QString plural(int count)
{
    return count > 1 ? QStringLiteral("s") : QString();
}

} // namespace

QString syncAgo(const QDateTime& then, const QDateTime& now)
{
    const qint64 micros = then.msecsTo(now) * 1000;
    const qint64 seconds = micros / 1'000'000;
    if (seconds < 60)
        return QStringLiteral("just now");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1m ago").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1h ago").arg(hours);
    return QStringLiteral("%1d ago").arg(hours / 24);
}

SyncStatusLine moduleStatusLine(const ModuleStatus& status, const QDateTime& now)
{
    switch (status.state) {
    case ModuleSyncState::uploading: return {QStringLiteral("Uploading…"), SyncMark::spinner, SyncTone::busy};
    case ModuleSyncState::downloading: return {QStringLiteral("Downloading…"), SyncMark::spinner, SyncTone::busy};
    case ModuleSyncState::error:
        return {status.error.value_or(QStringLiteral("Error")), SyncMark::problem, SyncTone::error};
    case ModuleSyncState::success:
        return {status.lastSync ? QStringLiteral("Synced ") + syncAgo(*status.lastSync, now)
                                : QStringLiteral("Up to date"),
                SyncMark::check, SyncTone::done};
    case ModuleSyncState::idle: break;
    }
    if (status.pendingUploads < 1)
        return {QStringLiteral("Idle"), SyncMark::idle, SyncTone::idle};
    return {QStringLiteral("%1 change%2 to upload").arg(status.pendingUploads).arg(plural(status.pendingUploads)),
            SyncMark::upload, SyncTone::busy};
}

SyncStatusLine masterStatusLine(const SyncService& engine)
{
    if (engine.isSyncing()) {
        if (const std::optional<SyncService::PushProgress>& push = engine.pushProgress()) {
            return {QStringLiteral("Syncing… %1 of %2 changes sent").arg(push->sent).arg(push->total),
                    SyncMark::spinner, SyncTone::busy};
        }
        return {QStringLiteral("Syncing…"), SyncMark::spinner, SyncTone::busy};
    }
    if (engine.lastError())
        return {*engine.lastError(), SyncMark::problem, SyncTone::error};
    const int pending = engine.totalPending();
    if (pending < 1)
        return {QStringLiteral("All data is in sync"), SyncMark::check, SyncTone::done};
    return {QStringLiteral("%1 local change%2 waiting to send").arg(pending).arg(plural(pending)), SyncMark::upload,
            SyncTone::busy};
}

SyncStatusLine masterHeaderMark(const SyncService& engine)
{
    if (engine.isSyncing())
        return {QString(), SyncMark::spinner, SyncTone::busy};
    if (engine.lastError())
        return {QString(), SyncMark::problem, SyncTone::error};
    return {QString(), SyncMark::sync, SyncTone::busy};
}

QString unsentChipText(int count)
{
    return QStringLiteral("%1 unsent").arg(count);
}

QString refusedCaption(int shown, int total)
{
    if (shown < total)
        return QStringLiteral("REFUSED BY THE SERVER (%1, SHOWING %2)").arg(total).arg(shown);
    return QStringLiteral("REFUSED BY THE SERVER (%1)").arg(total);
}

namespace {

QString partyName(SqlDb& db, const char* table, const QString& id)
{
    if (id.isEmpty())
        return {};
    // The table comes from the list below, never from the queue row.
    return db.scalar(QStringLiteral("SELECT name FROM %1 WHERE id=?").arg(QLatin1String(table)), {id}).toString();
}

} // namespace

QString refusedRecordText(const Row& refused)
{
    const QString table = refused.text(QStringLiteral("table_name"));
    const QString id = refused.text(QStringLiteral("record_id"));
    // A long id (a UUID) by its start, as the rest tells a user nothing.
    const QString shortId = id.size() > 13 ? id.left(8) + QStringLiteral("\u2026") : id;
    const QString fallback = table + QLatin1Char(' ') + shortId;
    // Each table the queue can name, with the label and the words of its
    // record; the SQL takes its table names from here only.
    struct Kind {
        const char* table;
        const char* label;
    };
    static const Kind kinds[] = {{"customers", "Customer"},        {"suppliers", "Supplier"},
                                 {"products", "Product"},          {"customer_payments", "Payment"},
                                 {"supplier_payments", "Payment"}, {"sales", "Sale"},
                                 {"purchases", "Purchase"}};
    const Kind* kind = nullptr;
    for (const Kind& k : kinds) {
        if (table == QLatin1String(k.table))
            kind = &k;
    }
    if (!kind)
        return fallback;
    QString text;
    try {
        SqlDb& db = LocalDb::instance().db();
        const Row row =
            db.queryOne(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(QLatin1String(kind->table)), {id});
        if (row.isEmpty())
            return QLatin1String(kind->label) + QLatin1Char(' ') + shortId;
        const QString label = QLatin1String(kind->label);
        if (table == QLatin1String("customers") || table == QLatin1String("suppliers")
            || table == QLatin1String("products")) {
            text = label + QLatin1Char(' ') + row.text(QStringLiteral("name"));
        } else if (table == QLatin1String("customer_payments")) {
            text = QStringLiteral("Payment of %1 from %2")
                       .arg(formatMoney(row.real(QStringLiteral("amount"))),
                            partyName(db, "customers", row.text(QStringLiteral("customer_id"))));
        } else if (table == QLatin1String("supplier_payments")) {
            text = QStringLiteral("Payment of %1 to %2")
                       .arg(formatMoney(row.real(QStringLiteral("amount"))),
                            partyName(db, "suppliers", row.text(QStringLiteral("supplier_id"))));
        } else if (table == QLatin1String("sales")) {
            const QString customer = partyName(db, "customers", row.text(QStringLiteral("customer_id")));
            text = QStringLiteral("Sale of %1").arg(formatMoney(row.real(QStringLiteral("total_amount"))))
                + (customer.isEmpty() ? QString() : QStringLiteral(" to ") + customer);
        } else {
            text = QStringLiteral("Purchase of %1 from %2")
                       .arg(formatMoney(row.real(QStringLiteral("total_amount"))),
                            partyName(db, "suppliers", row.text(QStringLiteral("supplier_id"))));
        }
    } catch (const std::exception&) {
        return fallback;
    }
    if (refused.text(QStringLiteral("operation")) == QLatin1String("DELETE"))
        text += QStringLiteral(" (deleted)");
    return text;
}

QString waitingForOthersText(const Rows& authors)
{
    QStringList lines;
    for (const Row& author : authors) {
        const int count = int(author.integer(QStringLiteral("count")));
        QString who = author.text(QStringLiteral("username"));
        if (!author.isNull(QStringLiteral("user_role")))
            who += QStringLiteral(" (%1)").arg(author.text(QStringLiteral("user_role")));
        lines.append(QStringLiteral("%1 %2 waiting for %3 to sign in")
                         .arg(count)
                         .arg(count == 1 ? QStringLiteral("change") : QStringLiteral("changes"), who));
    }
    return lines.join(u'\n');
}

} // namespace twl::sync
