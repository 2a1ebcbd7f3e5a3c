/*
 * Builds the counter tests' shop through ShopFixture, one product, unit, batch and customer at a
 * time, and keeps each returned id in a member for the tests to use. The box unit and both rice
 * batches need the rice product id, and the oil batch needs the oil id, so each product is added
 * before its units and batches.
 */
#include "support/counter_fixture.h"

#include <QtGlobal>

namespace twl {

CounterShop::CounterShop()
{
    rice = fx.addProduct(QStringLiteral("Rice"), QStringLiteral("piece"), 3, QStringLiteral("rice"));
    piece = fx.baseUnitOf(rice);
    box = fx.addUnit(rice, QStringLiteral("box"), 12, 30, QStringLiteral("box"));
    batchA = fx.addBatch(rice, 100, 2, QStringLiteral("B0000001"), QStringLiteral("batch-a"));
    batchB = fx.addBatch(rice, 24, 2.5, QStringLiteral("B0000002"), QStringLiteral("batch-b"));
    oil = fx.addProduct(QStringLiteral("Palm Oil"), QStringLiteral("bottle"), 12, QStringLiteral("oil"));
    bottle = fx.baseUnitOf(oil);
    oilBatch = fx.addBatch(oil, 8, 9, QStringLiteral("B0000003"), QStringLiteral("batch-oil"));
    ama = fx.addCustomer(QStringLiteral("Ama Mensah"), QStringLiteral("ama"));
    kofi = fx.addCustomer(QStringLiteral("Kofi"), QStringLiteral("kofi"));
}

QString CounterShop::sell(const QList<SaleLineItem>& lines, const std::optional<QString>& customer, double paid) const
{
    const Result<QString> result = SaleRepository::instance().createSale(
        fx.businessId(), customer, lines, QStringLiteral("Cash"), std::nullopt, paid, fx.userId());
    // A refused sale stops the run with qFatal, so no test goes on with an empty sale id.
    if (!result)
        qFatal("sale refused: %s", qPrintable(result.errorText()));
    return result.value();
}

} // namespace twl
