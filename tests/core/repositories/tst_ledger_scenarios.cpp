// Small scenarios of edits, payments and stock corrections that once left the
// books disagreeing with themselves. Each row sets a shop up, checks every
// figure a screen shows of it, takes one step and checks them all again:
// what the customer and the supplier owe on their lists, details, the
// payments screen and the home page; what the sale and the purchase still owe
// on their lists, the party details and the reports; the batch's stock; and
// the supplier's stored balance owed.

#include "core/database/local_db.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/balances.h"
#include "providers/auth_provider.h"
#include "providers/customers_provider.h"
#include "providers/suppliers_provider.h"
#include "screens/customers/customers_logic.h"
#include "screens/payments/payments_logic.h"
#include "screens/purchases/purchases_logic.h"
#include "screens/sales/new_sale_logic.h"
#include "screens/reports/screens/purchases_report_logic.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/sales/sales_logic.h"
#include "screens/stock/stock_adjustment_logic.h"
#include "screens/suppliers/suppliers_logic.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"

#include <QTest>

#include <cmath>
#include <functional>

using namespace twl;

namespace {

const QString kBusiness = QStringLiteral("b1");

// What the books should say of the scenario's customer, sale, supplier,
// purchase and batch.
struct Figures {
    double customerOwes = 0;
    double customerCredit = 0;
    double saleOwed = 0;
    double supplierOwes = 0;
    double purchaseOwed = 0;
    double stock = 0;
};

// The shop: rice by the piece and by the bag of 10, flour by the kg and the
// g; the customer Ama and the supplier Mensah. `sale`, `purchase` and
// `batch` are the records a scenario is about.
struct Books {
    ShopFixture fx{kBusiness};
    QString rice, piece, bag, flour, kg, gram, ama, mensah;
    QString sale, purchase, batch;

    Books()
    {
        rice = fx.addProduct("Rice", "piece", 3, "rice");
        piece = fx.baseUnitOf(rice);
        bag = fx.addUnit(rice, "bag", 10, 25, "bag");
        flour = fx.addProduct("Flour", "kg", 8, "flour");
        kg = fx.baseUnitOf(flour);
        gram = fx.addUnit(flour, "g", 0.001, 0.01, "gram");
        ama = fx.addCustomer("Ama", "ama");
        mensah = fx.addSupplier("Mensah", 0, "mensah");
    }

    static UserSession admin()
    {
        UserSession session;
        session.id = QStringLiteral("u1");
        session.username = QStringLiteral("admin");
        session.role = QStringLiteral("Admin");
        session.businessId = kBusiness;
        return session;
    }

    // A purchase from Mensah; its first batch becomes `batch`.
    QString buy(const QList<PurchaseLineItem>& lines, double paid)
    {
        const Result<QString> result =
            PurchaseRepository::instance().createPurchase(kBusiness, lines, std::nullopt, mensah, paid);
        if (!result)
            qFatal("buy: %s", qPrintable(result.errorText()));
        if (batch.isEmpty())
            batch = ShopFixture::rows("SELECT id FROM batches WHERE purchase_id=? ORDER BY rowid", {result.value()})[0]
                        .text("id");
        return result.value();
    }
    QString buyPieces(double qty, double paid) { return buy({fx.purchaseLine(rice, piece, qty, 10)}, paid); }

    QString sell(double pieces, double paid, double credit = 0, const std::optional<QString>& to = QString("ama"))
    {
        const Result<QString> result = SaleRepository::instance().createSale(
            kBusiness, to, {fx.saleLine(batch, piece, pieces, 20)}, "Cash", std::nullopt, paid, "u1", credit);
        if (!result)
            qFatal("sell: %s", qPrintable(result.errorText()));
        return result.value();
    }

    void payAma(double amount)
    {
        const Result<Row> paid =
            customers::recordPayment(ShopFixture::row("customers", ama), QString::number(amount), "Cash", {});
        if (!paid)
            qFatal("pay: %s", qPrintable(paid.errorText()));
    }

    // The sale or purchase saved as it stands, as its edit screen loads it.
    QString saveSaleUnchanged(const QString& id) const
    {
        const Row row = ShopFixture::row("sales", id);
        QList<SaleLineItem> lines;
        for (const Row& line : ShopFixture::rows("SELECT * FROM sale_items WHERE sale_id=? AND is_deleted=0 "
                                                 "ORDER BY rowid",
                                                 {id}))
            lines.append(fx.saleLine(line.text("batch_id"), line.text("product_unit_id"), line.real("qty_sold"),
                                     line.real("selling_price_per_unit")));
        const std::optional<QString> customer =
            row.isNull("customer_id") ? std::nullopt : std::optional<QString>(row.text("customer_id"));
        return SaleRepository::instance()
            .editSale(kBusiness, customer, lines, std::nullopt, id, row.real("amount_paid"))
            .errorText();
    }
    QString savePurchase(const QString& id, const std::optional<QList<PurchaseLineItem>>& newLines = std::nullopt,
                         const QString& reference = QStringLiteral("REF-2")) const
    {
        const Row row = ShopFixture::row("purchases", id);
        QList<PurchaseLineItem> lines;
        for (const Row& line : ShopFixture::rows("SELECT * FROM purchase_items WHERE purchase_id=? AND is_deleted=0 "
                                                 "ORDER BY rowid",
                                                 {id}))
            lines.append(fx.purchaseLine(line.text("product_id"), line.text("product_unit_id"),
                                         line.real("qty_purchased"), line.real("cost_per_unit")));
        return PurchaseRepository::instance()
            .editPurchase(kBusiness, newLines.value_or(lines), id, reference, row.text("supplier_id"),
                          row.real("amount_paid"))
            .errorText();
    }

    QString adjust(stock::AdjustmentType type, double quantity) const
    {
        return stock::adjustStock(ShopFixture::row("batches", batch), kBusiness, type, QString::number(quantity),
                                  "Count", admin())
            .errorText();
    }

    static Row payment(const QString& table, const QString& column, const QString& id)
    {
        return ShopFixture::rows(
                   QStringLiteral("SELECT * FROM %1 WHERE %2=? AND is_deleted=0 ORDER BY rowid").arg(table, column),
                   {id})
            .value(0);
    }
    QString editPayment(payments::PartyKind kind, const Row& payment, double amount,
                        shared::Excess excess = shared::Excess::refuse) const
    {
        const bool customer = kind == payments::PartyKind::customer;
        const Row party = ShopFixture::row(customer ? "customers" : "suppliers", customer ? ama : mensah);
        return payments::editPayment(kind, party, payment, {QString::number(amount), "Cash", {}}, admin(), excess)
            .errorText();
    }
    QString deletePayment(payments::PartyKind kind, const Row& payment) const
    {
        const bool customer = kind == payments::PartyKind::customer;
        const Row party = ShopFixture::row(customer ? "customers" : "suppliers", customer ? ama : mensah);
        return payments::deletePayment(kind, party, payment, admin()).errorText();
    }
    QString paySupplier(const std::optional<QString>& against, double amount,
                        shared::Excess excess = shared::Excess::refuse) const
    {
        return suppliers::recordPayment(ShopFixture::row("suppliers", mensah), against, QString::number(amount), "Cash",
                                        {}, excess)
            .errorText();
    }
};

using Setup = std::function<void(Books&)>;
using Step = std::function<QString(Books&)>; // the refusal, or empty

bool same(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

Row withId(const Rows& rows, const QString& column, const QString& id)
{
    for (const Row& row : rows) {
        if (row.text(column) == id)
            return row;
    }
    return {};
}

// Empty when every screen shows `want`, else what disagrees first.
QString disagreement(const Books& books, const Figures& want)
{
    QStringList wrong;
    const auto check = [&](const char* what, double shown, double wanted) {
        if (!same(shown, wanted))
            wrong.append(QStringLiteral("%1 shows %2, want %3").arg(what).arg(shown, 0, 'g', 12).arg(wanted));
    };
    // The customer.
    const Row listed = withId(loadCustomersWithBalances(kBusiness), "id", books.ama);
    check("customers list owed", listed.real("computed_balance"), want.customerOwes);
    check("customers list credit", listed.real("computed_credit"), want.customerCredit);
    const customers::CustomerHistory history = customers::loadHistory(books.ama);
    check("customer detail owed", history.balance, want.customerOwes);
    check("customer detail credit", history.credit, want.customerCredit);
    const Row party = withId(payments::loadParties(payments::PartyKind::customer, kBusiness), "id", books.ama);
    check("payments list, customer", party.real("_balance"), want.customerOwes);
    check("payment detail, customer", payments::loadPartyPayments(payments::PartyKind::customer, books.ama).balance,
          want.customerOwes);
    const BusinessStats home = computeBusinessStats(kBusiness);
    check("home receivables", home.receivables, want.customerOwes);

    // The sale.
    if (!books.sale.isEmpty()) {
        const Row sale = withId(sales::loadSales(kBusiness), "id", books.sale);
        check("sales history owed", sales::unpaidOf(sale), want.saleOwed);
        const bool owed = want.saleOwed > 0.01;
        if (sales::paymentStatusText(sale).startsWith("Owed") != owed)
            wrong.append("sales history says " + sales::paymentStatusText(sale));
        const reports::ReportKey key{kBusiness, reports::DateRange::allTime()};
        const Row line = withId(reports::salesreport::query(LocalDb::instance().db(), key), "sale_id", books.sale);
        check("sales report balance", line.real("balance_due"), want.saleOwed);
        double detailOwed = -1;
        for (const customers::SaleDetail& detail : history.sales)
            detailOwed = detail.total - detail.amountPaid; // the scenarios' customer has the one sale
        if (history.sales.size() == 1)
            check("customer detail, sale owed", detailOwed, want.saleOwed);
    }

    // The supplier and the purchase.
    const Row supplier = withId(loadSuppliersWithBalances(kBusiness), "id", books.mensah);
    check("suppliers list", supplier.real("computed_balance"), want.supplierOwes);
    check("supplier detail", suppliers::loadHistory(books.mensah).balance, want.supplierOwes);
    const Row payee = withId(payments::loadParties(payments::PartyKind::supplier, kBusiness), "id", books.mensah);
    check("payments list, supplier", payee.real("_balance"), want.supplierOwes);
    check("payment detail, supplier", payments::loadPartyPayments(payments::PartyKind::supplier, books.mensah).balance,
          want.supplierOwes);
    check("home payables", home.payables, want.supplierOwes);
    check("stored balance owed", ShopFixture::balanceOwed(books.mensah), want.supplierOwes);
    if (!books.purchase.isEmpty()) {
        const Row purchase = withId(purchases::loadPurchases(kBusiness), "id", books.purchase);
        check("purchases list owed", purchases::unpaidOf(purchase), want.purchaseOwed);
        const reports::ReportKey key{kBusiness, reports::DateRange::allTime()};
        const Row line =
            withId(reports::purchases::query(LocalDb::instance().db(), key), "purchase_id", books.purchase);
        check("purchases report balance", line.real("balance_due"), want.purchaseOwed);
    }
    if (!books.batch.isEmpty())
        check("stock", ShopFixture::batchStock(books.batch), want.stock);
    return wrong.join("; ");
}

// The counter, as the cashier uses it: a sale of `pieces` of rice at 20 (new,
// or an edit of `saleId` cut or raised to them), to `customer` (none: a walk-in
// sale), with Ama's credit applied or cleared and `cash` typed. Gives the
// repository's refusal, or empty.
struct AtCounter {
    double pieces = 0;
    std::optional<QString> saleId;
    std::optional<QString> customer = QString("ama");
    std::optional<bool> applyCredit; // none: as the screen opens
    std::optional<QString> cash;     // none: as the screen opens

    AtCounter& edit(const QString& id) { saleId = id; return *this; }
    AtCounter& walkIn() { customer.reset(); return *this; }
    AtCounter& credit(bool apply) { applyCredit = apply; return *this; }
    AtCounter& typed(const QString& text) { cash = text; return *this; }
};

AtCounter pieces(double qty)
{
    AtCounter at;
    at.pieces = qty;
    return at;
}

QString counter(Books& b, const AtCounter& at)
{
    sales::NewSaleModel model(at.saleId);
    model.start();
    if (at.saleId)
        model.setLineQtyText(model.cart().first(), QString::number(at.pieces));
    else
        model.addLine(b.fx.saleLine(b.batch, b.piece, at.pieces, 20));
    if (!model.isPaymentStage() && !model.proceedToPayment())
        return model.error();
    if (at.customer && (!model.customer() || model.customer()->text("id") != *at.customer))
        model.pickCustomer(ShopFixture::row("customers", *at.customer));
    if (!at.customer)
        model.clearCustomer();
    if (at.applyCredit) {
        model.applyCredit();
        if (!*at.applyCredit)
            model.clearCredit();
    }
    if (at.cash)
        model.setAmountTyped(*at.cash);
    const Result<QString> saved = model.save();
    if (saved && !at.saleId)
        b.sale = saved.value();
    return saved.errorText();
}

// A counter step a scenario's setup relies on.
void atCounter(Books& b, const AtCounter& at)
{
    if (const QString error = counter(b, at); !error.isEmpty())
        qFatal("counter: %s", qPrintable(error));
}

// The live payment rows of the scenario's sale, as "amount method" in order.
QStringList salePayments(const Books& b)
{
    QStringList rows;
    for (const Row& row : ShopFixture::rows("SELECT amount, payment_method FROM customer_payments WHERE sale_id=? "
                                            "AND is_deleted=0 ORDER BY rowid",
                                            {b.sale}))
        rows.append(QString::number(row.real("amount")) + " " + row.text("payment_method"));
    return rows;
}

// The step's refusal, else a mismatch of the sale's payment rows, else empty.
QString withPayments(const QString& refusal, const Books& b, const QStringList& want)
{
    if (!refusal.isEmpty())
        return refusal;
    const QStringList rows = salePayments(b);
    return rows == want ? QString() : "payment rows: " + rows.join(", ") + "; want " + want.join(", ");
}

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Figures)

class TestLedgerScenarios : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepKeepsEveryFigure_data()
    {
        using payments::PartyKind;
        using stock::AdjustmentType;
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<Figures>("before");
        QTest::addColumn<Figures>("after");

        // 1. A count correction and a purchase edit.
        const Setup counted = [](Books& b) {
            b.purchase = b.buyPieces(10, 100);
            b.adjust(AdjustmentType::correction, 12);
        };
        QTest::newRow("count kept by a purchase saved with a new reference")
            << counted << Step([](Books& b) { return b.savePurchase(b.purchase); }) << "" << Figures{.stock = 12}
            << Figures{.stock = 12};
        QTest::newRow("new lines refused after a count")
            << counted
            << Step([](Books& b) { return b.savePurchase(b.purchase, {{b.fx.purchaseLine(b.rice, b.piece, 12, 10)}}); })
            << "Cannot change the lines of this purchase: its stock has been counted up by 2 piece since it was "
               "received. Record a new purchase for the difference instead, or keep the lines as they are and "
               "change only the supplier, reference or amount paid."
            << Figures{.stock = 12} << Figures{.stock = 12};
        QTest::newRow("a purchase sold from, saved with a new reference, keeps its stock") << Setup([](Books& b) {
            b.purchase = b.buy({b.fx.purchaseLine(b.flour, b.kg, 3.5, 2)}, 7);
            (void)SaleRepository::instance()
                .createSale(kBusiness, std::nullopt, {b.fx.saleLine(b.batch, b.kg, 2, 8)}, "Cash", std::nullopt, 16,
                            "u1")
                .value();
        }) << Step([](Books& b) { return b.savePurchase(b.purchase); }) << "" << Figures{.stock = 1.5}
                                                                                           << Figures{.stock = 1.5};

        // 2. Payments beyond their document, then saves of the document.
        const Setup twoPurchases = [](Books& b) {
            b.buyPieces(10, 0);                // 100 owed
            b.purchase = b.buyPieces(10, 100); // 100 paid
        };
        const auto purchasePayment = [](Books& b) {
            return Books::payment("supplier_payments", "purchase_id", b.purchase);
        };
        QTest::newRow("purchase payment edited beyond its purchase is refused")
            << twoPurchases
            << Step([=](Books& b) { return b.editPayment(PartyKind::supplier, purchasePayment(b), 150); })
            << "This payment belongs to a purchase that can take at most Le 100.00 of it. Lower the amount, or "
               "record the extra Le 50.00 as a payment on account."
            << Figures{.supplierOwes = 100, .stock = 10} << Figures{.supplierOwes = 100, .stock = 10};
        QTest::newRow("purchase payment edited beyond, the extra on account, then saved unchanged")
            << twoPurchases << Step([=](Books& b) {
                   const QString error =
                       b.editPayment(PartyKind::supplier, purchasePayment(b), 150, shared::Excess::onAccount);
                   return error.isEmpty() ? b.savePurchase(b.purchase) : error;
               })
            << "" << Figures{.supplierOwes = 100, .stock = 10} << Figures{.supplierOwes = 50, .stock = 10};
        const Setup owedPurchases = [](Books& b) {
            b.buyPieces(10, 0);
            b.purchase = b.buyPieces(10, 0);
        };
        QTest::newRow("supplier form pays beyond the purchase: refused")
            << owedPurchases << Step([](Books& b) { return b.paySupplier(b.purchase, 150); })
            << "This purchase has Le 100.00 due. Lower the amount, or record the extra Le 50.00 as a payment on "
               "account."
            << Figures{.supplierOwes = 200, .purchaseOwed = 100, .stock = 10}
            << Figures{.supplierOwes = 200, .purchaseOwed = 100, .stock = 10};
        QTest::newRow("supplier form pays beyond the purchase: the extra on account, then saved unchanged")
            << owedPurchases << Step([](Books& b) {
                   const QString error = b.paySupplier(b.purchase, 150, shared::Excess::onAccount);
                   return error.isEmpty() ? b.savePurchase(b.purchase) : error;
               })
            << "" << Figures{.supplierOwes = 200, .purchaseOwed = 100, .stock = 10}
            << Figures{.supplierOwes = 50, .stock = 10};
        const Setup paidSale = [](Books& b) {
            b.buyPieces(20, 200);
            b.sell(5, 0);            // 100 owed
            b.sale = b.sell(5, 100); // 100 paid at the counter
        };
        const auto counterPayment = [](Books& b) { return Books::payment("customer_payments", "sale_id", b.sale); };
        QTest::newRow("counter payment edited beyond its sale is refused")
            << paidSale << Step([=](Books& b) { return b.editPayment(PartyKind::customer, counterPayment(b), 150); })
            << "This payment belongs to a sale that can take at most Le 100.00 of it. Lower the amount, or record "
               "the extra Le 50.00 as a payment on account."
            << Figures{.customerOwes = 100, .supplierOwes = 0, .stock = 10}
            << Figures{.customerOwes = 100, .stock = 10};
        QTest::newRow("counter payment beyond, the extra on account, saved unchanged, then lowered")
            << paidSale << Step([=](Books& b) {
                   QString error =
                       b.editPayment(PartyKind::customer, counterPayment(b), 150, shared::Excess::onAccount);
                   if (error.isEmpty())
                       error = b.saveSaleUnchanged(b.sale);
                   if (error.isEmpty())
                       error = b.editPayment(PartyKind::customer, counterPayment(b), 10);
                   return error.isEmpty() ? b.saveSaleUnchanged(b.sale) : error;
               })
            << "" << Figures{.customerOwes = 100, .stock = 10}
            << Figures{.customerOwes = 140, .saleOwed = 90, .stock = 10};

        // 3. Credit whose payment is deleted after a sale used it.
        QTest::newRow("credit deleted after a sale used it") << Setup([](Books& b) {
            b.buyPieces(20, 200);
            b.payAma(50);
            b.sale = b.sell(5, 100, 50);
        }) << Step([](Books& b) {
            return b.deletePayment(PartyKind::customer,
                                   ShopFixture::rows("SELECT * FROM customer_payments WHERE sale_id IS NULL "
                                                     "AND is_deleted=0")[0]);
        }) << "" << Figures{.stock = 15} << Figures{.customerOwes = 50, .saleOwed = 50, .stock = 15};
        QTest::newRow("payment of a voided sale deleted after its credit paid another") << Setup([](Books& b) {
            b.buyPieces(20, 200);
            const QString voided = b.sell(2, 40);
            (void)SaleRepository::instance().voidSale(voided).value();
            b.sale = b.sell(5, 100, 40);
        }) << Step([](Books& b) {
            return b.deletePayment(PartyKind::customer,
                                   ShopFixture::rows("SELECT cp.* FROM customer_payments cp JOIN sales s ON "
                                                     "s.id = cp.sale_id WHERE s.is_deleted=1")[0]);
        }) << "" << Figures{.stock = 15} << Figures{.customerOwes = 40, .saleOwed = 40, .stock = 15};

        // 4. The stored balance owed of the supplier after each kind of write.
        QTest::newRow("stored balance owed through payment ahead, purchase, save and void")
            << Setup([](Books& b) { b.paySupplier(std::nullopt, 28.61); }) << Step([](Books& b) {
                   b.purchase = b.buyPieces(10, 0);
                   QString error = b.savePurchase(b.purchase);
                   const QString partlyPaid = b.buyPieces(5, 20);
                   if (error.isEmpty())
                       error = PurchaseRepository::instance().voidPurchase(partlyPaid).errorText();
                   return error;
               })
            << "" << Figures{} << Figures{.supplierOwes = 51.39, .purchaseOwed = 100, .stock = 10};

        // 5. An unchanged sale save with the customer in credit.
        QTest::newRow("unchanged sale saved while the customer is in credit") << Setup([](Books& b) {
            b.buyPieces(20, 200);
            b.payAma(30);
            b.sale = b.sell(5, 100);
        }) << Step([](Books& b) {
            return b.saveSaleUnchanged(b.sale);
        }) << "" << Figures{.customerCredit = 30, .stock = 15} << Figures{.customerCredit = 30, .stock = 15};

        // 6. Refusals that say what happened.
        const Setup writtenOff = [](Books& b) {
            b.purchase = b.buy({b.fx.purchaseLine(b.rice, b.bag, 1, 100)}, 100);
            b.adjust(AdjustmentType::writeOff, 1);
        };
        QTest::newRow("new lines after a write-off")
            << writtenOff
            << Step([](Books& b) { return b.savePurchase(b.purchase, {{b.fx.purchaseLine(b.rice, b.bag, 2, 100)}}); })
            << "Cannot change the lines of this purchase: 1 piece has been written off since it was received. Record "
               "a new purchase for the difference instead, or keep the lines as they are and change only the "
               "supplier, reference or amount paid."
            << Figures{.stock = 9} << Figures{.stock = 9};
        QTest::newRow("void after a write-off")
            << writtenOff
            << Step([](Books& b) { return PurchaseRepository::instance().voidPurchase(b.purchase).errorText(); })
            << "Cannot void this purchase: 1 piece has been written off since it was received. Correct the stock "
               "count back to what was received on the stock screen first."
            << Figures{.stock = 9} << Figures{.stock = 9};
        QTest::newRow("reference changed after a write-off")
            << writtenOff << Step([](Books& b) { return b.savePurchase(b.purchase); }) << "" << Figures{.stock = 9}
            << Figures{.stock = 9};
        QTest::newRow("a gram sold of a 10 kg batch")
            << Setup([](Books& b) {
                   b.purchase = b.buy({b.fx.purchaseLine(b.flour, b.kg, 10, 2)}, 20);
                   b.sale = SaleRepository::instance()
                                .createSale(kBusiness, std::nullopt, {b.fx.saleLine(b.batch, b.gram, 1, 0.01)}, "Cash",
                                            std::nullopt, 0.01, "u1")
                                .value();
               })
            << Step([](Books& b) { return PurchaseRepository::instance().voidPurchase(b.purchase).errorText(); })
            << "Cannot void this purchase: 0.001 kg has been sold since it was received. Void the related sales first."
            << Figures{.stock = 9.999} << Figures{.stock = 9.999};
    }

    // The counter's payment: cash and credit applied as the screen shows
    // them, paid beyond the total, a credit limit, and edits after an
    // overpayment; each with the sale's payment rows.
    void counterStepKeepsEveryFigure_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<Figures>("before");
        QTest::addColumn<Figures>("after");
        const Setup inCredit = [](Books& b) {
            b.buyPieces(20, 200);
            b.payAma(30);
        };
        QTest::newRow("credit applied and the rest in cash")
            << inCredit << Step([](Books& b) {
                   return withPayments(counter(b, pieces(5).credit(true).typed("70")), b, {"70 Cash"});
               })
            << "" << Figures{.customerCredit = 30, .stock = 20} << Figures{.stock = 15};
        QTest::newRow("credit applied, then the cash handed over typed")
            << inCredit << Step([](Books& b) {
                   return withPayments(counter(b, pieces(5).credit(true).typed("100")), b,
                                       {"70 Cash", "30 Credit (Overpayment)"});
               })
            << "" << Figures{.customerCredit = 30, .stock = 20} << Figures{.customerCredit = 30, .stock = 15};
        QTest::newRow("credit applied, then cleared")
            << inCredit << Step([](Books& b) {
                   return withPayments(counter(b, pieces(5).credit(false).typed("100")), b,
                                       {"100 Cash"});
               })
            << "" << Figures{.customerCredit = 30, .stock = 20} << Figures{.customerCredit = 30, .stock = 15};
        QTest::newRow("walk-in paid beyond the total")
            << Setup([](Books& b) { b.buyPieces(20, 200); }) << Step([](Books& b) {
                   const QString error = counter(b, pieces(5).walkIn().typed("120"));
                   const double paid = ShopFixture::row("sales", b.sale).real("amount_paid");
                   return error.isEmpty() && paid != 100 ? "paid " + QString::number(paid) : error;
               })
            << "" << Figures{.stock = 20} << Figures{.stock = 15};
        QTest::newRow("beyond the credit limit")
            << Setup([](Books& b) {
                   b.buyPieces(20, 200);
                   LocalDb::instance().db().execute("UPDATE customers SET credit_limit=50 WHERE id=?", {b.ama});
               })
            << Step([](Books& b) { return counter(b, pieces(5).typed("20")); })
            << "This sale would take Ama's balance to Le 80.00, beyond the credit limit of Le 50.00."
            << Figures{.stock = 20} << Figures{.stock = 20};
        const Setup overpaid = [](Books& b) {
            b.buyPieces(20, 200);
            atCounter(b, pieces(5).typed("100"));
            atCounter(b, pieces(3).edit(b.sale)); // 60, the 100 paid kept: 40 of credit
        };
        QTest::newRow("edit after an overpayment, 10 more paid")
            << overpaid << Step([](Books& b) {
                   return withPayments(counter(b, pieces(3).edit(b.sale).typed("110")), b,
                                       {"60 Cash", "50 Credit (Overpayment)"});
               })
            << "" << Figures{.customerCredit = 40, .stock = 17} << Figures{.customerCredit = 50, .stock = 17};
        QTest::newRow("edit after an overpayment, saved as it opens")
            << overpaid << Step([](Books& b) {
                   return withPayments(counter(b, pieces(3).edit(b.sale)), b,
                                       {"60 Cash", "40 Credit (Overpayment)"});
               })
            << "" << Figures{.customerCredit = 40, .stock = 17} << Figures{.customerCredit = 40, .stock = 17};
        QTest::newRow("edit after an overpayment, raised back to the credit's worth")
            << overpaid << Step([](Books& b) {
                   return withPayments(counter(b, pieces(5).edit(b.sale)), b, {"100 Cash"});
               })
            << "" << Figures{.customerCredit = 40, .stock = 17} << Figures{.stock = 15};
        QTest::newRow("edit after an overpayment to a walk-in sale: the change given")
            << overpaid << Step([](Books& b) {
                   const QString error = counter(b, pieces(3).edit(b.sale).walkIn());
                   const double paid = ShopFixture::row("sales", b.sale).real("amount_paid");
                   return error.isEmpty() && paid != 60 ? "paid " + QString::number(paid)
                                                        : withPayments(error, b, {});
               })
            << "" << Figures{.customerCredit = 40, .stock = 17} << Figures{.stock = 17};
        QTest::newRow("edit beyond the credit limit")
            << Setup([](Books& b) {
                   b.buyPieces(20, 200);
                   atCounter(b, pieces(2).typed("0"));
                   LocalDb::instance().db().execute("UPDATE customers SET credit_limit=50 WHERE id=?", {b.ama});
               })
            << Step([](Books& b) { return counter(b, pieces(3).edit(b.sale)); })
            << "This sale would take Ama's balance to Le 60.00, beyond the credit limit of Le 50.00."
            << Figures{.customerOwes = 40, .saleOwed = 40, .stock = 18}
            << Figures{.customerOwes = 40, .saleOwed = 40, .stock = 18};
    }

    void counterStepKeepsEveryFigure() { stepKeepsEveryFigure(); }

    void stepKeepsEveryFigure()
    {
        QFETCH(Setup, setup);
        QFETCH(Step, step);
        QFETCH(QString, refusal);
        QFETCH(Figures, before);
        QFETCH(Figures, after);
        TestEnv env;
        signInForTest(kBusiness);
        Books books;
        setup(books);
        QString wrong = disagreement(books, before);
        QVERIFY2(wrong.isEmpty(), qPrintable("before: " + wrong));
        QCOMPARE(step(books), refusal);
        wrong = disagreement(books, after);
        QVERIFY2(wrong.isEmpty(), qPrintable("after: " + wrong));
        // Each payment recorded against a live sale or purchase is part of what
        // it says was paid.
        QCOMPARE(ShopFixture::documentsPaidBeyond(), qint64(0));
        signOutForTest();
    }
};

QTEST_MAIN(TestLedgerScenarios)
#include "tst_ledger_scenarios.moc"
