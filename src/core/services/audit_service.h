#pragma once

#include "core/database/row.h"

#include <QString>

#include <optional>

namespace twl {

class SqlDb;

// The kinds of audit entries, in order; each is stored as its label.
enum class AuditAction {
    saleCreated,
    saleEdited,
    saleVoided,
    purchaseCreated,
    purchaseEdited,
    purchaseVoided,
    customerCreated,
    customerEdited,
    customerDeleted,
    supplierCreated,
    supplierEdited,
    supplierDeleted,
    productCreated,
    productEdited,
    productDeleted,
    paymentRecorded,
    paymentEdited,
    paymentDeleted,
    businessReset,
    queuedChangesSent,
    queuedChangesDiscarded,
};

// The text stored in `audit_log.action`, such as "Sale voided".
QString auditLabel(AuditAction action);

// One audit entry. `beforeJson` and `afterJson` are JSON texts of what the
// entry changed, or none.
struct AuditEntry {
    AuditAction action = AuditAction::productEdited;
    QString businessId;
    QString entityId;
    QString entityName;
    QString entityType;
    QString userId;
    QString username;
    std::optional<QString> detail = std::nullopt;
    std::optional<QString> beforeJson = std::nullopt;
    std::optional<QString> afterJson = std::nullopt;
};

// The entry as written by the signed-in user: its user id and username from
// the current session (empty texts without one).
AuditEntry byCurrentUser(AuditEntry entry);

// The entry "Payment recorded" of a payment (`entityType` "customer_payment"
// or "supplier_payment") of `amount` by `method`, named after its party, by
// the signed-in user: the detail "Payment recorded: Le 50.00 (Cash)" and the
// amount after ({"amount": 50}).
AuditEntry paymentRecordedEntry(const QString& businessId, const QString& paymentId, const QString& partyName,
                                const QString& entityType, double amount, const QString& method);

// The money of a sale or purchase as its entries record it.
struct DocumentMoney {
    double total = 0;
    double paid = 0;
};

// The entry of one write of a sale or purchase: which one, of which
// business, its party (the customer or supplier id; empty for a sale without
// a customer) and its money before and after the write (none before: it was
// recorded; none after: it was voided). A void's reason, when given, is the
// detail ("Reason: …"); otherwise the detail gives the money ("Total Le 50.00
// · Paid Le 20.00", an edit's as "before → after").
struct DocumentAudit {
    AuditAction action = AuditAction::saleCreated;
    QString businessId;
    QString documentId;
    QString partyId;
    std::optional<DocumentMoney> before = std::nullopt;
    std::optional<DocumentMoney> after = std::nullopt;
    QString reason = {};
};

// The audit trail of a business.
class AuditService {
public:
    static AuditService& instance();

    // Writes one entry (raising the change counter). Never fails towards the
    // caller: an entry that cannot be written is dropped, so recording the
    // trail never disturbs the work it records.
    void log(AuditAction action, const QString& businessId, const QString& entityId, const QString& entityName,
             const QString& entityType, const QString& userId, const QString& username,
             const std::optional<QString>& detail = std::nullopt);

    // Writes one entry on the connection of the LocalDb transaction under way
    // (`tx`), so that it commits or rolls back with the work it records. Unlike
    // `log` it throws (DbError) when the entry cannot be written: the caller's
    // transaction then rolls back, and the work never stands without its
    // entry. Raises no change counter of its own (the commit does). Returns
    // the entry's id.
    qint64 logInTransaction(SqlDb& tx, const AuditEntry& entry) const;

    // The entry of a write of a sale (entity type "sale", named after its
    // customer as `tx` holds it, "Walk-in" without one) or of a purchase
    // ("purchase", named after its supplier), by the signed-in user, written
    // as logInTransaction writes it.
    void logSale(SqlDb& tx, const DocumentAudit& audit) const;
    void logPurchase(SqlDb& tx, const DocumentAudit& audit) const;

    // Entries of one read.
    static constexpr int kPageSize = 200;

    // The business's 200 newest entries, newest first (entries of the same
    // moment in reverse order of writing). Throws DbError.
    Rows getLogs(const QString& businessId) const;
    // The same on `db` (a reader's connection).
    static Rows getLogs(SqlDb& db, const QString& businessId);

    // The next 200 entries below the entry (`createdAt`, `id`) in that same
    // order: the page after one that ended with that entry. Throws DbError.
    Rows getLogsBefore(const QString& businessId, const QString& createdAt, qint64 id) const;
    // Whether any entry of the business lies below (`createdAt`, `id`).
    bool hasLogsBefore(const QString& businessId, const QString& createdAt, qint64 id) const;

private:
    AuditService() = default;
};

} // namespace twl
