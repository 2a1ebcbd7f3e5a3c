#pragma once

#include "core/database/row.h"
#include "core/platform/clock.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "support/fakes/clock.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace twl {

// One row of the sync queue, its payload decoded.
struct QueuedRow {
    QString table;
    QString recordId;
    QString operation;
    Row payload;
};

// A small shop for tests that sell and buy: products with their units,
// customers, suppliers and stock batches of one business, written straight
// to the open local database (no change counter, nothing queued). Construct
// it after the test's TestEnv. Ids are generated unless given.
class ShopFixture {
public:
    explicit ShopFixture(QString businessId = QStringLiteral("b1"), QString userId = QStringLiteral("u1"));

    const QString& businessId() const { return businessId_; }
    const QString& userId() const { return userId_; }

    // A product and its base unit (factor 1, the given selling price).
    QString addProduct(const QString& name, const QString& baseUnit = QStringLiteral("piece"), double basePrice = 0,
                       const QString& id = {});
    QString baseUnitOf(const QString& productId) const;
    QString addUnit(const QString& productId, const QString& unitName, double conversionFactor, double sellingPrice = 0,
                    const QString& id = {});

    QString addCustomer(const QString& name, const QString& id = {});
    QString addSupplier(const QString& name, double balanceOwed = 0, const QString& id = {});
    // A customer payment that belongs to no sale.
    QString addStandalonePayment(const QString& customerId, double amount);
    // A supplier payment recorded against a purchase, dated by the clock.
    QString addSupplierPaymentFor(const QString& supplierId, const QString& purchaseId, double amount);

    // A batch of `baseQty` base units at `costPerBase`, bought through a
    // purchase of its own (the purchase and its line are written too, paid in
    // full, so no supplier balance moves).
    QString addBatch(const QString& productId, double baseQty, double costPerBase,
                     const QString& batchNumber = QStringLiteral("B0000001"), const QString& id = {});
    // Sets a batch's current stock, as a stock adjustment does.
    static void setBatchStock(const QString& batchId, double currentBaseQty);

    // A cart line for the batch in the unit, read from the database.
    SaleLineItem saleLine(const QString& batchId, const QString& unitId, double qty, double sellingPrice) const;
    PurchaseLineItem purchaseLine(const QString& productId, const QString& unitId, double qty,
                                  double costPerUnit) const;

    static double batchStock(const QString& batchId);
    static double balanceOwed(const QString& supplierId);
    // The row of `table` with that id (deleted or not); empty when missing.
    static Row row(const QString& table, const QString& id);
    static Rows rows(const QString& sql, const QVariantList& args = {});
    static qint64 count(const QString& sql, const QVariantList& args = {});

    // The sync queue in queue order.
    static QList<QueuedRow> queue();
    static void clearQueue();
    // Whether a queued payload holds the row as written: every key of the
    // payload but `is_deleted` has the row's value (numbers compared as
    // numbers, NULL as null). `mismatch` names the first key that differs.
    static bool payloadMatches(const Row& payload, const Row& row, QString* mismatch = nullptr);
    // "table OPERATION" per queued row, with " retired" for an update that
    // marks its row deleted.
    static QStringList queueSummary(const QList<QueuedRow>& queue);
    // Empty when every queued row holds its row as the database has it now
    // (and sends no `is_synced`), else what differs first.
    static QString queueMismatch(const QList<QueuedRow>& queue);

    // How many live sales and purchases hold payments recorded against them
    // beyond what they say was paid (a sale's overpayment credits aside).
    static qint64 documentsPaidBeyond();

    // Makes every `event` ("INSERT" or "UPDATE") on `table` fail with
    // `message`, as a failing disk would, until the database is closed.
    static void failWrites(const QString& table, const QString& event, const QString& message);

private:
    QString businessId_;
    QString userId_;
};

// A clock that runs an action the first time it is read: it stands for
// another write landing between a repository's checks and its transaction,
// since the recording operations read the clock once, after their checks.
class InterruptingClock : public FixedClock {
public:
    InterruptingClock(QDateTime moment, std::function<void()> action)
        : FixedClock(std::move(moment)), action_(std::move(action))
    {}
    QDateTime now() const override
    {
        if (action_)
            std::exchange(action_, nullptr)();
        return FixedClock::now();
    }

private:
    mutable std::function<void()> action_;
};

} // namespace twl
