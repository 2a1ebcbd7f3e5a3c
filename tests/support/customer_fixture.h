#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace twl {

// A product with a base unit, one bigger unit and one batch of stock.
struct FixtureProduct {
    QString productId;
    QString baseUnitId;
    QString unitId; // the bigger unit
    QString batchId;
    QString batchNumber;
};

// One line of a fixture sale.
struct FixtureLine {
    FixtureProduct product;
    bool inBigUnit = true;
    double qty = 1;
    double price = 0;
};

// Builds customers, products and sales of one business for tests. Sales go
// through the sale repository, so a customer sale with money paid has its
// point-of-sale payment row.
class CustomerFixture {
public:
    explicit CustomerFixture(QString businessId = QStringLiteral("biz-1"));

    const QString& businessId() const { return businessId_; }

    QString addCustomer(const QString& name, const QVariant& phone = {}, const QVariant& email = {},
                        const QString& businessId = {});
    void deleteCustomer(const QString& customerId);

    // "Rice" sold by the "piece" and the "box" of `factor` pieces.
    FixtureProduct addProduct(const QString& name = QStringLiteral("Rice"),
                              const QString& bigUnit = QStringLiteral("box"), double factor = 12,
                              double stockBase = 100000);

    // A sale to `customerId` (empty for none) of `lines`, `paid` at the
    // counter; throws when the repository refuses it.
    QString sale(const QString& customerId, const QList<FixtureLine>& lines, double paid,
                 const QString& method = QStringLiteral("Cash"));
    // A sale of one line of `total` (1 box at that price).
    QString sale(const QString& customerId, double total, double paid, const QString& method = QStringLiteral("Cash"));

    // A payment recorded against the account (no sale).
    QString payment(const QString& customerId, double amount, const QVariant& method = QStringLiteral("Cash"),
                    const QVariant& notes = {});

    // Sets a stored column directly (dates, deletions, odd values).
    void setColumn(const QString& table, const QString& id, const QString& column, const QVariant& value);

private:
    QString businessId_;
    FixtureProduct defaultProduct_;
};

} // namespace twl
