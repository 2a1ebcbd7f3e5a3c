#include "core/services/audit_service.h"

#include "core/database/local_db.h"
#include "core/utils/formatters.h"

namespace twl {

QString auditLabel(AuditAction action)
{
    switch (action) {
    case AuditAction::saleCreated: return QStringLiteral("Sale created");
    case AuditAction::saleEdited: return QStringLiteral("Sale edited");
    case AuditAction::saleVoided: return QStringLiteral("Sale voided");
    case AuditAction::purchaseCreated: return QStringLiteral("Purchase created");
    case AuditAction::purchaseEdited: return QStringLiteral("Purchase edited");
    case AuditAction::purchaseVoided: return QStringLiteral("Purchase voided");
    case AuditAction::customerCreated: return QStringLiteral("Customer created");
    case AuditAction::customerEdited: return QStringLiteral("Customer edited");
    case AuditAction::customerDeleted: return QStringLiteral("Customer deleted");
    case AuditAction::supplierCreated: return QStringLiteral("Supplier created");
    case AuditAction::supplierEdited: return QStringLiteral("Supplier edited");
    case AuditAction::supplierDeleted: return QStringLiteral("Supplier deleted");
    case AuditAction::productCreated: return QStringLiteral("Product created");
    case AuditAction::productEdited: return QStringLiteral("Product edited");
    case AuditAction::productDeleted: return QStringLiteral("Product deleted");
    case AuditAction::paymentRecorded: return QStringLiteral("Payment recorded");
    case AuditAction::paymentEdited: return QStringLiteral("Payment edited");
    case AuditAction::paymentDeleted: return QStringLiteral("Payment deleted");
    case AuditAction::businessReset: return QStringLiteral("Business reset");
    case AuditAction::queuedChangesSent: return QStringLiteral("Changes sent for another user");
    case AuditAction::queuedChangesDiscarded: return QStringLiteral("Queued changes discarded");
    }
    return {};
}

AuditService& AuditService::instance()
{
    static AuditService service;
    return service;
}

namespace {

QVariant textOrNone(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

Row entryRow(const AuditEntry& entry)
{
    return Row{{QStringLiteral("business_id"), entry.businessId},
               {QStringLiteral("user_id"), entry.userId},
               {QStringLiteral("username"), entry.username},
               {QStringLiteral("action"), auditLabel(entry.action)},
               {QStringLiteral("entity_type"), entry.entityType},
               {QStringLiteral("entity_id"), entry.entityId},
               {QStringLiteral("entity_name"), entry.entityName},
               {QStringLiteral("detail"), textOrNone(entry.detail)},
               {QStringLiteral("before_json"), textOrNone(entry.beforeJson)},
               {QStringLiteral("after_json"), textOrNone(entry.afterJson)},
               {QStringLiteral("created_at"), nowTimestamp()}};
}

} // namespace

void AuditService::log(AuditAction action, const QString& businessId, const QString& entityId,
                       const QString& entityName, const QString& entityType, const QString& userId,
                       const QString& username, const std::optional<QString>& detail)
{
    try {
        LocalDb::instance().insert(
            QStringLiteral("audit_log"),
            entryRow({action, businessId, entityId, entityName, entityType, userId, username, detail}));
    } catch (...) {
        // The trail never disturbs the work it records.
    }
}

void AuditService::logInTransaction(SqlDb& tx, const AuditEntry& entry) const
{
    tx.insertNew(QStringLiteral("audit_log"), entryRow(entry));
}

Rows AuditService::getLogs(const QString& businessId) const
{
    // Entries of the same moment keep their order of writing, newest first.
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT * FROM audit_log WHERE business_id = ? ORDER BY created_at DESC, id DESC LIMIT ?"),
        {businessId, kPageSize});
}

// Both keyset reads walk idx_audit_business (business_id, created_at, and the
// row id that every index entry ends with) downwards from the cursor.
Rows AuditService::getLogsBefore(const QString& businessId, const QString& createdAt, qint64 id) const
{
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT * FROM audit_log WHERE business_id = ? AND (created_at, id) < (?, ?) "
                       "ORDER BY created_at DESC, id DESC LIMIT ?"),
        {businessId, createdAt, id, kPageSize});
}

bool AuditService::hasLogsBefore(const QString& businessId, const QString& createdAt, qint64 id) const
{
    return !LocalDb::instance()
                .db()
                .queryOne(QStringLiteral("SELECT 1 AS found FROM audit_log WHERE business_id = ? "
                                         "AND (created_at, id) < (?, ?) LIMIT 1"),
                          {businessId, createdAt, id})
                .isEmpty();
}

} // namespace twl
