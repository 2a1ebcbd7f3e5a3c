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
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "providers/customers_provider.h"
#include "providers/suppliers_provider.h"
#include "screens/customers/customers_logic.h"
#include "screens/payments/payments_logic.h"
#include "screens/purchases/purchases_logic.h"
#include "screens/reports/screens/customers_report_logic.h"
#include "screens/reports/screens/party_report_logic.h"
#include "screens/reports/screens/purchases_report_logic.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/reports/screens/suppliers_report_logic.h"
#include "screens/sales/new_sale_logic.h"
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
    // What the purchases list says the purchase owes (what it stores as
    // paid), when payments on account settle it further in the reports.
    std::optional<double> purchaseListOwed = std::nullopt;
    // What the sales history says the sale owes, when credit the customer
    // holds settles it further in the reports.
    std::optional<double> saleListOwed = std::nullopt;
};

// The shop: rice by the piece and by the bag of 10, flour by the kg and the
// g; the customer Ama and the supplier Mensah. `sale`, `purchase` and
// `batch` are the records a scenario is about.
struct Books {
    // The fixture that seeds the shop under kBusiness. Every helper below builds its purchase and
    // sale lines through it.
    ShopFixture fx{kBusiness};
    // Ids the constructor fills in: the two products, their units, the customer and the supplier.
    QString rice, piece, bag, flour, kg, gram, ama, mensah;
    // These stay empty until a scenario sets them. While an id is empty, disagreement skips the
    // sale, purchase or stock checks that depend on it.
    QString sale, purchase, batch;

    // Seeds the same shop for every row, so each row's figures start from zero. The bag counts as
    // 10 pieces and the gram as 0.001 kg. The write-off and gram rows rely on this: one bag
    // received is 10 pieces of stock, and one gram sold is 0.001 kg.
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

    // An Admin session of the shop. It is passed to the stock adjustment and to the payment edits
    // and deletions.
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
        // On any refusal the test aborts with the repository's text, so a setup never carries on
        // from a half-built shop.
        const Result<QString> result =
            PurchaseRepository::instance().createPurchase(kBusiness, lines, std::nullopt, mensah, paid);
        if (!result)
            qFatal("buy: %s", qPrintable(result.errorText()));
        // Only the first purchase fixes `batch`; later buys leave the scenario's batch as it was.
        // The query takes the purchase's first batch by rowid and indexes [0], so the purchase
        // must have produced at least one batch.
        if (batch.isEmpty())
            batch = ShopFixture::rows("SELECT id FROM batches WHERE purchase_id=? ORDER BY rowid", {result.value()})[0]
                        .text("id");
        return result.value();
    }
    // Pieces of rice at 10 each, so buyPieces(10, 0) records a purchase of 100 left wholly owed.
    QString buyPieces(double qty, double paid) { return buy({fx.purchaseLine(rice, piece, qty, 10)}, paid); }

    // Sells pieces of `batch` at 20 each, so sell(5, 0) records a sale of 100 with nothing paid.
    // `credit` is passed through as the credit applied. The default `to` is the literal "ama",
    // passed as the customer id.
    QString sell(double pieces, double paid, double credit = 0, const std::optional<QString>& to = QString("ama"))
    {
        const Result<QString> result = SaleRepository::instance().createSale(
            kBusiness, to, {fx.saleLine(batch, piece, pieces, 20)}, "Cash", std::nullopt, paid, "u1", credit);
        if (!result)
            qFatal("sell: %s", qPrintable(result.errorText()));
        return result.value();
    }

    // Records a payment on account from Ama through the customers screen's own logic. The amount
    // is given as text, the way it arrives from the form. Aborts on refusal.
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
        // Rebuilds the sale's live lines in rowid order with their stored quantity and price. It
        // resubmits them with the stored customer and amount paid, so an edit that changes nothing
        // should leave every figure where it was. Returns the refusal text, or empty.
        const Row row = ShopFixture::row("sales", id);
        QList<SaleLineItem> lines;
        for (const Row& line : ShopFixture::rows("SELECT * FROM sale_items WHERE sale_id=? AND is_deleted=0 "
                                                 "ORDER BY rowid",
                                                 {id}))
            lines.append(fx.saleLine(line.text("batch_id"), line.text("product_unit_id"), line.real("qty_sold"),
                                     line.real("selling_price_per_unit")));
        // A null customer_id is a walk-in sale, so it is passed as no customer rather than as an
        // empty id.
        const std::optional<QString> customer =
            row.isNull("customer_id") ? std::nullopt : std::optional<QString>(row.text("customer_id"));
        return SaleRepository::instance()
            .editSale(kBusiness, customer, lines, std::nullopt, id, row.real("amount_paid"))
            .errorText();
    }
    // Resaves the purchase with its live lines, or with `newLines` when given, plus its stored
    // supplier and amount paid, under `reference`. The default "REF-2" turns even the plain call
    // into a change of reference alone.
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
        // The batch row is reread for each adjustment, so it reflects stock moved by earlier
        // steps. The quantity goes in as text, with "Count" as the reason.
        return stock::adjustStock(ShopFixture::row("batches", batch), kBusiness, type, QString::number(quantity),
                                  "Count", admin())
            .errorText();
    }

    static Row payment(const QString& table, const QString& column, const QString& id)
    {
        // Returns the first live row of `table` whose `column` equals `id`, by rowid. value(0)
        // gives an empty Row when there is none.
        return ShopFixture::rows(
                   QStringLiteral("SELECT * FROM %1 WHERE %2=? AND is_deleted=0 ORDER BY rowid").arg(table, column),
                   {id})
            .value(0);
    }
    QString editPayment(payments::PartyKind kind, const Row& payment, double amount,
                        shared::Excess excess = shared::Excess::refuse) const
    {
        // Edits a customer or supplier payment to `amount` in cash through the payments screen,
        // reloading Ama or Mensah as the party. With Excess::refuse an amount beyond its document
        // is refused. With Excess::onAccount the scenarios' figures show the extra kept as a
        // payment on account.
        const bool customer = kind == payments::PartyKind::customer;
        const Row party = ShopFixture::row(customer ? "customers" : "suppliers", customer ? ama : mensah);
        return payments::editPayment(kind, party, payment, {QString::number(amount), "Cash", {}}, admin(), excess)
            .errorText();
    }
    QString deletePayment(payments::PartyKind kind, const Row& payment) const
    {
        // Deletes a payment through the payments screen, acting as the Admin session.
        const bool customer = kind == payments::PartyKind::customer;
        const Row party = ShopFixture::row(customer ? "customers" : "suppliers", customer ? ama : mensah);
        return payments::deletePayment(kind, party, payment, admin()).errorText();
    }
    QString paySupplier(const std::optional<QString>& against, double amount,
                        shared::Excess excess = shared::Excess::refuse) const
    {
        // Records a payment to Mensah from the suppliers screen. `against` names the purchase it
        // pays, or is none for a payment on account. `excess` decides what happens to an amount
        // beyond that purchase's due.
        return suppliers::recordPayment(ShopFixture::row("suppliers", mensah), against, QString::number(amount), "Cash",
                                        {}, excess)
            .errorText();
    }
};

using Setup = std::function<void(Books&)>;
using Step = std::function<QString(Books&)>; // the refusal, or empty

// Figures are compared within 1e-6, so sums such as 100 - 28.61 - 20 are not held to exact binary
// equality.
bool same(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

Row withId(const Rows& rows, const QString& column, const QString& id)
{
    // Returns the first row whose `column` equals `id`, or an empty Row when none does. The checks
    // then read that empty row instead of stopping at the lookup.
    for (const Row& row : rows) {
        if (row.text(column) == id)
            return row;
    }
    return {};
}

// Empty when every screen shows `want`, else what disagrees first.
QString disagreement(const Books& books, const Figures& want)
{
    // Collects every mismatch rather than only the first, joined by "; ", so one failure names all
    // the screens that disagree. Each check reads the figure through the logic its screen uses,
    // which holds lists, details, payments, home and reports to one number.
    QStringList wrong;
    // Shown values print with 12 significant digits, so a rounding drift is visible in the
    // message.
    const auto check = [&](const char* what, double shown, double wanted) {
        if (!same(shown, wanted))
            wrong.append(QStringLiteral("%1 shows %2, want %3").arg(what).arg(shown, 0, 'g', 12).arg(wanted));
    };
    // The customer.
    const Row listed = withId(loadCustomersWithBalances(kBusiness), "id", books.ama);
    // Every customer figure below is checked against the same want.customerOwes or
    // want.customerCredit, so all of them must agree with each other too.
    check("customers list owed", listed.real("computed_balance"), want.customerOwes);
    check("customers list credit", listed.real("computed_credit"), want.customerCredit);
    const customers::CustomerHistory history = customers::loadHistory(books.ama);
    check("customer detail owed", history.balance, want.customerOwes);
    check("customer detail credit", history.credit, want.customerCredit);
    const Row party = withId(payments::loadParties(payments::PartyKind::customer, kBusiness), "id", books.ama);
    check("payments list, customer", party.real("_balance"), want.customerOwes);
    check("payment detail, customer", payments::loadPartyPayments(payments::PartyKind::customer, books.ama).balance,
          want.customerOwes);
    // The home stats are computed once and serve both the receivables check here and the payables
    // check below.
    const BusinessStats home = computeBusinessStats(kBusiness);
    check("home receivables", home.receivables, want.customerOwes);

    // The sale.
    if (!books.sale.isEmpty()) {
        const Row sale = withId(sales::loadSales(kBusiness), "id", books.sale);
        // The sales history reads what the sale stores as paid. saleListOwed overrides saleOwed
        // only here and in the status check, for rows where credit the customer holds settles more
        // of the sale in the reports.
        check("sales history owed", sales::unpaidOf(sale), want.saleListOwed.value_or(want.saleOwed));
        // The status must start with "Owed" exactly when more than 0.01 remains on the list's
        // figure. A remainder of 0.01 or less reads as settled.
        const bool owed = want.saleListOwed.value_or(want.saleOwed) > 0.01;
        if (sales::paymentStatusText(sale).startsWith("Owed") != owed)
            wrong.append("sales history says " + sales::paymentStatusText(sale));
        const reports::ReportKey key{kBusiness, reports::DateRange::allTime()};
        const Row line = withId(reports::salesreport::query(LocalDb::instance().db(), key), "sale_id", books.sale);
        check("sales report balance", line.real("balance_due"), want.saleOwed);
        // -1 marks "no detail found". The loop keeps the last sale in the history, and the check
        // runs only when there is exactly one sale, so the figure cannot come from another sale.
        double detailOwed = -1;
        for (const customers::SaleDetail& detail : history.sales)
            detailOwed = detail.total - detail.amountPaid; // the scenarios' customer has the one sale
        if (history.sales.size() == 1)
            check("customer detail, sale owed", detailOwed, want.saleOwed);
    }

    // The supplier and the purchase.
    const Row supplier = withId(loadSuppliersWithBalances(kBusiness), "id", books.mensah);
    // Every supplier figure, including the stored balance owed read straight from the supplier's
    // record, is held to want.supplierOwes.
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
        // Like the sales history, the purchases list reads the stored amount paid;
        // purchaseListOwed overrides purchaseOwed here alone.
        check("purchases list owed", purchases::unpaidOf(purchase), want.purchaseListOwed.value_or(want.purchaseOwed));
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
    // The number of rice pieces in the cart; on an edit, the quantity the first line is set to.
    double pieces = 0;
    // Set by edit(): the counter opens that sale instead of starting a new one.
    std::optional<QString> saleId;
    // Defaults to the id "ama"; walkIn() clears it so the sale goes to no customer.
    std::optional<QString> customer = QString("ama");
    std::optional<bool> applyCredit; // none: as the screen opens
    std::optional<QString> cash;     // none: as the screen opens

    // Each setter returns the same object so a step reads as one chain, for example
    // pieces(3).edit(id).typed("110").
    AtCounter& edit(const QString& id) { saleId = id; return *this; }
    AtCounter& walkIn() { customer.reset(); return *this; }
    AtCounter& credit(bool apply) { applyCredit = apply; return *this; }
    AtCounter& typed(const QString& text) { cash = text; return *this; }
};

// Starts a counter step at `qty` pieces, with everything else left as the screen opens.
AtCounter pieces(double qty)
{
    AtCounter at;
    at.pieces = qty;
    return at;
}

QString counter(Books& b, const AtCounter& at)
{
    // Drives the new-sale model in the order a cashier would: start, cart, payment stage,
    // customer, credit, cash, save. On an edit only the first cart line's quantity changes, so the
    // scenarios' sales have a single line.
    sales::NewSaleModel model(at.saleId);
    model.start();
    if (at.saleId)
        model.setLineQtyText(model.cart().first(), QString::number(at.pieces));
    else
        model.addLine(b.fx.saleLine(b.batch, b.piece, at.pieces, 20));
    // Moving to payment is skipped when the model already opened at that stage. If the move is
    // refused, the model's error is returned as the step's refusal.
    if (!model.isPaymentStage() && !model.proceedToPayment())
        return model.error();
    // A customer is picked only when none or a different one is chosen, so an edit that keeps Ama
    // leaves the customer as the screen loaded it.
    if (at.customer && (!model.customer() || model.customer()->text("id") != *at.customer))
        model.pickCustomer(ShopFixture::row("customers", *at.customer));
    if (!at.customer)
        model.clearCustomer();
    // A false setting still applies the credit before clearing it, so the cleared case runs
    // through both calls.
    if (at.applyCredit) {
        model.applyCredit();
        if (!*at.applyCredit)
            model.clearCredit();
    }
    // Without typed cash the amount stays as the screen set it, which the "saved as it opens" rows
    // depend on.
    if (at.cash)
        model.setAmountTyped(*at.cash);
    const Result<QString> saved = model.save();
    // Only a new sale's id goes into b.sale; an edit keeps the id it opened.
    if (saved && !at.saleId)
        b.sale = saved.value();
    return saved.errorText();
}

// A counter step a scenario's setup relies on.
void atCounter(Books& b, const AtCounter& at)
{
    // A setup aborts on refusal, since checking figures after a failed setup would test a
    // different shop from the one the row describes.
    if (const QString error = counter(b, at); !error.isEmpty())
        qFatal("counter: %s", qPrintable(error));
}

// The live payment rows of the scenario's sale, as "amount method" in order.
QStringList salePayments(const Books& b)
{
    // Amounts pass through QString::number, so 70.0 prints as "70". That matches row strings such
    // as "70 Cash" and "30 Credit (Overpayment)".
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
    // A refusal is returned unchanged so the row's QCOMPARE sees the repository's text. Only a
    // successful step is held to the payment rows, compared as a whole list with order included.
    if (!refusal.isEmpty())
        return refusal;
    const QStringList rows = salePayments(b);
    return rows == want ? QString() : "payment rows: " + rows.join(", ") + "; want " + want.join(", ");
}

// The counter's edit of the scenario's sale, of `qty` pieces as it stands,
// saved as it opens: it writes nothing, and the sale keeps the payment rows
// `want`.
QString savedAsItOpens(Books& b, double qty, const QStringList& want)
{
    // The sync queue's row count must be the same before and after the save. A save that queued
    // any row is reported even when its payment rows come out right.
    const qint64 queued = ShopFixture::count("SELECT COUNT(*) FROM sync_queue");
    const QString error = withPayments(counter(b, pieces(qty).edit(b.sale)), b, want);
    if (error.isEmpty() && ShopFixture::count("SELECT COUNT(*) FROM sync_queue") != queued)
        return QStringLiteral("the save queued rows");
    return error;
}

} // namespace

// Registering these types lets QTest::addColumn and QFETCH carry setups, steps and figures in the
// data tables.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Figures)

namespace {

// What every report, detail and home figure should say once the parties have
// paid on account: the customer's and the supplier's report rows, the sales
// and purchases reports' paid and owed (summary, lines and export), and what
// each sale and purchase owes, in the order they were recorded.
struct ReportFigures {
    // Rows build this by position, for example ReportFigures{300, 270, 1000, ...}. The order of
    // the fields is therefore part of every row.
    double customerPaid = 0;
    double customerOwes = 0;
    double supplierPayments = 0;
    double supplierOwes = 0;
    double salesPaid = 0;
    double salesOwed = 0;
    double purchasesPaid = 0;
    double purchasesOwed = 0;
    // What each of Ama's sales owes, in rowid order. Entries beyond the sales actually recorded
    // are not checked, and neither are sales beyond the entries.
    QList<double> salesOwing;
    QList<double> purchasesOwing;
};

using ReportSetup = std::function<QString(Books&, TestEnv&)>; // the refusal, or empty

// Returns live ids in rowid order, the order the scenario recorded them. salesOwing and
// purchasesOwing are matched up by this order.
QStringList idsInOrder(const char* table, const char* party, const QString& id)
{
    QStringList ids;
    for (const Row& row : ShopFixture::rows(
             QStringLiteral("SELECT id FROM %1 WHERE %2=? AND is_deleted=0 ORDER BY rowid").arg(table, party), {id}))
        ids.append(row.text("id"));
    return ids;
}

// The export's cells of the lines, in the report's order.
QList<QStringList> exportedCells(const reports::ReportExport& report)
{
    // Reads the export window by window until a window comes back empty, gathering every row.
    QList<QStringList> all;
    const reports::ReportExport::NextWindow next = report.openRows(LocalDb::instance().db());
    for (QList<QStringList> window = next(); !window.isEmpty(); window = next())
        all += window;
    return all;
}

// Like disagreement, this collects every mismatch. Most totals are checked both from the SQL
// totals and from summing the listed lines, so the two paths must agree with each other as well as
// with `want`.
QString reportDisagreement(const Books& books, const ReportFigures& want)
{
    using reports::DateRange;
    using reports::ReportKey;
    using reports::TopFiveItem;
    namespace salesreport = reports::salesreport;
    SqlDb& db = LocalDb::instance().db();
    const ReportKey key{kBusiness, DateRange::allTime()};
    QStringList wrong;
    const auto check = [&](const QString& what, double shown, double wanted) {
        if (!same(shown, wanted))
            wrong.append(QStringLiteral("%1 shows %2, want %3").arg(what).arg(shown, 0, 'g', 12).arg(wanted));
    };

    // The customers and suppliers reports.
    const Row customer = withId(reports::queryParties(db, key, reports::customers::kind()), "id", books.ama);
    check("customers report paid", customer.real("total_paid"), want.customerPaid);
    check("customers report balance", customer.real("balance_owed"), want.customerOwes);
    const Row supplier = withId(reports::queryParties(db, key, reports::suppliers::kind()), "id", books.mensah);
    check("suppliers report payments", supplier.real("total_payments"), want.supplierPayments);
    check("suppliers report balance", supplier.real("balance_owed"), want.supplierOwes);

    // The sales report: summary by SQL and over the lines, each sale, export.
    const salesreport::Summary summed = salesreport::summaryOf(salesreport::totals(db, key, {}));
    const Rows saleLines = salesreport::query(db, key);
    const salesreport::Summary listed = salesreport::summarize(saleLines);
    check("sales report paid", summed.paid, want.salesPaid);
    check("sales report owed", summed.owed, want.salesOwed);
    check("sales report paid, listed", listed.paid, want.salesPaid);
    check("sales report owed, listed", listed.owed, want.salesOwed);
    const QList<QStringList> saleCells = exportedCells(salesreport::exportOfLines(key, {}));
    const QStringList sales = idsInOrder("sales", "customer_id", books.ama);
    const customers::CustomerHistory history = customers::loadHistory(books.ama);
    // For each sale this checks the report line, the export cell at the same index and the
    // customer detail's total less amount paid. Cell 10 of an export row is compared with the
    // formatted owing, so the export must keep the balance in that column.
    for (qsizetype i = 0; i < sales.size() && i < want.salesOwing.size(); ++i) {
        const QString n = QString::number(i + 1);
        const Row line = withId(saleLines, "sale_id", sales[i]);
        check("sales report balance of sale " + n, line.real("balance_due"), want.salesOwing[i]);
        // The export is taken to list lines in the report's order. indexOf finds the line's
        // position, and the bounds check skips a line the report lacks.
        const qsizetype at = saleLines.indexOf(line);
        if (at >= 0 && at < saleCells.size() && saleCells[at][10] != formatMoney(want.salesOwing[i]))
            wrong.append("sales export balance of sale " + n + ": " + saleCells[at][10]);
        for (const customers::SaleDetail& detail : history.sales) {
            if (detail.id == sales[i])
                check("customer detail, sale " + n, detail.total - detail.amountPaid, want.salesOwing[i]);
        }
    }

    // The last sale's day alone: the payments on account settled the older
    // sale first.
    if (sales.size() == 2 && want.salesOwing.size() == 2) {
        // Worked case: with sales of 200 and 370 and 300 paid on account, the older sale is
        // settled first. The 370 sale owes 270, so the customers report for its day alone shows
        // 370 - 270 = 100 paid, while its balance stays Ama's whole balance. The date is the first
        // 10 characters of sale_date, read as ISO.
        const QDate day = QDate::fromString(ShopFixture::row("sales", sales[1]).text("sale_date").left(10), Qt::ISODate);
        const ReportKey lastDay{kBusiness, DateRange::between(day, day)};
        const double total = ShopFixture::row("sales", sales[1]).real("total_amount");
        const Row ranged = withId(reports::queryParties(db, lastDay, reports::customers::kind()), "id", books.ama);
        check("customers report paid on the last day", ranged.real("total_paid"), total - want.salesOwing[1]);
        check("customers report balance on the last day", ranged.real("balance_owed"), want.customerOwes);
        check("sales report owed on the last day",
              salesreport::summaryOf(salesreport::totals(db, lastDay, {})).owed, want.salesOwing[1]);
    }

    // The purchases report: totals, top five, each purchase; the supplier detail.
    const Rows purchaseTotals = reports::purchases::totals(db, key, {});
    // The purchases totals are checked both through totalsOf and through summarize over the lines.
    // Both must give the same owed.
    const reports::purchases::Totals totals = reports::purchases::totalsOf(purchaseTotals);
    check("purchases report paid", totals.paid, want.purchasesPaid);
    check("purchases report owed", totals.owed, want.purchasesOwed);
    const Rows purchaseLines = reports::purchases::query(db, key);
    const reports::purchases::Totals listedTotals = reports::purchases::summarize(purchaseLines);
    check("purchases report owed, listed", listedTotals.owed, want.purchasesOwed);
    const QList<TopFiveItem> top = reports::purchases::topFiveOf(purchaseTotals);
    // The expected top-five owed text is "Owe: " plus the formatted amount when more than 0.001 is
    // owed, and none otherwise. Both the SQL totals' top five and the lines' own top five are held
    // to it.
    const std::optional<QString> wantOwe = want.purchasesOwed > 0.001
        ? std::optional<QString>(QStringLiteral("Owe: ") + formatMoney(want.purchasesOwed))
        : std::nullopt;
    if (!top.isEmpty() && top.first().owed != wantOwe)
        wrong.append("purchases top five owes " + top.first().owed.value_or("nothing"));
    if (!reports::purchases::topFive(purchaseLines).isEmpty()
        && reports::purchases::topFive(purchaseLines).first().owed != wantOwe)
        wrong.append("purchases top five of the lines owes "
                     + reports::purchases::topFive(purchaseLines).first().owed.value_or("nothing"));
    const QStringList purchases = idsInOrder("purchases", "supplier_id", books.mensah);
    const Rows supplierHistory = suppliers::historyRows(suppliers::loadHistory(books.mensah));
    for (qsizetype i = 0; i < purchases.size() && i < want.purchasesOwing.size(); ++i) {
        const QString n = QString::number(i + 1);
        check("purchases report balance of purchase " + n,
              withId(purchaseLines, "purchase_id", purchases[i]).real("balance_due"), want.purchasesOwing[i]);
        // Supplier history rows give purchases the id "purchase:" plus the purchase id, so the
        // lookup builds that form.
        check("supplier detail, purchase " + n, withId(supplierHistory, "id", "purchase:" + purchases[i]).real("owing"),
              want.purchasesOwing[i]);
    }

    // Home.
    const BusinessStats home = computeBusinessStats(kBusiness);
    check("home receivables", home.receivables, want.customerOwes);
    check("home payables", home.payables, want.supplierOwes);
    return wrong.join("; ");
}

// Sells one piece at `total` to Ama with nothing paid, so the whole sale stays owed until payments
// on account settle it.
QString sellFor(Books& b, double total)
{
    const Result<QString> sold = SaleRepository::instance().createSale(
        kBusiness, QString("ama"), {b.fx.saleLine(b.batch, b.piece, 1, total)}, "Cash", std::nullopt, 0, "u1");
    return sold ? QString() : sold.errorText();
}

// Buys ten pieces at total/10 each, so the purchase's total is `total`; buyFor(b, 1000, 0) owes
// 1000. `beyond` chooses between refusing a paid amount over the total and keeping the extra on
// account. The first success fixes `batch`, and every success replaces `purchase`.
QString buyFor(Books& b, double total, double paid, PaidBeyondTotal beyond = PaidBeyondTotal::refuse)
{
    const Result<QString> bought = PurchaseRepository::instance().createPurchase(
        kBusiness, {b.fx.purchaseLine(b.rice, b.piece, 10, total / 10)}, std::nullopt, b.mensah, paid, beyond);
    if (bought && b.batch.isEmpty())
        b.batch = ShopFixture::rows("SELECT id FROM batches WHERE purchase_id=?", {bought.value()})[0].text("id");
    if (bought)
        b.purchase = bought.value();
    return bought ? QString() : bought.errorText();
}

// The purchase's single line edited to `total`, with `paid`.
QString editTo(Books& b, double total, double paid, PaidBeyondTotal beyond)
{
    // Replaces the purchase's line with ten pieces at total/10, passes no reference, keeps Mensah
    // and sets the amount paid. For example, editTo(b, 300, 360, ...) makes a purchase of 300 that
    // claims 360 paid.
    return PurchaseRepository::instance()
        .editPurchase(kBusiness, {b.fx.purchaseLine(b.rice, b.piece, 10, total / 10)}, b.purchase, std::nullopt, b.mensah,
                      paid, beyond)
        .errorText();
}

} // namespace

Q_DECLARE_METATYPE(ReportSetup)
Q_DECLARE_METATYPE(ReportFigures)

class TestLedgerScenarios : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a setup, a step that returns its refusal, the exact refusal expected (empty
    // for success), and the Figures before and after the step.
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
            // Ten pieces are received and paid for; the count then puts the batch at 12, two above
            // what the purchase received.
            b.purchase = b.buyPieces(10, 100);
            b.adjust(AdjustmentType::correction, 12);
        };
        // Resaving with the same lines and only a new reference must not bring the counted stock
        // back to 10.
        QTest::newRow("count kept by a purchase saved with a new reference")
            << counted << Step([](Books& b) { return b.savePurchase(b.purchase); }) << "" << Figures{.stock = 12}
            << Figures{.stock = 12};
        // Twelve pieces as new lines are refused, and the refusal names the 2 pieces counted up
        // since receipt.
        QTest::newRow("new lines refused after a count")
            << counted
            << Step([](Books& b) { return b.savePurchase(b.purchase, {{b.fx.purchaseLine(b.rice, b.piece, 12, 10)}}); })
            << "Cannot change the lines of this purchase: its stock has been counted up by 2 piece since it was "
               "received. Record a new purchase for the difference instead, or keep the lines as they are and "
               "change only the supplier, reference or amount paid."
            << Figures{.stock = 12} << Figures{.stock = 12};
        QTest::newRow("a purchase sold from, saved with a new reference, keeps its stock") << Setup([](Books& b) {
            // Buys 3.5 kg at 2, paid 7 in full, then sells 2 kg to a walk-in at 8, paid 16. That
            // leaves 1.5 kg, which the resave must keep.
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
        // Finds the scenario purchase's own payment row, the 100 paid when it was bought.
        const auto purchasePayment = [](Books& b) {
            return Books::payment("supplier_payments", "purchase_id", b.purchase);
        };
        // Raising that 100 to 150 on a purchase of 100 would pay 50 beyond it, so the edit is
        // refused and nothing changes.
        QTest::newRow("purchase payment edited beyond its purchase is refused")
            << twoPurchases
            << Step([=](Books& b) { return b.editPayment(PartyKind::supplier, purchasePayment(b), 150); })
            << "This payment belongs to a purchase that can take at most Le 100.00 of it. Lower the amount, or "
               "record the extra Le 50.00 as a payment on account."
            << Figures{.supplierOwes = 100, .stock = 10} << Figures{.supplierOwes = 100, .stock = 10};
        // With the extra 50 kept on account, Mensah owes 200 - 150 = 50. The unchanged resave that
        // follows must leave it at 50.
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
        // Both purchases owe 100. Paying 150 against the second would leave 50 beyond its due.
        QTest::newRow("supplier form pays beyond the purchase: refused")
            << owedPurchases << Step([](Books& b) { return b.paySupplier(b.purchase, 150); })
            << "This purchase has Le 100.00 due. Lower the amount, or record the extra Le 50.00 as a payment on "
               "account."
            << Figures{.supplierOwes = 200, .purchaseOwed = 100, .stock = 10}
            << Figures{.supplierOwes = 200, .purchaseOwed = 100, .stock = 10};
        // Kept on account, the 150 clears the second purchase and 50 of the first. Mensah owes 200
        // - 150 = 50 and the scenario's purchase owes nothing.
        QTest::newRow("supplier form pays beyond the purchase: the extra on account, then saved unchanged")
            << owedPurchases << Step([](Books& b) {
                   const QString error = b.paySupplier(b.purchase, 150, shared::Excess::onAccount);
                   return error.isEmpty() ? b.savePurchase(b.purchase) : error;
               })
            << "" << Figures{.supplierOwes = 200, .purchaseOwed = 100, .stock = 10}
            << Figures{.supplierOwes = 50, .stock = 10};
        // Twenty pieces are bought and paid, so Mensah owes nothing. Two sales of 5 at 20 follow:
        // the first left owed, the second paid at the counter, leaving 10 pieces.
        const Setup paidSale = [](Books& b) {
            b.buyPieces(20, 200);
            b.sell(5, 0);            // 100 owed
            b.sale = b.sell(5, 100); // 100 paid at the counter
        };
        const auto counterPayment = [](Books& b) { return Books::payment("customer_payments", "sale_id", b.sale); };
        // The sale's counter payment of 100 raised to 150 would pay 50 beyond the sale, so it is
        // refused.
        QTest::newRow("counter payment edited beyond its sale is refused")
            << paidSale << Step([=](Books& b) { return b.editPayment(PartyKind::customer, counterPayment(b), 150); })
            << "This payment belongs to a sale that can take at most Le 100.00 of it. Lower the amount, or record "
               "the extra Le 50.00 as a payment on account."
            << Figures{.customerOwes = 100, .supplierOwes = 0, .stock = 10}
            << Figures{.customerOwes = 100, .stock = 10};
        // After 150 with 50 on account, the counter payment is lowered to 10. The sale owes 100 -
        // 10 = 90, and Ama owes 100 + 90 - 50 = 140 because the 50 on account still counts. Each
        // unchanged resave in between must keep these figures.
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
            // Ama pays 50 on account, then a sale of 100 is recorded as paid 100 with 50 of
            // credit, leaving her with neither debt nor credit. Deleting the 50 leaves the credit
            // the sale used uncovered, so the sale and Ama each owe 50.
            b.buyPieces(20, 200);
            b.payAma(50);
            b.sale = b.sell(5, 100, 50);
        }) << Step([](Books& b) {
            return b.deletePayment(PartyKind::customer,
                                   ShopFixture::rows("SELECT * FROM customer_payments WHERE sale_id IS NULL "
                                                     "AND is_deleted=0")[0]);
        }) << "" << Figures{.stock = 15} << Figures{.customerOwes = 50, .saleOwed = 50, .stock = 15};
        // A sale of 2 pieces paid 40 is voided, and the next sale applies 40 of credit. Deleting
        // the voided sale's payment, found through its sale's is_deleted flag, leaves 40 owing on
        // both Ama and the sale.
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
                   // Sequence: 28.61 paid ahead, a purchase of 100 owed and resaved, then a
                   // purchase of 50 with 20 paid that is voided. The void runs only if the resave
                   // succeeded. The figures expect 100 - 28.61 - 20 = 51.39 owed: the 20 still
                   // counts toward Mensah, while the purchases list shows its stored 100.
                   b.purchase = b.buyPieces(10, 0);
                   QString error = b.savePurchase(b.purchase);
                   const QString partlyPaid = b.buyPieces(5, 20);
                   if (error.isEmpty())
                       error = PurchaseRepository::instance().voidPurchase(partlyPaid).errorText();
                   return error;
               })
            << "" << Figures{}
            << Figures{.supplierOwes = 51.39, .purchaseOwed = 51.39, .stock = 10, .purchaseListOwed = 100};

        // 5. An unchanged sale save with the customer in credit.
        QTest::newRow("unchanged sale saved while the customer is in credit") << Setup([](Books& b) {
            // Ama's 30 on account stays as credit beside a fully paid sale of 100; the resave must
            // not spend it on the sale.
            b.buyPieces(20, 200);
            b.payAma(30);
            b.sale = b.sell(5, 100);
        }) << Step([](Books& b) {
            return b.saveSaleUnchanged(b.sale);
        }) << "" << Figures{.customerCredit = 30, .stock = 15} << Figures{.customerCredit = 30, .stock = 15};

        // 6. Refusals that say what happened.
        const Setup writtenOff = [](Books& b) {
            // One bag of 10 pieces is bought for 100, then one piece is written off, leaving 9.
            b.purchase = b.buy({b.fx.purchaseLine(b.rice, b.bag, 1, 100)}, 100);
            b.adjust(AdjustmentType::writeOff, 1);
        };
        // Two bags as new lines are refused because of the piece written off.
        QTest::newRow("new lines after a write-off")
            << writtenOff
            << Step([](Books& b) { return b.savePurchase(b.purchase, {{b.fx.purchaseLine(b.rice, b.bag, 2, 100)}}); })
            << "Cannot change the lines of this purchase: 1 piece has been written off since it was received. Record "
               "a new purchase for the difference instead, or keep the lines as they are and change only the "
               "supplier, reference or amount paid."
            << Figures{.stock = 9} << Figures{.stock = 9};
        // The void is refused for the same write-off; the refusal points to the stock screen.
        QTest::newRow("void after a write-off")
            << writtenOff
            << Step([](Books& b) { return PurchaseRepository::instance().voidPurchase(b.purchase).errorText(); })
            << "Cannot void this purchase: 1 piece has been written off since it was received. Correct the stock "
               "count back to what was received on the stock screen first."
            << Figures{.stock = 9} << Figures{.stock = 9};
        // Changing only the reference still goes through after the write-off.
        QTest::newRow("reference changed after a write-off")
            << writtenOff << Step([](Books& b) { return b.savePurchase(b.purchase); }) << "" << Figures{.stock = 9}
            << Figures{.stock = 9};
        // Buys 10 kg at 2, then sells one gram at 0.01 paid in full, leaving 9.999 kg. The void
        // refusal states that sale as 0.001 kg, in the base unit.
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
        // The columns match stepKeepsEveryFigure_data, because counterStepKeepsEveryFigure runs
        // the same body.
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<Figures>("before");
        QTest::addColumn<Figures>("after");
        // In each of these rows Ama starts with 30 of credit and 20 pieces are in stock.
        const Setup inCredit = [](Books& b) {
            b.buyPieces(20, 200);
            b.payAma(30);
        };
        // On a sale of 100, the 30 of credit plus 70 typed covers it: one cash row of 70, and no
        // credit left.
        QTest::newRow("credit applied and the rest in cash")
            << inCredit << Step([](Books& b) {
                   return withPayments(counter(b, pieces(5).credit(true).typed("70")), b, {"70 Cash"});
               })
            << "" << Figures{.customerCredit = 30, .stock = 20} << Figures{.stock = 15};
        // With 100 typed on top of 30 of credit, 70 is kept as cash and the 30 beyond the total
        // becomes an overpayment credit row. Ama keeps 30 of credit.
        QTest::newRow("credit applied, then the cash handed over typed")
            << inCredit << Step([](Books& b) {
                   return withPayments(counter(b, pieces(5).credit(true).typed("100")), b,
                                       {"70 Cash", "30 Credit (Overpayment)"});
               })
            << "" << Figures{.customerCredit = 30, .stock = 20} << Figures{.customerCredit = 30, .stock = 15};
        // Credit applied then cleared: the 100 typed pays the sale alone and the 30 of credit is
        // untouched.
        QTest::newRow("credit applied, then cleared")
            << inCredit << Step([](Books& b) {
                   return withPayments(counter(b, pieces(5).credit(false).typed("100")), b,
                                       {"100 Cash"});
               })
            << "" << Figures{.customerCredit = 30, .stock = 20} << Figures{.customerCredit = 30, .stock = 15};
        // A walk-in hands over 120 for a sale of 100. The stored amount paid must be 100;
        // otherwise the step reports the stored figure as its refusal.
        QTest::newRow("walk-in paid beyond the total")
            << Setup([](Books& b) { b.buyPieces(20, 200); }) << Step([](Books& b) {
                   const QString error = counter(b, pieces(5).walkIn().typed("120"));
                   const double paid = ShopFixture::row("sales", b.sale).real("amount_paid");
                   return error.isEmpty() && paid != 100 ? "paid " + QString::number(paid) : error;
               })
            << "" << Figures{.stock = 20} << Figures{.stock = 15};
        // With Ama's limit set to 50, a sale of 100 with 20 typed would leave 80 owed, so it is
        // refused.
        QTest::newRow("beyond the credit limit")
            << Setup([](Books& b) {
                   b.buyPieces(20, 200);
                   LocalDb::instance().db().execute("UPDATE customers SET credit_limit=50 WHERE id=?", {b.ama});
               })
            << Step([](Books& b) { return counter(b, pieces(5).typed("20")); })
            << "This sale would take Ama's balance to Le 80.00, beyond the credit limit of Le 50.00."
            << Figures{.stock = 20} << Figures{.stock = 20};
        // A sale of 5 is paid 100, then cut to 3 pieces, 60. The 100 stays paid and 40 becomes
        // credit, leaving 17 pieces.
        const Setup overpaid = [](Books& b) {
            b.buyPieces(20, 200);
            atCounter(b, pieces(5).typed("100"));
            atCounter(b, pieces(3).edit(b.sale)); // 60, the 100 paid kept: 40 of credit
        };
        // Typing 110 on the 60 sale gives 60 cash and 50 of overpayment credit, raising Ama's
        // credit from 40 to 50.
        QTest::newRow("edit after an overpayment, 10 more paid")
            << overpaid << Step([](Books& b) {
                   return withPayments(counter(b, pieces(3).edit(b.sale).typed("110")), b,
                                       {"60 Cash", "50 Credit (Overpayment)"});
               })
            << "" << Figures{.customerCredit = 40, .stock = 17} << Figures{.customerCredit = 50, .stock = 17};
        // Saved as it opens, the sale keeps the 60 cash and 40 credit rows.
        QTest::newRow("edit after an overpayment, saved as it opens")
            << overpaid << Step([](Books& b) {
                   return withPayments(counter(b, pieces(3).edit(b.sale)), b,
                                       {"60 Cash", "40 Credit (Overpayment)"});
               })
            << "" << Figures{.customerCredit = 40, .stock = 17} << Figures{.customerCredit = 40, .stock = 17};
        // Raised back to 5 pieces, 100, the rows become one cash row of 100 and Ama's credit is
        // used up.
        QTest::newRow("edit after an overpayment, raised back to the credit's worth")
            << overpaid << Step([](Books& b) {
                   return withPayments(counter(b, pieces(5).edit(b.sale)), b, {"100 Cash"});
               })
            << "" << Figures{.customerCredit = 40, .stock = 17} << Figures{.stock = 15};
        // Turned into a walk-in sale, it keeps 60 paid, has no payment rows left, and Ama's 40 of
        // credit is gone. Otherwise the step reports what was stored.
        QTest::newRow("edit after an overpayment to a walk-in sale: the change given")
            << overpaid << Step([](Books& b) {
                   const QString error = counter(b, pieces(3).edit(b.sale).walkIn());
                   const double paid = ShopFixture::row("sales", b.sale).real("amount_paid");
                   return error.isEmpty() && paid != 60 ? "paid " + QString::number(paid)
                                                        : withPayments(error, b, {});
               })
            << "" << Figures{.customerCredit = 40, .stock = 17} << Figures{.stock = 17};
        // A sale left owing beside its overpayment credit, by its cash
        // payment lowered or deleted on the payments screen: an edit moves
        // no money the cashier did not type, and saved as it opens it writes
        // nothing.
        const auto cashRow = [](Books& b) { return Books::payment("customer_payments", "sale_id", b.sale); };
        // Starting from overpaid, the 60 cash row is lowered to 10. The sale then has 10 cash and
        // 40 credit against 60: 10 owed in the reports, and 50 on the sales history, which reads
        // the stored payment.
        const Setup lowered = [=](Books& b) {
            overpaid(b);
            if (const QString error = b.editPayment(payments::PartyKind::customer, cashRow(b), 10); !error.isEmpty())
                qFatal("lower: %s", qPrintable(error));
        };
        // Starting from overpaid, the cash row is deleted, so only the 40 credit row stays: 20
        // owed in the reports and 60 on the sales history.
        const Setup deleted = [=](Books& b) {
            overpaid(b);
            if (const QString error = b.deletePayment(payments::PartyKind::customer, cashRow(b)); !error.isEmpty())
                qFatal("delete: %s", qPrintable(error));
        };
        // Saved as it opens, nothing is queued for sync and both payment rows stay as they were.
        QTest::newRow("owing beside its overpayment (cash lowered), saved as it opens")
            << lowered << Step([](Books& b) {
                   return savedAsItOpens(b, 3, {"10 Cash", "40 Credit (Overpayment)"});
               })
            << "" << Figures{.customerOwes = 10, .saleOwed = 10, .stock = 17, .saleListOwed = 50}
            << Figures{.customerOwes = 10, .saleOwed = 10, .stock = 17, .saleListOwed = 50};
        QTest::newRow("owing beside its overpayment (cash deleted), saved as it opens")
            << deleted << Step([](Books& b) { return savedAsItOpens(b, 3, {"40 Credit (Overpayment)"}); }) << ""
            << Figures{.customerOwes = 20, .saleOwed = 20, .stock = 17, .saleListOwed = 60}
            << Figures{.customerOwes = 20, .saleOwed = 20, .stock = 17, .saleListOwed = 60};
        // With 60 typed, the cash row goes from 10 to 20 and the reports show nothing owed. The
        // sales history's 40 is 60 - 20.
        QTest::newRow("owing beside its overpayment, 10 more paid")
            << lowered << Step([](Books& b) {
                   return withPayments(counter(b, pieces(3).edit(b.sale).typed("60")), b,
                                       {"20 Cash", "40 Credit (Overpayment)"});
               })
            << "" << Figures{.customerOwes = 10, .saleOwed = 10, .stock = 17, .saleListOwed = 50}
            << Figures{.saleOwed = 0, .stock = 17, .saleListOwed = 40};
        // With 40 typed, the cash row stays at 10 and the credit row drops to 30, so 20 is owed in
        // the reports and by Ama.
        QTest::newRow("owing beside its overpayment, 10 less paid")
            << lowered << Step([](Books& b) {
                   return withPayments(counter(b, pieces(3).edit(b.sale).typed("40")), b,
                                       {"10 Cash", "30 Credit (Overpayment)"});
               })
            << "" << Figures{.customerOwes = 10, .saleOwed = 10, .stock = 17, .saleListOwed = 50}
            << Figures{.customerOwes = 20, .saleOwed = 20, .stock = 17, .saleListOwed = 50};
        // Raised to 5 pieces, 100, the rows become one cash row of 50 and the credit row is gone,
        // so 50 is owed.
        QTest::newRow("owing beside its overpayment, raised by 2 pieces")
            << lowered
            << Step([](Books& b) { return withPayments(counter(b, pieces(5).edit(b.sale)), b, {"50 Cash"}); }) << ""
            << Figures{.customerOwes = 10, .saleOwed = 10, .stock = 17, .saleListOwed = 50}
            << Figures{.customerOwes = 50, .saleOwed = 50, .stock = 15};
        // A sale of 2 pieces, 40, is left owed, and the limit of 50 is set afterwards. Raising it
        // to 3 pieces would take Ama to 60, so the edit is refused and the sale stays at 40.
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

    // Shares stepKeepsEveryFigure's body. QFETCH reads the data table of the test function
    // running, here counterStepKeepsEveryFigure_data.
    void counterStepKeepsEveryFigure() { stepKeepsEveryFigure(); }

    void stepKeepsEveryFigure()
    {
        QFETCH(Setup, setup);
        QFETCH(Step, step);
        QFETCH(QString, refusal);
        QFETCH(Figures, before);
        QFETCH(Figures, after);
        // A new TestEnv, session and Books for each row, in that order. The shop is only seeded
        // after the environment exists and the business is signed in.
        TestEnv env;
        signInForTest(kBusiness);
        Books books;
        setup(books);
        // The figures before the step are checked first, so a row fails on its setup rather than
        // blaming the step.
        QString wrong = disagreement(books, before);
        QVERIFY2(wrong.isEmpty(), qPrintable("before: " + wrong));
        // The step's text must equal the expected refusal exactly; an empty expectation means the
        // step must succeed.
        QCOMPARE(step(books), refusal);
        wrong = disagreement(books, after);
        QVERIFY2(wrong.isEmpty(), qPrintable("after: " + wrong));
        // Each payment recorded against a live sale or purchase is part of what
        // it says was paid.
        QCOMPARE(ShopFixture::documentsPaidBeyond(), qint64(0));
        // Reached only when every check passes, since a failing QVERIFY2 or QCOMPARE returns from
        // the function early.
        signOutForTest();
    }

    // Payments on account and purchases paid beyond their total: what each
    // report, detail and the home page say of them agrees with the balances.
    void reportsFollowTheBalances_data()
    {
        // Each row gives a setup that returns its refusal, the exact refusal expected, and the
        // figures that every report, detail and home figure must show afterwards.
        QTest::addColumn<ReportSetup>("setup");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<ReportFigures>("want");

        // Stock bought and paid for; sales of 200 and 370 on credit.
        const auto twoSales = [](Books& b, TestEnv& env) {
            // The purchase of 1000 paid in full makes supplierPayments 1000 in these rows. The
            // day's advance puts the 370 sale on a later date for the last-day checks.
            QString error = buyFor(b, 1000, 1000);
            if (error.isEmpty())
                error = sellFor(b, 200);
            env.clock().advanceSecs(24 * 3600);
            return error.isEmpty() ? sellFor(b, 370) : error;
        };
        // 300 paid against 570 clears the 200 sale first. The 370 sale owes 270, and so does Ama.
        QTest::newRow("customer pays 300 on account against sales of 570")
            << ReportSetup([=](Books& b, TestEnv& env) {
                   const QString error = twoSales(b, env);
                   b.payAma(300);
                   return error;
               })
            << "" << ReportFigures{300, 270, 1000, 0, 300, 270, 1000, 0, {0, 270}, {0}};
        // 700 against 570 settles both sales, with sales paid at 570. The 130 left is credit, so
        // Ama owes nothing.
        QTest::newRow("customer pays 700 on account: in credit")
            << ReportSetup([=](Books& b, TestEnv& env) {
                   const QString error = twoSales(b, env);
                   b.payAma(700);
                   return error;
               })
            << "" << ReportFigures{700, 0, 1000, 0, 570, 0, 1000, 0, {0, 0}, {0}};

        // Purchases of 1,000 and 1,500 on credit; 2,000 paid on account.
        QTest::newRow("supplier paid 2,000 on account against purchases of 2,500")
            << ReportSetup([](Books& b, TestEnv& env) {
                   // 2000 paid on account against purchases of 1000 and 1500 clears the first, an
                   // hour older, and leaves 500 owed on the second.
                   QString error = buyFor(b, 1000, 0);
                   env.clock().advanceSecs(3600);
                   if (error.isEmpty())
                       error = buyFor(b, 1500, 0);
                   return error.isEmpty() ? b.paySupplier(std::nullopt, 2000) : error;
               })
            << "" << ReportFigures{0, 0, 2000, 500, 0, 0, 2000, 500, {}, {0, 500}};

        // A purchase of 4,500 with 5,000 typed.
        QTest::newRow("purchase paid above its total: refused")
            << ReportSetup([](Books& b, TestEnv&) { return buyFor(b, 4500, 5000); })
            << "The amount paid, Le 5,000.00, is more than this purchase's total of Le 4,500.00. Lower the amount, "
               "or record the extra Le 500.00 as a payment on account."
            << ReportFigures{};
        // The 500 beyond the 4500 total is kept on account and settles half of the later 1000
        // purchase: 5000 paid in all and 500 owed. The refused case before it records nothing, so
        // its figures are all zero.
        QTest::newRow("purchase paid above its total: the rest on account, then a purchase on credit")
            << ReportSetup([](Books& b, TestEnv& env) {
                   QString error = buyFor(b, 4500, 5000, PaidBeyondTotal::onAccount);
                   env.clock().advanceSecs(3600);
                   return error.isEmpty() ? buyFor(b, 1000, 0) : error;
               })
            << "" << ReportFigures{0, 0, 5000, 500, 0, 0, 5000, 500, {}, {0, 500}};

        // A purchase of 360 paid 360, its line edited to 300.
        const auto paid360 = [](Books& b) { return buyFor(b, 360, 360); };
        // The refused edit leaves the purchase at 360 with 360 paid, so nothing is owed.
        QTest::newRow("purchase edited below what was paid: refused")
            << ReportSetup([=](Books& b, TestEnv&) {
                   const QString error = paid360(b);
                   return error.isEmpty() ? editTo(b, 300, 360, PaidBeyondTotal::refuse) : error;
               })
            << "The amount paid, Le 360.00, is more than this purchase's total of Le 300.00. Lower the amount, or "
               "record the extra Le 60.00 as a payment on account."
            << ReportFigures{0, 0, 360, 0, 0, 0, 360, 0, {}, {0}};
        // The 60 beyond the edited total of 300 is kept on account and pays 60 of the next
        // purchase of 100, leaving 40 owed. Supplier payments stay at 360.
        QTest::newRow("purchase edited below what was paid: the rest on account, then a purchase on credit")
            << ReportSetup([=](Books& b, TestEnv& env) {
                   QString error = paid360(b);
                   if (error.isEmpty())
                       error = editTo(b, 300, 360, PaidBeyondTotal::onAccount);
                   env.clock().advanceSecs(3600);
                   return error.isEmpty() ? buyFor(b, 100, 0) : error;
               })
            << "" << ReportFigures{0, 0, 360, 40, 0, 0, 360, 40, {}, {0, 40}};
    }

    // The setup's refusal is compared first, then every report figure, then the live supplier
    // payment total.
    void reportsFollowTheBalances()
    {
        QFETCH(ReportSetup, setup);
        QFETCH(QString, refusal);
        QFETCH(ReportFigures, want);
        TestEnv env;
        signInForTest(kBusiness);
        Books books;
        QCOMPARE(setup(books, env), refusal);
        const QString wrong = reportDisagreement(books, want);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // No money dropped: the supplier's payments are what was handed over.
        const double payments =
            ShopFixture::rows("SELECT COALESCE(SUM(amount), 0) AS s FROM supplier_payments WHERE is_deleted=0")[0].real(
                "s");
        // Only live rows are summed, so a refused payment that wrote nothing and an on-account
        // extra that was kept both show in this total as handed over.
        QCOMPARE(payments, want.supplierPayments);
        signOutForTest();
    }
};

// QTEST_MAIN builds the runner. The .moc include follows because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestLedgerScenarios)
#include "tst_ledger_scenarios.moc"
