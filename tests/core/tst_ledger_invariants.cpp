// Seeded random sequences of purchases, sales, edits, voids, payments (and
// their edits and deletions on the payments screen), stock write-offs and
// counts, saves of unchanged sales and purchases, and hostile amounts through
// the repositories and the screens' logic; after every step the books are
// checked. A failure names the seed and the steps,
// so that the sequence can be replayed:
//   TWL_LEDGER_SEED=<seed>       runs that one sequence
//   TWL_LEDGER_SEQUENCES=<n>     runs n sequences (seeds 1 … n; 24 by default)
//   TWL_LEDGER_STEPS=<n>         steps per sequence (25 by default)
// Statements and payment requests are built at the end of each sequence.

#include "core/database/local_db.h"
#include "core/platform/share_service.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/balances.h"
#include "core/services/statement_service.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/auth_provider.h"
#include "providers/customers_provider.h"
#include "providers/suppliers_provider.h"
#include "screens/customers/customers_logic.h"
#include "screens/payments/payments_logic.h"
#include "screens/purchases/new_purchase_logic.h"
#include "screens/reports/screens/customers_report_logic.h"
#include "screens/reports/screens/party_report_logic.h"
#include "screens/reports/screens/purchases_report_logic.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/reports/screens/suppliers_report_logic.h"
#include "screens/sales/new_sale_logic.h"
#include "screens/stock/stock_adjustment_logic.h"
#include "screens/suppliers/suppliers_logic.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QDebug>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace twl;
using namespace twl::sales;

namespace {

// The business id that every fixture, repository call, report key and admin session in the file
// uses, so each sequence runs one shop.
const QString kBusiness = QStringLiteral("b1");

// The tables whose rows the server receives, in the order they are compared.
const QStringList kLedgerTables = {"sales",          "sale_items", "customer_payments", "purchases",
                                   "purchase_items", "batches",    "supplier_payments"};
// Every table a step may touch, for the check that a refusal wrote nothing.
const QStringList kAllTables = kLedgerTables + QStringList{"suppliers", "customers", "sync_queue"};

// Reads the variable as an int and falls back when it is unset, not a number, zero or negative.
// For example, TWL_LEDGER_SEED=0 gives the fallback 0, which the tests read as "no single seed",
// and TWL_LEDGER_STEPS=-3 gives 25.
int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The tolerance is a millionth of the larger magnitude, but never less than 1e-6. So near(1000,
// 1000.0009) holds because the bound is 1e-3, while near(0.1, 0.100002) fails because the bound is
// 1e-6. A NaN on either side makes the comparison false, so it never counts as near.
bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-6 * std::max({1.0, std::abs(a), std::abs(b)});
}

// Seventeen significant digits print a double exactly as it is stored. For example, 0.1 prints as
// 0.10000000000000001, so a failure message shows binary noise that a shorter format would hide.
QString num(double value)
{
    return QString::number(value, 'g', 17);
}

// Every row of the tables by table and id, for comparing two moments.
using Snapshot = QHash<QString, QHash<QString, QJsonObject>>;

// Rows are keyed by their id column and held as JSON. Comparing two snapshots with != therefore
// sees any changed column, any added row and any removed row in any listed table.
Snapshot snapshot(const QStringList& tables)
{
    Snapshot shot;
    for (const QString& table : tables) {
        auto& rows = shot[table];
        for (const Row& row : ShopFixture::rows(QStringLiteral("SELECT * FROM ") + table))
            rows.insert(row.text("id"), row.toJson());
    }
    return shot;
}

// The figures a random step picks from: plain ones mostly, now and then
// one that a form or repository must refuse.
class Dice {
public:
    // The engine is seeded from the sequence seed, so the same seed makes the same choices only
    // while the order and number of draws stay the same. Adding or moving a call to the dice
    // shifts every later draw and changes what an old seed replays.
    explicit Dice(quint32 seed) : engine_(seed) {}

    // This uses a modulo of the raw draw. When n is 0 or 1 it returns 0 without drawing, so such a
    // call does not advance the engine.
    int below(int n) { return n <= 1 ? 0 : int(engine_() % quint32(n)); }
    // The percent compares against 0..99, so chance(0) never holds and chance(100) always holds.
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    const T& pick(const QList<T>& list)
    {
        // The list must not be empty: for an empty list below(0) gives 0 and the index has no
        // element. Callers check for emptiness first.
        return list[below(int(list.size()))];
    }

    // Whole or two-decimal figures from 0.01 up to `top`.
    double figure(double top)
    {
        // The cents run from 1 to top*100, and half the time the figure is rounded to whole units,
        // but never below 1. With top=5, a draw of 250 cents gives 2.50 or 3, and 30 cents gives
        // 0.30 or 1.
        const double cents = 1 + below(int(top * 100));
        return chance(50) ? std::max(1.0, std::round(cents / 100)) : cents / 100;
    }
    double hostile()
    {
        // The list is built once and each value is drawn with equal chance. Among them are NaN,
        // infinity, a negative, zero, magnitudes far past any price, and a fraction below a cent.
        static const QList<double> values = {std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::infinity(),
                                             -5,
                                             0,
                                             1e13,
                                             1e300,
                                             0.0005};
        return pick(values);
    }
    QString hostileText()
    {
        // These are the texts a payment or stock form has to parse: non-numbers, a negative, zero,
        // an oversized figure, an exponent, a thousands separator and an empty field.
        static const QStringList texts = {"abc", "-5", "0", "2000000000000", "1e300", "inf", "1,000", ""};
        return pick(texts);
    }

private:
    std::mt19937 engine_;
};

// A product unit as the carts use it. The factor is how many base units one of it holds, so
// qty*factor is what a line takes from a batch in base units.
struct Unit {
    QString product;
    QString id;
    double factor = 1;
};

// One sequence: a small shop, the steps taken and the checks after each.
class Sequence {
public:
    Sequence(quint32 seed, int steps) : seed_(seed), steps_(steps), dice_(seed) {}

    // Empty when every check held, else the failure with the replay.
    QString run()
    {
        // The environment lives only as long as run(). env_ points at it for the length of the
        // sequence and is read by checkDocuments before run returns.
        TestEnv env;
        // Durability is not what is checked here; without the wait for the
        // disk on every commit a sequence runs in a fraction of the time.
        LocalDb::instance().db().exec("PRAGMA synchronous=OFF");
        signInForTest(kBusiness);
        env_ = &env;
        // setUp logs its own actions, so the replay log starts with the shop's opening purchases
        // and payments.
        setUp();
        for (int i = 0; i < steps_; ++i) {
            // The first failing step ends the sequence, so the log's last line is the step that
            // broke the books.
            const QString failure = step();
            if (!failure.isEmpty())
                return report(failure);
        }
        // Statements are built only after every step held, from the books as they stand at the
        // end.
        const QString failure = checkDocuments();
        signOutForTest();
        return failure.isEmpty() ? QString() : report(failure);
    }

private:
    void setUp()
    {
        // Two products give four units: rice by the piece or by the box of 12, and flour by the kg
        // or by the gram at 0.001. The order of units_ fixes what each dice pick returns.
        const QString rice = shop_.addProduct("Rice", "piece", 3, "rice");
        const QString flour = shop_.addProduct("Flour", "kg", 8, "flour");
        units_ = {{rice, shop_.baseUnitOf(rice), 1},
                  {rice, shop_.addUnit(rice, "box", 12, 30, "box"), 12},
                  {flour, shop_.baseUnitOf(flour), 1},
                  {flour, shop_.addUnit(flour, "g", 0.001, 0.01, "gram"), 0.001}};
        customers_ = {shop_.addCustomer("Ama", "ama"), shop_.addCustomer("Kofi", "kofi"),
                      shop_.addCustomer("Esi", "esi")};
        suppliers_ = {shop_.addSupplier("Mensah", 0, "mensah"), shop_.addSupplier("Osei", 0, "osei")};
        // Stock to sell and credit to spend from the start.
        for (int i = 0; i < 3; ++i)
            buy();
        for (const QString& id : customers_) {
            // With a 60% chance each, the three customers pay a two-decimal figure up to 150,
            // which leaves credit on account that later sales can draw on.
            if (dice_.chance(60)) {
                const QString amount = toFixed(dice_.figure(150), 2);
                const Result<Row> paid =
                    customers::recordPayment(ShopFixture::row("customers", id), amount, "Cash", {});
                note(QStringLiteral("customer %1 pays %2").arg(id, amount), bool(paid), paid.errorText());
            }
        }
    }

    QString report(const QString& failure) const
    {
        // The whole replay: a test failure's message is cut short.
        qWarning().noquote() << "[LEDGER]" << failure << "\n  " << log_.join(QStringLiteral("\n  "));
        // The step number is the count of logged entries, including setUp's. A step that found
        // nothing to act on logs nothing, so the count can be below the index of the step.
        return QStringLiteral("seed %1 (replay with TWL_LEDGER_SEED=%1 TWL_LEDGER_STEPS=%2), step %3: %4\nsteps:\n  %5")
            .arg(seed_)
            .arg(steps_)
            .arg(log_.size())
            .arg(failure, log_.join(QStringLiteral("\n  ")));
    }

    // ---- steps --------------------------------------------------------------

    QString step()
    {
        // Every table, the sync queue included, is captured so that a refused step can be shown to
        // have written nothing at all.
        const Snapshot before = snapshot(kAllTables);
        // The highest queue id so far. checkQueue drops every entry up to it and looks only at
        // what this step queued.
        const qint64 queuedBefore = ShopFixture::count("SELECT COALESCE(MAX(id), 0) FROM sync_queue");
        // These three expectations are reset here and then set by whichever step runs; a step that
        // leaves them alone must not move money().
        voiding_ = false;
        moneyIn_ = 0;
        moneyAtMost_ = false;
        const double moneyBefore = money();
        bool done = false;
        QString unchanged;
        // Fifteen equal faces weight the steps: sell 3, buy 2, editSale 2, payment changes 1 plus
        // a 30% share of each party's payment face, and 1 each for the other actions.
        switch (dice_.below(15)) {
        case 0:
        case 1: done = buy(); break;
        case 2:
        case 3:
        case 4: done = sell(); break;
        case 5:
        case 6: done = editSale(); break;
        case 7: done = voidSale(); break;
        case 8: done = editPurchase(); break;
        case 9: done = voidPurchase(); break;
        case 10: done = dice_.chance(70) ? payCustomer() : changePayment(); break;
        case 11: done = dice_.chance(70) ? paySupplier() : changePayment(); break;
        case 12: done = adjustStock(); break;
        // saveUnchanged runs its own stricter checks and reports through `done` whether the save
        // went through.
        case 13: unchanged = saveUnchanged(done); break;
        default: done = changePayment(); break;
        }
        if (!unchanged.isEmpty())
            return unchanged;
        // Here "refused" also covers a step that found no row to act on: that must write nothing
        // either.
        if (!done && snapshot(kAllTables) != before)
            return QStringLiteral("a refused step changed the database");
        const double moved = done ? money() - moneyBefore : 0.0;
        // The expected change is exact within near(), or only an upper bound for edits. For
        // example, moneyIn_ 20 with moneyAtMost_ set accepts any move up to 20.000001, including a
        // fall. Buys, purchase edits and voids, supplier payments and stock changes leave moneyIn_
        // at 0, so they must not move money() at all.
        if (done && (moneyAtMost_ ? moved > moneyIn_ + 1e-6 : !near(moved, moneyIn_)))
            return QStringLiteral("the money taken moved by %1, the step brought %2%3")
                .arg(num(moved), moneyAtMost_ ? QStringLiteral("at most ") : QString(), num(moneyIn_));
        for (const QString& failure :
             {checkStock(), checkSales(), checkBalances(), done ? checkQueue(before, queuedBefore) : QString()}) {
            if (!failure.isEmpty())
                return failure;
        }
        return {};
    }

    // The money the books hold as taken: the live customer payments and what
    // the live sales without a customer were paid.
    static double money()
    {
        // A customer sale's amount_paid is left out and only walk-in sales' paid figures are
        // added, so a customer's money is counted once, through the customer_payments rows.
        return ShopFixture::rows("SELECT (SELECT COALESCE(SUM(amount), 0) FROM customer_payments WHERE is_deleted=0) "
                                 "+ (SELECT COALESCE(SUM(amount_paid), 0) FROM sales WHERE is_deleted=0 "
                                 "   AND customer_id IS NULL) AS money")[0]
            .real("money");
    }

    void note(const QString& text, bool done, const std::optional<QString>& error = std::nullopt)
    {
        // Each attempted action adds one line; a refusal carries its error text, or nothing when
        // none is given.
        log_.append(text + (done ? QStringLiteral(" -> ok") : QStringLiteral(" -> refused: ") + error.value_or("")));
    }

    double amountFor(double total)
    {
        // The hostile draw comes first. Otherwise zero and the full total take a quarter each, and
        // a percentage of the total rounded to cents takes half. For example, total 37.40 at 35%
        // gives round(1309)/100 = 13.09.
        if (dice_.chance(10))
            return dice_.hostile();
        switch (dice_.below(4)) {
        case 0: return 0;
        case 1: return total;
        default: return std::round(total * dice_.below(101)) / 100;
        }
    }

    QList<PurchaseLineItem> purchaseLines()
    {
        QList<PurchaseLineItem> lines;
        const int count = 1 + dice_.below(2);
        for (int i = 0; i < count; ++i) {
            const Unit& unit = dice_.pick(units_);
            // Gram lines buy 1,000 to 20,000 grams at 0.01 each, that is 10 to 200 per line. Other
            // units buy 1 to 30 at a figure up to 40 a box or 5 a base unit.
            double qty = unit.factor < 1 ? 1000 * (1 + dice_.below(20)) : 1 + dice_.below(30);
            double cost = unit.factor < 1 ? 0.01 : dice_.figure(unit.factor > 1 ? 40 : 5);
            // In 5% of lines either the quantity or the cost is replaced by a hostile value; the
            // conditional expression picks which variable is assigned.
            if (dice_.chance(5))
                (dice_.chance(50) ? qty : cost) = dice_.hostile();
            lines.append(shop_.purchaseLine(unit.product, unit.id, qty, cost));
        }
        return lines;
    }

    // For the replay log only: quantities print at full precision so that a hostile value shows as
    // it was sent.
    static QString describe(const QList<PurchaseLineItem>& lines)
    {
        QStringList parts;
        for (const PurchaseLineItem& line : lines)
            parts.append(QStringLiteral("%1 %2 at %3").arg(num(line.qty), line.unitName, num(line.costPerUnit)));
        return parts.join(", ");
    }

    static QString describe(const QList<SaleLineItem>& lines)
    {
        QStringList parts;
        for (const SaleLineItem& line : lines)
            parts.append(QStringLiteral("%1 %2 of %3 at %4")
                             .arg(num(line.qty), line.unitName, line.batchId.left(8), num(line.sellingPrice)));
        return parts.join(", ");
    }

    // A hostile quantity or cost can make this sum NaN, infinite or negative, and amountFor may
    // pass that total on as the amount paid.
    static double total(const QList<PurchaseLineItem>& lines)
    {
        double sum = 0;
        for (const PurchaseLineItem& line : lines)
            sum += line.lineTotal();
        return sum;
    }

    static double total(const QList<SaleLineItem>& lines)
    {
        double sum = 0;
        for (const SaleLineItem& line : lines)
            sum += line.lineTotal();
        return sum;
    }

    // moneyIn_ stays 0 because purchases and supplier payments are not part of money(). The
    // supplier is drawn after the lines and the amount after the supplier, which is the order a
    // replay depends on.
    bool buy()
    {
        const QList<PurchaseLineItem> lines = purchaseLines();
        const QString supplier = dice_.pick(suppliers_);
        const double paid = amountFor(total(lines));
        const Result<QString> result =
            PurchaseRepository::instance().createPurchase(kBusiness, lines, std::nullopt, supplier, paid);
        note(QStringLiteral("buy from %1: %2, paid %3").arg(supplier, describe(lines), num(paid)), bool(result),
             result.errorText());
        return bool(result);
    }

    // A cart of one to three lines on batches with stock (now and then two
    // lines on one batch, or more than it holds), `held` counting as stock.
    QList<SaleLineItem> cart(const BatchQuantities& held = {})
    {
        // All live batches are listed, including empty ones. An empty batch gives left 0, so its
        // line asks for more than the batch holds.
        const Rows batches = ShopFixture::rows(
            "SELECT id, product_id, current_qty_base_unit AS stock FROM batches WHERE is_deleted=0 ORDER BY rowid");
        QList<SaleLineItem> lines;
        if (batches.isEmpty())
            return lines;
        // What earlier lines of this cart already claim from each batch, in base units, so that a
        // second line on the same batch sees less left.
        BatchQuantities taken;
        const int count = 1 + dice_.below(3);
        for (int i = 0; i < count; ++i) {
            const Row& batch = dice_.pick(batches);
            // Only the units of the batch's own product can sell from it. Each product has two
            // units, so the list is never empty.
            QList<Unit> fitting;
            for (const Unit& unit : units_) {
                if (unit.product == batch.text("product_id"))
                    fitting.append(unit);
            }
            const Unit& unit = dice_.pick(fitting);
            const QString id = batch.text("id");
            const double left = batch.real("stock") + held.value(id) - taken.value(id);
            // This sells 0 to 59% of what is left, counted in the chosen unit and floored. For
            // example, 120 pieces left sold in boxes of 12 at 45% gives floor(10*45/100) = 4
            // boxes.
            double qty = std::floor(left / unit.factor * dice_.below(60) / 100);
            // In 5% of lines the quantity is one more than fits, so with 120 pieces left in boxes
            // that is 11 boxes, which cannot come out of the batch.
            if (dice_.chance(5))
                qty = std::floor(left / unit.factor) + 1;
            // A draw that floored to zero still sells one unit, so a near-empty batch also gets
            // lines beyond its stock.
            qty = std::max(qty, 1.0);
            double price = unit.factor < 1 ? 0.01 : dice_.figure(unit.factor > 1 ? 60 : 6);
            if (dice_.chance(5))
                (dice_.chance(50) ? qty : price) = dice_.hostile();
            // The claim is kept in base units, so 4 boxes add 48 pieces to taken for the batch.
            taken[id] += qty * unit.factor;
            lines.append(shop_.saleLine(id, unit.id, qty, price));
        }
        return lines;
    }

    std::optional<QString> customer()
    {
        // A quarter of the choices are walk-in sales with no customer.
        if (dice_.chance(25))
            return std::nullopt;
        return dice_.pick(customers_);
    }

    bool sell()
    {
        const QList<SaleLineItem> lines = cart();
        if (lines.isEmpty())
            return false;
        const std::optional<QString> to = customer();
        const double paid = amountFor(total(lines));
        double credit = 0;
        // The credit is never more than what is paid (a NaN or infinite amount counts as 0) nor
        // more than the customer has available. For example, paying 20 with 35 available uses 20.
        if (to && dice_.chance(60))
            credit = std::min(std::isfinite(paid) ? std::max(paid, 0.0) : 0.0, computeCustomerCredit(*to));
        // In 5% of sales a hostile credit replaces it, walk-ins included.
        if (dice_.chance(5))
            credit = dice_.hostile();
        const Result<QString> result = SaleRepository::instance().createSale(kBusiness, to, lines, "Cash", std::nullopt,
                                                                             paid, shop_.userId(), credit);
        // The paid figure the sale is expected to store lies between 0 and its total.
        const double stored = std::clamp(paid, 0.0, total(lines));
        const double cash = to ? std::max(0.0, stored - credit) : stored;
        // For a customer sale, cash of a thousandth or less counts as none. For example, total 50,
        // paid 60 and credit 20 to a customer gives 50 stored and 30 expected in money(), while
        // the same paid by a walk-in gives 50.
        moneyIn_ = !to || cash > 0.001 ? cash : 0.0;
        note(QStringLiteral("sell to %1: %2, paid %3, credit %4")
                 .arg(to.value_or("walk-in"), describe(lines), num(paid), num(credit)),
             bool(result), result.errorText());
        return bool(result);
    }

    std::optional<Row> liveRow(const QString& table)
    {
        // Rows come in rowid order so that the same seed picks the same row on replay.
        const Rows rows = ShopFixture::rows(QStringLiteral("SELECT * FROM ") + table
                                            + QStringLiteral(" WHERE is_deleted=0 ORDER BY rowid"));
        if (rows.isEmpty())
            return std::nullopt;
        return dice_.pick(rows);
    }

    bool editSale()
    {
        const std::optional<Row> sale = liveRow("sales");
        if (!sale)
            return false;
        const QString id = sale->text("id");
        // The sale's own quantities count as stock here, because the edit gives them back before
        // it takes the new cart.
        const QList<SaleLineItem> lines = cart(heldQuantities(id));
        if (lines.isEmpty())
            return false;
        // Half the edits keep the sale's customer. A walk-in sale's empty customer text becomes no
        // customer on the next line.
        const std::optional<QString> to =
            dice_.chance(50) ? std::optional<QString>(sale->text("customer_id")) : customer();
        const std::optional<QString> keptOrNone = to && to->isEmpty() ? std::nullopt : to;
        // The conditions are drawn in order. 20% pay up to 20 beyond the new total, 30% of the
        // rest re-enter what the sale was paid plus its overpayment credit, and the rest come from
        // amountFor.
        const double paid = dice_.chance(20) ? total(lines) + dice_.figure(20)
            : dice_.chance(30)               ? sale->real("amount_paid") + overpaid(id)
                                             : amountFor(total(lines));
        // An edit books as new money at most what the amount claims beyond
        // what the sale had been paid.
        moneyIn_ = std::max(0.0, paid - sale->real("amount_paid") - overpaid(id));
        moneyAtMost_ = true;
        const Result<QString> result =
            SaleRepository::instance().editSale(kBusiness, keptOrNone, lines, std::nullopt, id, paid);
        note(QStringLiteral("edit sale %1 to %2: %3, paid %4")
                 .arg(id.left(8), keptOrNone.value_or("walk-in"), describe(lines), num(paid)),
             bool(result), result.errorText());
        return bool(result);
    }

    static double overpaid(const QString& saleId)
    {
        // Only live rows of the overpayment method that are tied to this sale count.
        return ShopFixture::rows("SELECT COALESCE(SUM(amount), 0) AS over FROM customer_payments WHERE sale_id=? "
                                 "AND is_deleted=0 AND payment_method='Credit (Overpayment)'",
                                 {saleId})[0]
            .real("over");
    }

    bool voidSale()
    {
        const std::optional<Row> sale = liveRow("sales");
        if (!sale)
            return false;
        // Tells checkQueue that lines, batches and other rows retired together with the document
        // need no queue entry of their own.
        voiding_ = true;
        // A customer's payments stay; a walk-in sale's takings go with it.
        moneyIn_ = sale->isNull("customer_id") ? -sale->real("amount_paid") : 0.0;
        const Result<QString> result = SaleRepository::instance().voidSale(sale->text("id"));
        note(QStringLiteral("void sale %1").arg(sale->text("id").left(8)), bool(result), result.errorText());
        return bool(result);
    }

    bool editPurchase()
    {
        const std::optional<Row> purchase = liveRow("purchases");
        if (!purchase)
            return false;
        const QString id = purchase->text("id");
        const QList<PurchaseLineItem> lines = purchaseLines();
        // Half the edits move the purchase to a randomly drawn supplier, which may be the same
        // one.
        const QString supplier = dice_.chance(50) ? purchase->text("supplier_id") : dice_.pick(suppliers_);
        const double paid = amountFor(total(lines));
        const Result<QString> result =
            PurchaseRepository::instance().editPurchase(kBusiness, lines, id, std::nullopt, supplier, paid);
        note(
            QStringLiteral("edit purchase %1 to %2: %3, paid %4").arg(id.left(8), supplier, describe(lines), num(paid)),
            bool(result), result.errorText());
        return bool(result);
    }

    bool voidPurchase()
    {
        const std::optional<Row> purchase = liveRow("purchases");
        if (!purchase)
            return false;
        voiding_ = true;
        const Result<QString> result = PurchaseRepository::instance().voidPurchase(purchase->text("id"));
        note(QStringLiteral("void purchase %1").arg(purchase->text("id").left(8)), bool(result), result.errorText());
        return bool(result);
    }

    // One text in ten is a hostile one for the form to parse.
    QString amountText() { return dice_.chance(10) ? dice_.hostileText() : toFixed(dice_.figure(150), 2); }

    // A payment form's save: none written (false) when it refuses.
    template <typename Record>
    bool record(const QString& what, Record&& save)
    {
        // A save that throws counts as a refusal and is logged with the exception text. The
        // caller's snapshot comparison then still requires that it wrote nothing.
        try {
            const auto saved = save();
            note(what, bool(saved), saved.errorText());
            return bool(saved);
        } catch (const std::exception& error) {
            note(what, false, QString::fromUtf8(error.what()));
            return false;
        }
    }

    bool payCustomer()
    {
        const QString id = dice_.pick(customers_);
        const QString amount = amountText();
        // The expected move is the parsed amount, so "12.50" expects 12.5. Text that does not
        // parse expects 0, which matters only if the payment is accepted.
        moneyIn_ = tryParseDecimal(amount).value_or(0);
        return record(QStringLiteral("customer %1 pays %2").arg(id, amount),
                      [&] { return customers::recordPayment(ShopFixture::row("customers", id), amount, "Cash", {}); });
    }

    bool paySupplier()
    {
        const QString id = dice_.pick(suppliers_);
        std::optional<QString> purchase;
        // The pick of an open purchase is drawn before the amount text, and only when the supplier
        // has open purchases.
        const Rows open = suppliers::loadOpenPurchases(id);
        if (!open.isEmpty() && dice_.chance(60))
            purchase = dice_.pick(open).text("id");
        const QString amount = amountText();
        return record(
            QStringLiteral("pay supplier %1 %2 against %3").arg(id, amount, purchase.value_or("none").left(8)),
            [&] { return suppliers::recordPayment(ShopFixture::row("suppliers", id), purchase, amount, "Cash", {}); });
    }

    // A payment corrected or deleted on the payments screen.
    bool changePayment()
    {
        // The party kind is drawn first, then a live payment of that kind. A step with no such
        // payment writes nothing and counts as refused.
        const bool customer = dice_.chance(50);
        const payments::PartyKind kind = customer ? payments::PartyKind::customer : payments::PartyKind::supplier;
        const std::optional<Row> payment = liveRow(customer ? "customer_payments" : "supplier_payments");
        if (!payment)
            return false;
        // The party is looked up from the payment's own customer or supplier id.
        const Row party = ShopFixture::row(customer ? "customers" : "suppliers",
                                           payment->text(customer ? "customer_id" : "supplier_id"));
        const UserSession admin = Sequence::admin();
        const double old = payment->real("amount");
        const QString what = QStringLiteral("%1 payment %2 of %3 ")
                                 .arg(customer ? "customer" : "supplier", payment->text("id").left(8), num(old));
        if (dice_.chance(40)) {
            // Deleting a customer payment takes its whole amount out of money(); supplier payments
            // are outside money().
            moneyIn_ = customer ? -old : 0.0;
            const payments::PaymentResult result = payments::deletePayment(kind, party, *payment, admin);
            note(what + QStringLiteral("deleted"), bool(result), result.errorText());
            return bool(result);
        }
        const QString amount = amountText();
        // An accepted edit moves money() by the new figure less the old. If the text does not
        // parse, the whole old amount is expected to go.
        moneyIn_ = customer ? tryParseDecimal(amount).value_or(0) - old : 0.0;
        // Half the edits keep any part beyond what is owed on account, and the other half ask for
        // it to be refused.
        const bool onAccount = dice_.chance(50);
        const payments::PaymentResult result =
            payments::editPayment(kind, party, *payment, {amount, QStringLiteral("Cash"), {}}, admin,
                                  onAccount ? shared::Excess::onAccount : shared::Excess::refuse);
        note(what + QStringLiteral("edited to ") + amount + (onAccount ? " (extra on account)" : ""), bool(result),
             result.errorText());
        return bool(result);
    }

    // A write-off or a count of a batch with stock, as the stock screen makes
    // them.
    bool adjustStock()
    {
        // Only batches that still hold stock can be written off or counted.
        const Rows batches =
            ShopFixture::rows("SELECT * FROM batches WHERE is_deleted=0 AND current_qty_base_unit > 0 ORDER BY rowid");
        if (batches.isEmpty())
            return false;
        const Row batch = dice_.pick(batches);
        const double stock = batch.real("current_qty_base_unit");
        const bool writeOff = dice_.chance(50);
        // A write-off takes 0 to 49% of the stock floored, at least 1; for example, 40 at 30%
        // gives 12. A correction uses a figure from half to one and a half times the stock, plus
        // one; for example, 40 at 75% gives 31.
        const double quantity = writeOff ? std::max(1.0, std::floor(stock * dice_.below(50) / 100))
                                         : std::floor(stock * (50 + dice_.below(100)) / 100) + 1;
        // In 5% of adjustments the field holds a hostile text instead of the figure.
        const QString text = dice_.chance(5) ? dice_.hostileText() : num(quantity);
        const Result<stock::StockChange> result = stock::adjustStock(
            batch, kBusiness, writeOff ? stock::AdjustmentType::writeOff : stock::AdjustmentType::correction, text,
            QStringLiteral("Count"), admin());
        // The change is taken from the result's before and after levels, so a write-off of 12 from
        // 40 adds 12, and a count that raises the stock adds a negative amount.
        if (result)
            adjusted_[batch.text("id")] += result.value().before - result.value().after;
        // The first arg fills %1 alone, and the second call fills %2 and %3.
        note(QStringLiteral("%1 batch %2 %3").arg(writeOff ? "write off" : "count").arg(batch.text("id").left(8), text),
             bool(result), result.errorText());
        return bool(result);
    }

    // What a save of an unchanged document must leave as it was: the stock
    // of each purchase's products, every payment, what each sale and purchase
    // says and the suppliers' stored balances (every balance follows).
    static QString ledgerFigures()
    {
        QStringList parts;
        // An untouched purchase saved again writes its batches anew: the
        // stock of each purchase's product is what counts. A sale saved again
        // gives its stock back and takes it again, which may leave binary
        // noise far below a thousandth of a unit.
        for (const Row& row : ShopFixture::rows("SELECT purchase_id, product_id, SUM(current_qty_base_unit) AS q "
                                                "FROM batches WHERE is_deleted=0 GROUP BY purchase_id, product_id "
                                                "ORDER BY purchase_id, product_id"))
            parts.append(row.text("purchase_id") + row.text("product_id") + "="
                         + QString::number(row.real("q"), 'f', 9));
        // Deleted payments are listed too, so a payment retired or revived by the save shows as
        // changed.
        for (const QString& table : {QStringLiteral("customer_payments"), QStringLiteral("supplier_payments")}) {
            for (const Row& row : ShopFixture::rows(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table))) {
                parts.append(row.text("id") + "=" + num(row.real("amount")) + row.text("is_deleted")
                             + row.text("customer_id") + row.text("supplier_id") + row.text("sale_id")
                             + row.text("purchase_id"));
            }
        }
        // Sales and purchases are listed with their retired flag, so a save that retires a
        // document is caught.
        for (const QString& table : {QStringLiteral("sales"), QStringLiteral("purchases")}) {
            for (const Row& row : ShopFixture::rows(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table)))
                parts.append(row.text("id") + "=" + num(row.real("total_amount")) + "/" + num(row.real("amount_paid"))
                             + row.text("is_deleted"));
        }
        for (const Row& row : ShopFixture::rows("SELECT id, balance_owed FROM suppliers ORDER BY id"))
            parts.append(row.text("id") + "=" + num(row.real("balance_owed")));
        // The parts are joined with spaces and split again on spaces to find the first one that
        // changed.
        return parts.join(QLatin1Char(' '));
    }

    // Opens a live sale or purchase as its edit screen loads it and saves it
    // as it is: that never fails and moves nothing. Empty when it held.
    QString saveUnchanged(bool& done)
    {
        const bool sale = dice_.chance(50);
        const std::optional<Row> record = liveRow(sale ? "sales" : "purchases");
        // With nothing live to save, done stays false and the step is held to the refused-step
        // check.
        if (!record)
            return {};
        const QString id = record->text("id");
        const QString before = ledgerFigures();
        const qint64 queuedBefore = ShopFixture::count("SELECT COALESCE(MAX(id), 0) FROM sync_queue");
        std::optional<QString> error;
        if (sale) {
            QList<SaleLineItem> lines;
            // The cart is rebuilt from the live lines in rowid order, with the stored unit,
            // quantity and price of each.
            for (const Row& line :
                 ShopFixture::rows("SELECT * FROM sale_items WHERE sale_id=? AND is_deleted=0 ORDER BY rowid", {id}))
                lines.append(shop_.saleLine(line.text("batch_id"), line.text("product_unit_id"), line.real("qty_sold"),
                                            line.real("selling_price_per_unit")));
            const std::optional<QString> customer =
                record->isNull("customer_id") ? std::nullopt : std::optional<QString>(record->text("customer_id"));
            // The edit opens with all that was paid for the sale: its amount
            // paid and the overpayment credit it took beyond its total.
            const double overpaid =
                ShopFixture::rows("SELECT COALESCE(SUM(amount), 0) AS held FROM customer_payments WHERE sale_id=? "
                                  "AND is_deleted=0 AND payment_method='Credit (Overpayment)'",
                                  {id})[0]
                    .real("held");
            // and the credit it used, what its point-of-sale row does not hold.
            const Rows pos = ShopFixture::rows("SELECT amount FROM customer_payments WHERE sale_id=? AND is_deleted=0 "
                                               "AND payment_method<>'Credit (Overpayment)' ORDER BY rowid LIMIT 1",
                                               {id});
            // The credit is what the sale's amount_paid holds beyond its first non-overpayment
            // payment row. For example, paid 40 with a 25 row gives 15, and with no row the whole
            // 40 was credit. Walk-in sales use none.
            const double credit =
                customer ? std::max(0.0, record->real("amount_paid") - (pos.isEmpty() ? 0.0 : pos[0].real("amount")))
                         : 0.0;
            const Result<QString> saved =
                SaleRepository::instance().editSale(kBusiness, customer, lines, record->value("reference_no").toString(),
                                                    id, record->real("amount_paid") + overpaid, credit);
            if (!saved)
                error = saved.errorText();
        } else {
            QList<PurchaseLineItem> lines;
            for (const Row& line : ShopFixture::rows(
                     "SELECT * FROM purchase_items WHERE purchase_id=? AND is_deleted=0 ORDER BY rowid", {id}))
                lines.append(shop_.purchaseLine(line.text("product_id"), line.text("product_unit_id"),
                                                line.real("qty_purchased"), line.real("cost_per_unit")));
            const Result<QString> saved =
                PurchaseRepository::instance().editPurchase(kBusiness, lines, id, QStringLiteral("saved again"),
                                                            record->text("supplier_id"), record->real("amount_paid"));
            if (!saved)
                error = saved.errorText();
        }
        note(QStringLiteral("save %1 %2 unchanged").arg(sale ? "sale" : "purchase", id.left(8)), !error, error);
        // done is set for step(), so its general checks run on the books after this save.
        done = !error;
        if (error)
            return QStringLiteral("an unchanged save was refused: ") + *error;
        // A sale saved as it stands writes nothing at all.
        if (sale && ShopFixture::count("SELECT COALESCE(MAX(id), 0) FROM sync_queue") != queuedBefore)
            return QStringLiteral("an unchanged sale save queued rows");
        if (const QString after = ledgerFigures(); after != before) {
            // The texts are compared part by part to report the first one that differs. For
            // example, "a=1 b=2" against "a=1 b=5" reports b=2 becoming b=5. A part beyond the end
            // of either list shows as "nothing".
            const QStringList was = before.split(QLatin1Char(' '));
            const QStringList is = after.split(QLatin1Char(' '));
            qsizetype i = 0;
            while (i < was.size() && i < is.size() && was[i] == is[i])
                ++i;
            return QStringLiteral("an unchanged save moved the books: %1 became %2")
                .arg(was.value(i, QStringLiteral("nothing")), is.value(i, QStringLiteral("nothing")));
        }
        return {};
    }

    static UserSession admin()
    {
        // The admin session passed to payment edits and stock adjustments.
        UserSession session;
        session.id = QStringLiteral("u1");
        session.role = QStringLiteral("Admin");
        session.businessId = kBusiness;
        return session;
    }

    // ---- checks -------------------------------------------------------------

    // Every batch holds what it received less the live lines of live sales on
    // it and what the stock screen took off or added, never below 0; no such
    // line sits on a retired batch.
    QString checkStock() const
    {
        // One row per batch, retired ones included. It gives the received and current base
        // quantities, the base quantity sold on live lines of live sales, and the count of those
        // lines.
        const Rows batches = ShopFixture::rows(
            "SELECT b.id, b.is_deleted, b.initial_qty_base_unit AS initial, b.current_qty_base_unit AS current, "
            "  COALESCE((SELECT SUM(si.qty_sold_base_unit) FROM sale_items si JOIN sales s ON s.id = si.sale_id "
            "            WHERE si.batch_id = b.id AND si.is_deleted = 0 AND s.is_deleted = 0), 0) AS sold, "
            "  (SELECT COUNT(*) FROM sale_items si JOIN sales s ON s.id = si.sale_id "
            "   WHERE si.batch_id = b.id AND si.is_deleted = 0 AND s.is_deleted = 0) AS lines "
            "FROM batches b");
        for (const Row& batch : batches) {
            const QString id = batch.text("id").left(8);
            const double adjusted = adjusted_.value(batch.text("id"));
            // For example, received 100, sold 30 and written off 5 must leave 65. The rule holds
            // for retired batches too, with their stock as it stands.
            if (!near(batch.real("current"), batch.real("initial") - batch.real("sold") - adjusted))
                return QStringLiteral("batch %1 holds %2, received %3 less %4 sold and %5 adjusted")
                    .arg(id, num(batch.real("current")), num(batch.real("initial")), num(batch.real("sold")),
                         num(adjusted));
            // The small tolerance lets binary noise just under zero pass.
            if (batch.real("current") < -1e-9)
                return QStringLiteral("batch %1 below 0").arg(id);
            if (batch.integer("is_deleted") == 1 && batch.integer("lines") > 0)
                return QStringLiteral("batch %1 is retired but a live sale line uses it").arg(id);
        }
        return {};
    }

    // Each live sale's total is its live lines'; what it stores as paid lies
    // within 0 … its total. A payment recorded for a live sale or purchase
    // belongs to its customer or supplier.
    static QString checkSales()
    {
        // Walk-in sales are left out through the NOT NULL, so only a payment tied to a customer
        // sale under another customer's id counts, and likewise a payment tied to a purchase under
        // another supplier's id.
        const qint64 strays = ShopFixture::count(
            "SELECT (SELECT COUNT(*) FROM customer_payments cp JOIN sales s ON s.id = cp.sale_id "
            "        WHERE cp.is_deleted = 0 AND s.is_deleted = 0 AND s.customer_id IS NOT NULL "
            "          AND s.customer_id <> cp.customer_id) "
            "     + (SELECT COUNT(*) FROM supplier_payments sp JOIN purchases p ON p.id = sp.purchase_id "
            "        WHERE sp.is_deleted = 0 AND p.is_deleted = 0 AND p.supplier_id <> sp.supplier_id)");
        if (strays > 0)
            return QStringLiteral("%1 payments sit with another party than their sale's or purchase's").arg(strays);
        const qint64 beyond = ShopFixture::documentsPaidBeyond();
        if (beyond > 0)
            return QStringLiteral("%1 sales or purchases hold payments beyond what they say was paid").arg(beyond);
        // The credit a customer's sales used is money the customer has on
        // account: no sale says it was paid by credit that is gone.
        const Rows credit = ShopFixture::rows(
            "SELECT c.id, "
            "  (SELECT COALESCE(SUM(s.amount_paid - COALESCE((SELECT SUM(cp.amount) FROM customer_payments cp "
            "     WHERE cp.sale_id = s.id AND cp.is_deleted = 0 AND cp.payment_method <> 'Credit (Overpayment)'), 0)), "
            "0) "
            "   FROM sales s WHERE s.customer_id = c.id AND s.is_deleted = 0) AS used, "
            "  (SELECT COALESCE(SUM(cp.amount), 0) FROM customer_payments cp WHERE cp.customer_id = c.id "
            "   AND cp.is_deleted = 0 AND NOT (cp.payment_method <> 'Credit (Overpayment)' AND EXISTS "
            "   (SELECT 1 FROM sales s WHERE s.id = cp.sale_id AND s.is_deleted = 0))) AS on_account "
            "FROM customers c");
        for (const Row& row : credit) {
            // The thousandth absorbs rounding of figures stored to cents.
            if (row.real("used") > row.real("on_account") + 0.001)
                return QStringLiteral("customer %1's sales used %2 of credit, but only %3 is on account")
                    .arg(row.text("id"), num(row.real("used")), num(row.real("on_account")));
        }
        // A sale's line total is the sum of quantity times price over its live lines.
        const Rows sales =
            ShopFixture::rows("SELECT s.id, s.total_amount, s.amount_paid, "
                              "  COALESCE((SELECT SUM(qty_sold * selling_price_per_unit) FROM sale_items "
                              "            WHERE sale_id = s.id AND is_deleted = 0), 0) AS lines "
                              "FROM sales s WHERE s.is_deleted = 0");
        for (const Row& sale : sales) {
            if (!near(sale.real("total_amount"), sale.real("lines")))
                return QStringLiteral("sale %1 totals %2, its lines %3")
                    .arg(sale.text("id").left(8), num(sale.real("total_amount")), num(sale.real("lines")));
            // A negative paid fails at any size, while paid above the total is allowed a
            // millionth.
            if (sale.real("amount_paid") < 0 || sale.real("amount_paid") > sale.real("total_amount") + 1e-6)
                return QStringLiteral("sale %1 paid %2 of %3")
                    .arg(sale.text("id").left(8), num(sale.real("amount_paid")), num(sale.real("total_amount")));
        }
        return {};
    }

    // Every figure a screen shows of what a party owes is the balance rule's.
    QString checkBalances() const
    {
        double owedByCustomers = 0;
        // Each row carries the balance and credit that the list screen shows for that customer.
        for (const Row& row : loadCustomersWithBalances(kBusiness)) {
            const QString id = row.text("id");
            const CustomerBalanceInfo info = computeCustomerBalanceInfo(id);
            owedByCustomers += info.balance;
            const customers::CustomerHistory history = customers::loadHistory(id);
            // A fresh counter model with the customer picked shows the credit and detail line that
            // the cashier would see.
            NewSaleModel sale;
            sale.pickCustomer(row);
            QString expected;
            // An amount owed wins over credit; with neither, the detail line is expected to be
            // empty.
            if (info.balance > 0)
                expected = QStringLiteral("Owes: ") + formatMoney(info.balance);
            else if (info.credit > 0)
                expected = QStringLiteral("Credit: ") + formatMoney(info.credit) + QStringLiteral(" available");
            // The list row, the history, the payment prefill as two-decimal text, and the
            // counter's credit and detail line must all match computeCustomerBalanceInfo.
            if (!near(row.real("computed_balance"), info.balance) || !near(row.real("computed_credit"), info.credit)
                || !near(history.balance, info.balance) || !near(history.credit, info.credit)
                || customers::balancePrefill(id) != toFixed(info.balance, 2)
                || !near(sale.customerCredit(), info.credit) || sale.customerDetail() != expected)
                return QStringLiteral("customer %1: the screens disagree with owed %2, credit %3")
                    .arg(id, num(info.balance), num(info.credit));
        }
        for (const Row& row : purchases::loadSupplierChoices(kBusiness)) {
            const QString id = row.text("id");
            const double owed = computeSupplierBalance(id);
            const std::optional<QString> weOwe = purchases::weOweText(row);
            // "We owe" text is expected only when the supplier is owed more than zero.
            const std::optional<QString> expected =
                owed > 0 ? std::optional<QString>(QStringLiteral("We owe: ") + formatMoney(owed)) : std::nullopt;
            if (!near(supplierBalance(row), owed) || !near(suppliers::loadHistory(id).balance, owed)
                || suppliers::balancePrefill(id) != toFixed(owed, 2) || weOwe != expected)
                return QStringLiteral("supplier %1: the screens disagree with owed %2").arg(id, num(owed));
            // The balance stored on the supplier row must match the computed one, so a step that
            // forgets to update it shows up here.
            if (!near(ShopFixture::balanceOwed(id), owed))
                return QStringLiteral("supplier %1 stores %2 owed, the balance rule says %3")
                    .arg(id, num(ShopFixture::balanceOwed(id)), num(owed));
        }
        const double walkIns =
            ShopFixture::rows("SELECT COALESCE(SUM(MAX(total_amount - amount_paid, 0)), 0) AS unpaid FROM sales "
                              "WHERE is_deleted=0 AND customer_id IS NULL")[0]
                .real("unpaid");
        const BusinessStats stats = computeBusinessStats(kBusiness);
        // For example, customer balances of 40 and walk-ins owing 15 must show 55 as owed to the
        // business.
        if (!near(stats.receivables, owedByCustomers + walkIns))
            return QStringLiteral("Customers Owe shows %1, the customers owe %2 and walk-ins %3")
                .arg(num(stats.receivables), num(owedByCustomers), num(walkIns));
        return {};
    }

    // Each row the step wrote is queued in it, as written: an "INSERT" for a
    // new row, an "UPDATE" for a changed one, and a retired one as a
    // "DELETE" or an "UPDATE" that retires it. Left out: a batch's stock
    // (the server counts it from the lines) and the lines and batches a void
    // retires along with its sale or purchase.
    QString checkQueue(const Snapshot& before, qint64 queuedBefore) const
    {
        // Dropping the first N entries, where N counts ids up to the mark, relies on
        // ShopFixture::queue() listing rows in ascending id order.
        QList<QueuedRow> queued = ShopFixture::queue();
        queued.erase(
            queued.begin(),
            queued.begin()
                + qsizetype(ShopFixture::count("SELECT COUNT(*) FROM sync_queue WHERE id <= ?", {queuedBefore})));
        if (const QString mismatch = ShopFixture::queueMismatch(queued); !mismatch.isEmpty())
            return QStringLiteral("queued row differs: ") + mismatch;
        // Only the ledger tables are compared here; changes to customers and suppliers are not
        // looked for in the queue.
        const Snapshot after = snapshot(kLedgerTables);
        for (const QString& table : kLedgerTables) {
            const QHash<QString, QJsonObject> rows = after.value(table);
            const QHash<QString, QJsonObject> earlier = before.value(table);
            for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
                const bool added = !earlier.contains(it.key());
                const QJsonObject old = earlier.value(it.key());
                if (!added && old == it.value())
                    continue;
                // Only a change from live to retired counts as retiring; any other change to the
                // flag is checked as a plain UPDATE.
                const bool retired =
                    !added && old.value("is_deleted").toInt() == 0 && it.value().value("is_deleted").toInt() == 1;
                if (table == QLatin1String("batches") && !retired && !added)
                    continue; // stock moved
                // During a void, every retired row outside sales and purchases is passed over,
                // payments included.
                if (retired && voiding_ && table != QLatin1String("sales") && table != QLatin1String("purchases"))
                    continue;
                const QString wanted = added ? QStringLiteral("INSERT") : QStringLiteral("UPDATE");
                // A retired row may be queued as a DELETE or as any entry whose payload carries
                // the retired flag. Other changed rows need an entry with exactly the wanted
                // operation.
                const auto match = std::find_if(queued.cbegin(), queued.cend(), [&](const QueuedRow& row) {
                    if (row.table != table || row.recordId != it.key())
                        return false;
                    if (retired)
                        return row.operation == QLatin1String("DELETE") || row.payload.integer("is_deleted") == 1;
                    return row.operation == wanted;
                });
                if (match == queued.cend())
                    return QStringLiteral("%1 %2 was %3 but not queued so")
                        .arg(table, it.key().left(8), retired ? QStringLiteral("retired") : wanted);
            }
        }
        return {};
    }

    // The statements and payment requests total what the balance rule says.
    QString checkDocuments()
    {
        // Each statement is sent and waited for, with the party id as both name arguments, so the
        // subject shown below ends in the id.
        for (const QString& id : customers_)
            waitTask(StatementService::instance().sendCustomerStatement("Shop", id, id));
        for (const QString& id : suppliers_)
            waitTask(StatementService::instance().sendSupplierStatement("Shop", id, id));
        // The offers are what the environment's share service received from the statements.
        const auto& offers = env_->share().offers();
        for (const QString& id : customers_ + suppliers_) {
            const bool customer = customers_.contains(id);
            const double owed = customer ? computeCustomerBalance(id) : computeSupplierBalance(id);
            const QString subject =
                (customer ? QStringLiteral("Account Statement \u2014 ") : QStringLiteral("Payment Request \u2014 "))
                + id;
            const auto offer =
                std::find_if(offers.cbegin(), offers.cend(), [&](const auto& made) { return made.subject == subject; });
            // A missing document fails only for a party owing more than a thousandth that still
            // has a document unpaid by more than a cent.
            if (offer == offers.cend()) {
                if (owed > 0.001
                    && ShopFixture::count(customer ? "SELECT COUNT(*) FROM sales WHERE customer_id=? AND "
                                                     "is_deleted=0 AND total_amount - amount_paid > 0.01"
                                                   : "SELECT COUNT(*) FROM purchases WHERE supplier_id=? "
                                                     "AND is_deleted=0 AND total_amount - amount_paid > 0.01",
                                          {id})
                        > 0)
                    return QStringLiteral("%1 owes %2 and has unpaid entries, but no document went out")
                        .arg(id, num(owed));
                continue;
            }
            // The trailing newline keeps a longer figure that starts with the same digits from
            // passing.
            if (!offer->text.contains(QStringLiteral("Total outstanding: ") + formatMoney(owed) + QLatin1Char('\n')))
                return QStringLiteral("the document of %1 does not total %2: %3")
                    .arg(id, formatMoney(owed), offer->text);
        }
        return {};
    }

    quint32 seed_;
    int steps_;
    Dice dice_;
    TestEnv* env_ = nullptr;
    // The shop writes under kBusiness and is built before run signs in, along with the rest of the
    // members.
    ShopFixture shop_{kBusiness};
    QList<Unit> units_;
    QStringList customers_;
    QStringList suppliers_;
    QStringList log_;
    QHash<QString, double> adjusted_; // per batch: what the stock screen took off (added: below 0)
    bool voiding_ = false;
    double moneyIn_ = 0;       // what the step brings into the books' money
    bool moneyAtMost_ = false; // moneyIn_ is an upper bound only
};

// One sequence at the counter, as the cashier drives it: new sales and
// edits through the counter's model with credit applied and cleared, cash
// typed over it, customers changed, paid short and beyond the total, and
// payments on account between them. After every save two things hold: the
// cash the books hold moved by exactly what the screen said changed hands
// (the cash typed, less the change shown, less the cash the edit opened
// with), and no sale used more credit than the screen showed it applying.
class CounterSequence {
public:
    // Like Sequence, one seed drives every choice, and the counter's model takes the place of the
    // repositories.
    CounterSequence(quint32 seed, int steps) : seed_(seed), steps_(steps), dice_(seed) {}

    QString run()
    {
        TestEnv env;
        LocalDb::instance().db().exec("PRAGMA synchronous=OFF");
        signInForTest(kBusiness);
        const QString rice = shop_.addProduct("Rice", "piece", 3, "rice");
        piece_ = shop_.baseUnitOf(rice);
        // Every counter line sells from this one rice batch by the piece.
        batch_ = shop_.addBatch(rice, 1e6, 1);
        customers_ = {shop_.addCustomer("Ama", "ama"), shop_.addCustomer("Kofi", "kofi")};
        QString failure;
        for (int i = 0; i < steps_ && failure.isEmpty(); ++i)
            failure = dice_.chance(15) ? payOnAccount() : dice_.chance(40) ? edit() : sell();
        signOutForTest();
        if (failure.isEmpty())
            return {};
        return QStringLiteral("counter seed %1, step %2: %3\nsteps:\n  %4")
            .arg(seed_)
            .arg(log_.size())
            .arg(failure, log_.join(QStringLiteral("\n  ")));
    }

private:
    // The cash the books hold: live customer payments and what live sales
    // without a customer were paid.
    static double cash()
    {
        return ShopFixture::rows("SELECT (SELECT COALESCE(SUM(amount), 0) FROM customer_payments WHERE is_deleted=0) "
                                 "+ (SELECT COALESCE(SUM(amount_paid), 0) FROM sales WHERE is_deleted=0 "
                                 "   AND customer_id IS NULL) AS cash")[0]
            .real("cash");
    }

    // A plain payment of up to 80 on account must always be accepted; cash is not compared for it.
    QString payOnAccount()
    {
        const QString to = dice_.pick(customers_);
        const QString amount = toFixed(dice_.figure(80), 2);
        const Result<Row> paid = customers::recordPayment(ShopFixture::row("customers", to), amount, "Cash", {});
        log_.append(QStringLiteral("%1 pays %2 on account").arg(to, amount));
        return paid ? QString() : QStringLiteral("a payment on account was refused: ") + paid.errorText();
    }

    // The cashier's moves at the payment stage, in a random order and number.
    void pay(NewSaleModel& model, QStringList& did)
    {
        // One to four moves, each from six with equal chance, so credit may be applied and cleared
        // and the customer changed more than once before the save.
        const int moves = 1 + dice_.below(4);
        for (int i = 0; i < moves; ++i) {
            switch (dice_.below(6)) {
            case 0: {
                const QString to = dice_.pick(customers_);
                model.pickCustomer(ShopFixture::row("customers", to));
                did << "customer " + to;
                break;
            }
            case 1:
                model.clearCustomer();
                did << "walk-in";
                break;
            case 2:
                model.applyCredit();
                did << "apply";
                break;
            case 3:
                model.clearCredit();
                did << "clear credit";
                break;
            case 4:
                model.payInFull();
                did << "full";
                break;
            default: {
                const double total = model.total();
                const QString typed =
                    toFixed(dice_.chance(30) ? total + dice_.figure(30) : std::round(total * dice_.below(101)) / 100, 2);
                model.setAmountTyped(typed);
                did << "type " + typed;
                break;
            }
            }
        }
    }

    QString save(NewSaleModel& model, double cashOpened, const QStringList& did)
    {
        const double before = cash();
        // What the screen shows when Save is pressed.
        const double typed = model.amountPaid();
        const double change = model.showsChange() ? model.overpayment() : 0.0;
        // A walk-in sale shows no credit applied, whatever the model held.
        const double credit = model.customer() ? model.creditApplied() : 0.0;
        const Result<QString> saved = model.save();
        log_.append(did.join(", ") + (saved ? QStringLiteral(" -> ok") : " -> refused: " + saved.errorText()));
        if (!saved)
            return QStringLiteral("the counter's save was refused: ") + saved.errorText();
        // Each save replaces the sale's recorded credit, so an edit is held to what it showed
        // last.
        shown_[saved.value()] = credit;
        const double moved = cash() - before;
        // For example, a new sale of 30 typed as 50 with 20 change shown must add 30. An edit that
        // opened with 30 and is typed as 45 with no change must add 15.
        const double said = typed - change - cashOpened;
        if (std::abs(moved - said) > 1e-6)
            return QStringLiteral("the cash moved by %1, the screen said %2").arg(num(moved), num(said));
        return creditShown();
    }

    // Each customer sale's credit used is what its payment rows do not cover.
    QString creditShown() const
    {
        // The credit used follows the same rule as in saveUnchanged: amount_paid beyond the first
        // non-overpayment payment row of the sale.
        const Rows sales = ShopFixture::rows(
            "SELECT s.id, s.amount_paid - COALESCE((SELECT amount FROM customer_payments cp WHERE cp.sale_id = s.id "
            "  AND cp.is_deleted = 0 AND cp.payment_method <> 'Credit (Overpayment)' ORDER BY cp.rowid LIMIT 1), 0) "
            "  AS credit FROM sales s WHERE s.is_deleted = 0 AND s.customer_id IS NOT NULL");
        for (const Row& sale : sales) {
            const double used = sale.real("credit");
            // A sale not saved in this sequence reads as 0 shown, so any credit it used fails the
            // check.
            const double shown = shown_.value(sale.text("id"));
            if (used > shown + 1e-6)
                return QStringLiteral("sale %1 used %2 of credit, the screen showed %3")
                    .arg(sale.text("id").left(8), num(used), num(shown));
        }
        return {};
    }

    QString sell()
    {
        NewSaleModel model;
        model.start();
        // One line of 1 to 20 pieces at 5 each gives totals of 5 to 100.
        model.addLine(shop_.saleLine(batch_, piece_, 1 + dice_.below(20), 5));
        if (!model.proceedToPayment())
            return QStringLiteral("the cart was refused: ") + model.error();
        QStringList did = {QStringLiteral("sell %1").arg(num(model.total()))};
        pay(model, did);
        return save(model, 0, did);
    }

    QString edit()
    {
        const Rows live = ShopFixture::rows("SELECT id FROM sales WHERE is_deleted=0 ORDER BY rowid");
        // With no live sale an edit becomes a new sale, which draws from the dice differently.
        if (live.isEmpty())
            return sell();
        const QString id = dice_.pick(live).text("id");
        NewSaleModel model(id);
        model.start();
        // The amount the edit opens with is the cash already taken, which save() subtracts from
        // what is typed.
        const double opened = model.amountPaid();
        QStringList did = {QStringLiteral("edit %1 (total %2, cash %3, credit %4)")
                               .arg(id.left(8), num(model.total()), num(opened), num(model.creditApplied()))};
        if (dice_.chance(50)) {
            const QString qty = QString::number(1 + dice_.below(20));
            // Half the edits change the first line's quantity through the text field, as the
            // cashier would type it.
            model.setLineQtyText(model.cart().first(), qty);
            did << "qty " + qty;
        }
        pay(model, did);
        return save(model, opened, did);
    }

    quint32 seed_;
    int steps_;
    Dice dice_;
    ShopFixture shop_{kBusiness};
    QString piece_, batch_;
    QStringList customers_;
    QHash<QString, double> shown_; // per sale: the credit applied the screen showed at its last save
    QStringList log_;
};

} // namespace


namespace {

// Seeded sequences of purchases (paid beyond their total, refused or with the
// rest on account; edited below what was paid), sales, payments on account
// and the passing of time; after every step each report's paid and owed
// figures are checked against the balances, and the supplier payments
// against the money handed over.
class ReportSequence {
public:
    // Unlike the others, the step count is given to run() rather than held.
    explicit ReportSequence(quint32 seed) : seed_(seed), dice_(seed) {}

    QString run(int steps)
    {
        TestEnv env;
        LocalDb::instance().db().exec("PRAGMA synchronous=OFF");
        signInForTest(kBusiness);
        rice_ = shop_.addProduct("Rice", "piece", 3, "rice");
        piece_ = shop_.baseUnitOf(rice_);
        customers_ = {shop_.addCustomer("Ama", "ama"), shop_.addCustomer("Kofi", "kofi")};
        suppliers_ = {shop_.addSupplier("Mensah", 0, "mensah"), shop_.addSupplier("Osei", 0, "osei")};
        QString failure;
        for (int i = 0; i < steps && failure.isEmpty(); ++i) {
            // Every step is followed by check(), and the first failure stops the loop.
            step(env);
            failure = check();
        }
        signOutForTest();
        return failure.isEmpty() ? QString()
                                 : QStringLiteral("seed %1: %2\nsteps:\n  %3").arg(seed_).arg(failure, log_.join("\n  "));
    }

private:
    void step(TestEnv& env)
    {
        // The clock moves 60 seconds plus 0, 12 or 24 hours, so documents spread over days. The
        // report key below spans all time.
        env.clock().advanceSecs(dice_.below(3) * 3600 * 12 + 60);
        // Six faces weight the steps: buy 2, sell 2, edit below paid 1, pay on account 1.
        switch (dice_.below(6)) {
        case 0:
        case 1: buy(); break;
        case 2: editBelowPaid(); break;
        case 3:
        case 4: sell(); break;
        default: payOnAccount(); break;
        }
    }

    PaidBeyondTotal beyond() { return dice_.chance(50) ? PaidBeyondTotal::onAccount : PaidBeyondTotal::refuse; }

    void buy()
    {
        // The purchase is one line of 10 pieces at a tenth of the total. 30% pay up to 100 beyond
        // the total, half the rest pay a figure drawn against the total, and the rest pay nothing.
        const double total = dice_.figure(500);
        const double paid = dice_.chance(30) ? total + dice_.figure(100) : dice_.chance(50) ? dice_.figure(total) : 0;
        const PaidBeyondTotal choice = beyond();
        const QString supplier = dice_.pick(suppliers_);
        const Result<QString> bought = PurchaseRepository::instance().createPurchase(
            kBusiness, {shop_.purchaseLine(rice_, piece_, 10, total / 10)}, std::nullopt, supplier, paid, choice);
        // handOver is called before logging and counts only an accepted purchase.
        handOver(bought, paid, total, choice);
        log_.append(QStringLiteral("buy %1 paying %2 -> %3").arg(num(total), num(paid), bought.errorText()));
        if (bought)
            purchases_.append(bought.value());
    }

    void editBelowPaid()
    {
        if (purchases_.isEmpty())
            return;
        const Row purchase = ShopFixture::row("purchases", dice_.pick(purchases_));
        if (purchase.integer("is_deleted") != 0)
            return;
        const double paid = purchase.real("amount_paid");
        // The new total is 80% of what was paid, rounded to cents, and at least 0.1. For example,
        // paid 50 gives 40, and paid 0 gives 0.1.
        const double total = std::max(0.1, std::round(paid * 0.8 * 100) / 100);
        const PaidBeyondTotal choice = beyond();
        const Result<QString> edited = PurchaseRepository::instance().editPurchase(
            kBusiness, {shop_.purchaseLine(rice_, piece_, 10, total / 10)}, purchase.text("id"), std::nullopt,
            purchase.text("supplier_id"), paid, choice);
        // The payments stay what was handed over; nothing new came in.
        log_.append(QStringLiteral("edit %1 to %2 paid %3 -> %4")
                        .arg(purchase.text("id").left(8), num(total), num(paid), edited.errorText()));
    }

    void handOver(const Result<QString>& result, double paid, double total, PaidBeyondTotal choice)
    {
        if (!result)
            return;
        // An accepted purchase counts its whole amount paid when the excess goes on account or
        // nothing exceeds the total. Otherwise only the total counts; for example, 100 paid on 80
        // gives 80.
        handed_ += choice == PaidBeyondTotal::onAccount || paid <= total ? paid : total;
    }

    void sell()
    {
        // Only batches holding at least one piece can take the one-piece line.
        const Rows batches = ShopFixture::rows("SELECT id FROM batches WHERE is_deleted=0 AND current_qty_base_unit >= 1");
        if (batches.isEmpty())
            return;
        const double total = dice_.figure(300);
        const std::optional<QString> customer =
            dice_.chance(20) ? std::nullopt : std::optional<QString>(dice_.pick(customers_));
        // Four sales in five have a customer, and half of those are left unpaid. The rest pay a
        // percentage of the total rounded to cents.
        const double paid = customer && dice_.chance(50) ? 0 : std::round(total * dice_.below(101)) / 100;
        const Result<QString> sold = SaleRepository::instance().createSale(
            kBusiness, customer, {shop_.saleLine(dice_.pick(batches).text("id"), piece_, 1, total)}, "Cash",
            std::nullopt, paid, "u1");
        log_.append(QStringLiteral("sell %1 paid %2 to %3 -> %4")
                        .arg(num(total), num(paid), customer.value_or("walk-in"), sold.errorText()));
    }

    void payOnAccount()
    {
        const QString amount = toFixed(dice_.figure(400), 2);
        if (dice_.chance(50)) {
            const QString id = dice_.pick(customers_);
            const Result<Row> paid = customers::recordPayment(ShopFixture::row("customers", id), amount, "Cash", {});
            log_.append(QStringLiteral("customer %1 pays %2 -> %3").arg(id, amount, paid.errorText()));
        } else {
            const QString id = dice_.pick(suppliers_);
            const auto paid = suppliers::recordPayment(ShopFixture::row("suppliers", id), std::nullopt, amount,
                                                              "Cash", {}, shared::Excess::refuse);
            // Only accepted supplier payments count, as the number in the two-decimal text that
            // was sent.
            if (paid)
                handed_ += amount.toDouble();
            log_.append(QStringLiteral("supplier %1 paid %2 -> %3").arg(id, amount, paid.errorText()));
        }
    }

    // Every report's paid and owed figures against the balance rule.
    QString check() const
    {
        using namespace twl::reports;
        SqlDb& db = LocalDb::instance().db();
        const ReportKey key{kBusiness, DateRange::allTime()};
        // The tolerance is relative to the first figure only, at least a millionth.
        const auto differ = [](double a, double b) { return std::abs(a - b) > 1e-6 * std::max(1.0, std::abs(a)); };

        // The sales report's lines, each sale once.
        QHash<QString, double> owedByCustomer, paidByCustomer;
        double walkInOwed = 0, linesOwed = 0, linesPaid = 0;
        QSet<QString> seen;
        // The report may give several lines per sale, so only the first line of each sale is
        // counted.
        for (const Row& line : salesreport::query(db, key)) {
            const QString sale = line.text("sale_id");
            if (seen.contains(sale))
                continue;
            seen.insert(sale);
            const double owed = line.real("balance_due"), total = line.real("total_amount");
            // What a sale owes must lie between zero and its total, within a billionth.
            if (owed < -1e-9 || owed > total + 1e-9)
                return QStringLiteral("sale %1 owes %2 of %3").arg(sale.left(8), num(owed), num(total));
            linesOwed += owed;
            linesPaid += line.real("amount_paid");
            const QString customer = line.text("customer_id");
            // An empty customer id marks a walk-in sale, whose unpaid part joins the receivables
            // directly.
            if (customer.isEmpty())
                walkInOwed += owed;
            else
                owedByCustomer[customer] += owed;
        }
        // The summary without filters must add up to the same paid and owed figures as its lines.
        const salesreport::Summary summary = salesreport::summaryOf(salesreport::totals(db, key, {}));
        if (differ(summary.owed, linesOwed) || differ(summary.paid, linesPaid))
            return QStringLiteral("sales report summary %1 / %2, its lines %3 / %4")
                .arg(num(summary.paid), num(summary.owed), num(linesPaid), num(linesOwed));
        double receivable = walkInOwed;
        const Rows customerRows = queryParties(db, key, reports::customers::kind());
        for (const QString& id : customers_) {
            const double balance = computeCustomerBalance(id);
            receivable += balance;
            if (differ(owedByCustomer.value(id), balance))
                return QStringLiteral("%1's sales owe %2 in the sales report, the balance is %3")
                    .arg(id, num(owedByCustomer.value(id)), num(balance));
            // A customer's paid figure on the customers report is every live payment of that
            // customer.
            const double payments =
                ShopFixture::rows("SELECT COALESCE(SUM(amount), 0) AS s FROM customer_payments WHERE customer_id=? "
                                  "AND is_deleted=0",
                                  {id})[0]
                    .real("s");
            for (const Row& row : customerRows) {
                if (row.text("id") == id
                    && (differ(row.real("total_paid"), payments) || differ(row.real("balance_owed"), balance)))
                    return QStringLiteral("customers report: %1 paid %2 owes %3; payments %4, balance %5")
                        .arg(id, num(row.real("total_paid")), num(row.real("balance_owed")), num(payments),
                             num(balance));
            }
        }
        // The sales report's owed figure must equal walk-in debt plus every customer's balance.
        if (differ(summary.owed, receivable))
            return QStringLiteral("sales report owed %1, receivables %2").arg(num(summary.owed), num(receivable));

        // The purchases report, each purchase once, per supplier.
        QHash<QString, double> owedBySupplier;
        seen.clear();
        double purchasesOwed = 0;
        // Purchase lines are also counted once per purchase and grouped by supplier.
        for (const Row& line : reports::purchases::query(db, key)) {
            if (seen.contains(line.text("purchase_id")))
                continue;
            seen.insert(line.text("purchase_id"));
            owedBySupplier[line.text("supplier_id")] += line.real("balance_due");
            purchasesOwed += line.real("balance_due");
        }
        const reports::purchases::Totals totals =
            reports::purchases::totalsOf(reports::purchases::totals(db, key, {}));
        if (differ(totals.owed, purchasesOwed))
            return QStringLiteral("purchases report owed %1, its lines %2").arg(num(totals.owed), num(purchasesOwed));
        const Rows supplierRows = queryParties(db, key, reports::suppliers::kind());
        for (const QString& id : suppliers_) {
            const double balance = computeSupplierBalance(id);
            if (differ(owedBySupplier.value(id), balance))
                return QStringLiteral("%1's purchases owe %2 in the purchases report, the balance is %3")
                    .arg(id, num(owedBySupplier.value(id)), num(balance));
            for (const Row& row : supplierRows) {
                if (row.text("id") == id && differ(row.real("balance_owed"), balance))
                    return QStringLiteral("suppliers report: %1 owes %2, balance %3")
                        .arg(id, num(row.real("balance_owed")), num(balance));
            }
        }
        // No money handed to a supplier is dropped.
        const double payments =
            ShopFixture::rows("SELECT COALESCE(SUM(amount), 0) AS s FROM supplier_payments WHERE is_deleted=0")[0].real(
                "s");
        if (differ(payments, handed_))
            return QStringLiteral("supplier payments %1, handed over %2").arg(num(payments), num(handed_));
        return {};
    }

    quint32 seed_;
    Dice dice_;
    ShopFixture shop_{kBusiness};
    QString rice_, piece_;
    QStringList customers_, suppliers_, purchases_;
    QStringList log_;
    double handed_ = 0; // what was handed to the suppliers
};

} // namespace

class TestLedgerInvariants : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void randomSequencesKeepTheBooks()
    {
        // With TWL_LEDGER_SEED set, only that seed runs; otherwise seeds 1 to TWL_LEDGER_SEQUENCES
        // run.
        const int steps = envNumber("TWL_LEDGER_STEPS", 25);
        QList<quint32> seeds;
        if (const int seed = envNumber("TWL_LEDGER_SEED", 0); seed > 0) {
            seeds.append(quint32(seed));
        } else {
            for (int seed = 1; seed <= envNumber("TWL_LEDGER_SEQUENCES", 24); ++seed)
                seeds.append(quint32(seed));
        }
        for (const quint32 seed : seeds) {
            const QString failure = Sequence(seed, steps).run();
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    void counterMovesOnlyTheCashShown()
    {
        const int steps = envNumber("TWL_LEDGER_STEPS", 25);
        const int first = envNumber("TWL_LEDGER_SEED", 0);
        // A seed runs alone; otherwise the range is 1 to TWL_LEDGER_SEQUENCES.
        const int last = first > 0 ? first : envNumber("TWL_LEDGER_SEQUENCES", 24);
        for (int seed = first > 0 ? first : 1; seed <= last; ++seed) {
            const QString failure = CounterSequence(quint32(seed), steps).run();
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    void reportsAgreeWithTheBalances()
    {
        const int steps = envNumber("TWL_LEDGER_STEPS", 25);
        // This test takes no single seed: it always runs seeds 1 to TWL_LEDGER_SEQUENCES.
        for (quint32 seed = 1; seed <= quint32(envNumber("TWL_LEDGER_SEQUENCES", 24)); ++seed) {
            const QString failure = ReportSequence(seed).run(steps);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }
};

// QTEST_MAIN builds the application and runs the three slots in order.
QTEST_MAIN(TestLedgerInvariants)
#include "tst_ledger_invariants.moc"
