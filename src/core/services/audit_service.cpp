/*
 * Writes audit_log rows for a business and reads them back a page at a time. Entries built here
 * take the user from the current session through byCurrentUser. Sale and purchase entries turn
 * their money before and after into a detail text and compact JSON. log writes on its own and
 * drops any failure. logInTransaction, logSale and logPurchase write on the caller's transaction
 * connection and let failures propagate. Reads return kPageSize rows, newest first by created_at
 * and then id, and a later page continues from the last row's (created_at, id) pair.
 */
#include "core/services/audit_service.h"

#include "core/database/local_db.h"
#include "core/session/user_session.h"
#include "core/utils/formatters.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace twl {

// The switch names every enumerator. Rows store this text, so renaming a label changes only rows
// written afterwards.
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
    // Reached only for a value that matches no enumerator, which gets an empty label.
    return {};
}

AuditService& AuditService::instance()
{
    // A function-local static, built on the first call and shared by every caller.
    static AuditService service;
    return service;
}

namespace {

QVariant textOrNone(const std::optional<QString>& text)
{
    // An absent text becomes a null QVariant, not an empty string.
    return text ? QVariant(*text) : QVariant();
}

Row entryRow(const AuditEntry& entry)
{
    // created_at is stamped when the row is built, not taken from the entry. The id column is left
    // to the insert.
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

QString moneyJson(const std::optional<DocumentMoney>& money)
{
    if (!money)
        return {};
    // The money {total 50, paid 20} becomes {"total_amount":50,"amount_paid":20}.
    const QJsonObject object{{QStringLiteral("total_amount"), money->total},
                             {QStringLiteral("amount_paid"), money->paid}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<QString> jsonOrNone(const std::optional<DocumentMoney>& money)
{
    // No money gives no JSON. So a new document has no before_json, and a voided one has no
    // after_json.
    return money ? std::optional<QString>(moneyJson(money)) : std::nullopt;
}

// "Reason: …" for a void that gives one; else the money, an edit's as
// "Total Le 50.00 → Le 60.00 · Paid Le 20.00 → Le 25.00".
QString documentDetail(const DocumentAudit& audit)
{
    // A non-empty reason replaces the money text entirely.
    if (!audit.reason.isEmpty())
        return QStringLiteral("Reason: ") + audit.reason;
    // part chooses total or paid through a member pointer. With both sides it shows "before →
    // after". With one side it shows that side, preferring after. With neither it shows
    // formatMoney(0). Example: a void without a reason, before {50, 20}, gives "Total " +
    // formatMoney(50) + " · Paid " + formatMoney(20).
    const auto figure = [&audit](double DocumentMoney::*part) -> QString {
        if (audit.before && audit.after)
            return formatMoney((*audit.before).*part) + QStringLiteral(" \u2192 ") + formatMoney((*audit.after).*part);
        return formatMoney((audit.after ? *audit.after : audit.before.value_or(DocumentMoney{})).*part);
    };
    return QStringLiteral("Total ") + figure(&DocumentMoney::total) + QStringLiteral(" \u00B7 Paid ")
        + figure(&DocumentMoney::paid);
}

AuditEntry documentEntry(const DocumentAudit& audit, const QString& entityType, const QString& partyName)
{
    // The braces follow AuditEntry's field order: documentId is entityId and partyName is
    // entityName. The two empty texts are userId and username, which byCurrentUser fills in.
    return byCurrentUser({audit.action,
                          audit.businessId,
                          audit.documentId,
                          partyName,
                          entityType,
                          {},
                          {},
                          documentDetail(audit),
                          jsonOrNone(audit.before),
                          jsonOrNone(audit.after)});
}

} // namespace

AuditEntry byCurrentUser(AuditEntry entry)
{
    // Without a session, both user fields are set to empty texts rather than kept from the entry.
    const std::optional<UserSession>& session = sessionProvider().value();
    entry.userId = session ? session->id : QString();
    entry.username = session ? session->username : QString();
    return entry;
}

AuditEntry paymentRecordedEntry(const QString& businessId, const QString& paymentId, const QString& partyName,
                                const QString& entityType, double amount, const QString& method)
{
    // Only the amount is recorded as after. A new payment has no before.
    const QJsonObject after{{QStringLiteral("amount"), amount}};
    return byCurrentUser({AuditAction::paymentRecorded,
                          businessId,
                          paymentId,
                          partyName,
                          entityType,
                          {},
                          {},
                          QStringLiteral("Payment recorded: ") + formatMoney(amount) + QStringLiteral(" (") + method
                              + QStringLiteral(")"),
                          std::nullopt,
                          QString::fromUtf8(QJsonDocument(after).toJson(QJsonDocument::Compact))});
}

void AuditService::logSale(SqlDb& tx, const DocumentAudit& audit) const
{
    // An empty partyId skips the lookup. Any empty name, from that or from the lookup, is stored
    // as "Walk-in".
    const QString customer = audit.partyId.isEmpty()
        ? QString()
        : tx.scalar(QStringLiteral("SELECT name FROM customers WHERE id=?"), {audit.partyId}).toString();
    logInTransaction(
        tx, documentEntry(audit, QStringLiteral("sale"), customer.isEmpty() ? QStringLiteral("Walk-in") : customer));
}

void AuditService::logPurchase(SqlDb& tx, const DocumentAudit& audit) const
{
    // A purchase always looks up its supplier and has no fallback, so an empty name stays empty.
    const QString supplier =
        tx.scalar(QStringLiteral("SELECT name FROM suppliers WHERE id=?"), {audit.partyId}).toString();
    logInTransaction(tx, documentEntry(audit, QStringLiteral("purchase"), supplier));
}

void AuditService::log(AuditAction action, const QString& businessId, const QString& entityId,
                       const QString& entityName, const QString& entityType, const QString& userId,
                       const QString& username, const std::optional<QString>& detail)
{
    // Unlike the other writers, the user comes from the arguments, not from the session. Anything
    // thrown is swallowed.
    try {
        LocalDb::instance().insert(
            QStringLiteral("audit_log"),
            entryRow({action, businessId, entityId, entityName, entityType, userId, username, detail}));
    } catch (...) {
        // The trail never disturbs the work it records.
    }
}

qint64 AuditService::logInTransaction(SqlDb& tx, const AuditEntry& entry) const
{
    // Errors are not caught, so the caller's transaction can roll back.
    return tx.insertNew(QStringLiteral("audit_log"), entryRow(entry));
}

Rows AuditService::getLogs(const QString& businessId) const
{
    // Runs on LocalDb's own connection.
    return getLogs(LocalDb::instance().db(), businessId);
}

Rows AuditService::getLogs(SqlDb& db, const QString& businessId)
{
    // Entries of the same moment keep their order of writing, newest first.
    return db.query(
        QStringLiteral("SELECT * FROM audit_log WHERE business_id = ? ORDER BY created_at DESC, id DESC LIMIT ?"),
        {businessId, kPageSize});
}

// Both keyset reads walk idx_audit_business (business_id, created_at, and the
// row id that every index entry ends with) downwards from the cursor.
Rows AuditService::getLogsBefore(const QString& businessId, const QString& createdAt, qint64 id) const
{
    // The row-value test is strictly below the cursor, and ties on created_at fall back to id.
    // With a cursor of (T, 17), an entry at T with id 16 comes next, while ids 18 and up at T were
    // already on earlier pages. No entry is repeated or skipped between pages.
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT * FROM audit_log WHERE business_id = ? AND (created_at, id) < (?, ?) "
                       "ORDER BY created_at DESC, id DESC LIMIT ?"),
        {businessId, createdAt, id, kPageSize});
}

bool AuditService::hasLogsBefore(const QString& businessId, const QString& createdAt, qint64 id) const
{
    // LIMIT 1 stops at the first match. An empty row means nothing lies below the cursor.
    return !LocalDb::instance()
                .db()
                .queryOne(QStringLiteral("SELECT 1 AS found FROM audit_log WHERE business_id = ? "
                                         "AND (created_at, id) < (?, ?) LIMIT 1"),
                          {businessId, createdAt, id})
                .isEmpty();
}

} // namespace twl
