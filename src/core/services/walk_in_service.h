#pragma once

#include "core/result.h"

#include <QString>

namespace twl {

// Every business has one "Walk-in Customer" and one "Walk-in Supplier":
// ordinary party rows whose ids are derived from the business id, so every
// machine working for the business derives the same two ids.
class WalkInService {
public:
    static WalkInService& instance();

    // Name-based (version 5, SHA-1) UUIDs in the DNS namespace of
    // "walkin-customer-" / "walkin-supplier-" followed by the business id,
    // lower-case with hyphens.
    static QString customerId(const QString& businessId);
    static QString supplierId(const QString& businessId);
    // Whether a supplier row of `businessId` is that business's walk-in supplier.
    static bool isWalkInSupplier(const QString& businessId, const QString& supplierId);

    // Creates the business's walk-in customer and supplier when no row (live or
    // deleted) has their id, and queues each one created for the server. Each
    // row is inserted only if missing in one statement, so runs that overlap
    // never collide and only the run that created a row queues it. An empty
    // business id does nothing. The inserts are direct and do not raise the
    // change counter. A failed insert or queue row gives a storage error, with
    // that party not made.
    Result<void> ensureWalkIns(const QString& businessId);

private:
    WalkInService() = default;
    void createBoth(const QString& businessId);
};

} // namespace twl
