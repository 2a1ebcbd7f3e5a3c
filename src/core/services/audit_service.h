#pragma once

#include "core/database/row.h"

#include <QString>

#include <optional>

namespace twl {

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
    businessReset,
};

// The text stored in `audit_log.action`, such as "Sale voided".
QString auditLabel(AuditAction action);

// The audit trail of a business.
class AuditService {
public:
    static AuditService& instance();

    // Writes one entry (raising the change counter). Never fails towards the
    // caller: an entry that cannot be written is dropped, so recording the
    // trail never disturbs the work it records.
    void log(AuditAction action, const QString& businessId, const QString& entityId,
             const QString& entityName, const QString& entityType, const QString& userId,
             const QString& username, const std::optional<QString>& detail = std::nullopt);

    // The business's 200 newest entries, newest first. Throws DbError.
    Rows getLogs(const QString& businessId) const;

private:
    AuditService() = default;
};

} // namespace twl
