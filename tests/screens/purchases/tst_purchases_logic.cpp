/*
 * Checks the purchases list logic against a real local database. It covers loading the newest
 * window of a business's purchases with supplier names, reading further windows that start after
 * the last row read, and filtering by search text and dates. It also covers how the async provider
 * responds to sign-in and change notices, the tile and totals texts, the detail lines and voiding.
 * Each test builds its own TestEnv and ShopFixture, seeds rows either directly through
 * addPurchaseRow or through PurchaseRepository, and compares what the purchases functions return.
 * The cleanup slot signs out after every test, so each test starts signed out.
 */
#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/database/sql_db.h"
#include "core/repositories/purchase_repository.h"
#include "core/utils/formatters.h"
#include "screens/purchases/purchases_logic.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"

#include <QtTest>

using namespace twl;
using namespace twl::purchases;

namespace {

// Writes a purchase row straight to the database.
QString addPurchaseRow(const QString& supplierId, const QString& date, const QVariant& reference = {},
                       double total = 100, double paid = 100, const QString& business = QStringLiteral("b1"))
{
    // The date string is stored unchecked in purchase_date, created_at and updated_at alike, so
    // tests can store unreadable dates such as "soon". The default reference is a null QVariant,
    // which gives a purchase with no reference. The new id is returned.
    const QString id = generateUuid();
    LocalDb::instance().db().insertNew("purchases",
                                       Row{{"id", id},
                                           {"business_id", business},
                                           {"supplier_id", supplierId},
                                           {"reference_no", reference},
                                           {"total_amount", total},
                                           {"amount_paid", paid},
                                           {"purchase_date", date},
                                           {"created_at", date},
                                           {"updated_at", date},
                                           {"is_deleted", 0}});
    return id;
}

// Builds an in-memory Row from name-value pairs, for filter cases that need no database.
Row purchaseRow(std::initializer_list<std::pair<QString, QVariant>> values)
{
    return Row(values);
}

// Waits for the shared purchases provider to settle: at most 100 rounds of event processing of up
// to 10 ms each, while a reload is pending or a load is running. It then returns the provider's
// rows, or an empty list when it holds no data, as when signed out.
Rows providedRows()
{
    AsyncProvider<Rows>& provider = purchasesProvider();
    provider.state();
    for (int i = 0; i < 100 && (provider.hasPendingReload() || provider.state().isLoading()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return provider.state().hasData() ? provider.state().value() : Rows{};
}

// Gathers one column's text from every row in order, so a whole result can be compared as a single
// list.
QStringList column(const Rows& rows, const QString& name)
{
    QStringList values;
    for (const Row& row : rows)
        values << row.text(name);
    return values;
}

} // namespace

class PurchasesLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test function, so a session set by one test never reaches the next.
    void cleanup() { signOutForTest(); }

    void listsLatestHundredWithSupplierNames();
    void leavesOutPurchasesWithoutSupplierRow();
    void providerFollowsSessionAndWrites();
    void windowsFollowOneAnother_data();
    void windowsFollowOneAnother();
    void filter_data();
    void filter();
    void tileTexts_data();
    void tileTexts();
    void detailLinesAndTotals();
    void voidLeavesListAndLowersOwed();
};

void PurchasesLogicTest::listsLatestHundredWithSupplierNames()
{
    TestEnv env;
    ShopFixture shop;
    const QString mensah = shop.addSupplier("Mensah");
    // Creates 105 purchases an hour apart from 2024-01-01 08:00, referenced REF000 to REF104 by
    // zero-padded index. A later purchase of business b2 and the deleted REF104 must both be left
    // out.
    for (int i = 0; i < 105; ++i)
        addPurchaseRow(mensah, QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(3600 * i).toString(Qt::ISODateWithMs),
                       QStringLiteral("REF%1").arg(i, 3, 10, QLatin1Char('0')));
    addPurchaseRow(mensah, "2025-01-01T00:00:00.000", "OTHER", 1, 1, "b2");
    LocalDb::instance().db().execute("UPDATE purchases SET is_deleted=1 WHERE reference_no='REF104'");

    const Rows rows = loadPurchases("b1");
    // Newest first: the 104 live purchases of b1, cut to the limit, run from REF103 down to
    // REF004, so the limit here is 100.
    QCOMPARE(rows.size(), kPurchasesListLimit);
    QCOMPARE(rows.first().text("reference_no"), QStringLiteral("REF103"));
    QCOMPARE(rows.last().text("reference_no"), QStringLiteral("REF004"));
    QCOMPARE(rows.first().text("supplier_name"), QStringLiteral("Mensah"));
    QVERIFY(rows.first().contains("total_amount") && rows.first().contains("amount_paid"));

    // The next window and the search reach the oldest ones.
    SqlDb& db = LocalDb::instance().db();
    // Passing the last listed row as the start gives the older remainder, REF003 to REF000, in the
    // same newest-first order.
    QCOMPARE(column(readPurchasesWindow(db, "b1", {}, rows.last()), "reference_no"),
             (QStringList{"REF003", "REF002", "REF001", "REF000"}));
    // The lower-case search still finds REF003, so reference search ignores case.
    QCOMPARE(column(readPurchasesWindow(db, "b1", {"ref003", {}, {}}, std::nullopt), "reference_no"),
             QStringList{"REF003"});
    // On 2024-01-01 the purchases run from 08:00 to 23:00, one an hour, which makes 16 with both
    // bounds on that day.
    QCOMPARE(readPurchasesWindow(db, "b1", {{}, QDate(2024, 1, 1), QDate(2024, 1, 1)}, std::nullopt).size(), 16);
    // An empty business id gives no rows.
    QVERIFY(loadPurchases({}).isEmpty());
}

// Windows read one after another give every purchase that passes, in
// order, once, also across purchases of the same moment.
void PurchasesLogicTest::windowsFollowOneAnother_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // An invalid date means no bound: the test sets filter.from or filter.to only when the date is
    // valid.
    const QDate none;
    QTest::newRow("every purchase") << "" << none << none;
    QTest::newRow("a supplier") << "OSEI" << none << none;
    QTest::newRow("a reference") << "ref01" << none << none;
    QTest::newRow("a range") << "" << QDate(2024, 1, 2) << QDate(2024, 1, 3);
    QTest::newRow("a range and a supplier") << "mensah" << none << QDate(2024, 1, 2);
}

void PurchasesLogicTest::windowsFollowOneAnother()
{
    QFETCH(QString, search);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    TestEnv env;
    ShopFixture shop;
    const QStringList suppliers{shop.addSupplier("Mensah"), shop.addSupplier("Osei & Sons")};
    // Purchases 2k and 2k+1 share hour k and alternate between Mensah and Osei, so every moment
    // has a tie to page through.
    for (int i = 0; i < 120; ++i) {
        // Two purchases at each moment; every third without a reference.
        addPurchaseRow(suppliers.at(i % 2),
                       QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(3600 * (i / 2)).toString(Qt::ISODateWithMs),
                       i % 3 ? QVariant(QStringLiteral("REF%1").arg(i, 3, 10, QLatin1Char('0'))) : QVariant());
    }
    // An undated purchase, kept only while no date bound is set, must also come through the
    // paging.
    addPurchaseRow(suppliers.first(), "soon", "REF-UNDATED");
    PurchaseFilter filter{search, {}, {}};
    if (from.isValid())
        filter.from = from;
    if (to.isValid())
        filter.to = to;
    SqlDb& db = LocalDb::instance().db();
    // The expected result filters, in memory, one window of up to 10000 rows, which is enough for
    // all 121 purchases. Paging in windows of 7, each starting after the previous last row, must
    // return the same ids in the same order, so ties at one moment are neither repeated nor
    // skipped.
    const Rows expected = filterPurchases(readPurchasesWindow(db, "b1", {}, std::nullopt, 10000), filter);
    // Guards against a case that would pass with nothing to page.
    QVERIFY(!expected.isEmpty());
    Rows read;
    for (Rows window = readPurchasesWindow(db, "b1", filter, std::nullopt, 7); !window.isEmpty();
         window = readPurchasesWindow(db, "b1", filter, read.last(), 7))
        read.append(window);
    QCOMPARE(column(read, "id"), column(expected, "id"));
}

void PurchasesLogicTest::leavesOutPurchasesWithoutSupplierRow()
{
    TestEnv env;
    ShopFixture shop;
    const QString gone = shop.addSupplier("Gone Ltd");
    // A deleted supplier still names its purchases in the list.
    LocalDb::instance().db().execute("UPDATE suppliers SET is_deleted=1 WHERE id=?", {gone});
    addPurchaseRow(gone, "2024-03-01T10:00:00.000", "R-GONE");
    // This supplier id has no row yet, so this purchase stays out of the list.
    addPurchaseRow("late-supplier", "2024-03-02T10:00:00.000", "R-LATE");

    QCOMPARE(column(loadPurchases("b1"), "supplier_name"), QStringList{"Gone Ltd"});
    shop.addSupplier("Late Arrival", 0, "late-supplier");
    // Once the supplier row exists the purchase appears, listed ahead of the earlier one because
    // it is newer.
    QCOMPARE(column(loadPurchases("b1"), "supplier_name"), (QStringList{"Late Arrival", "Gone Ltd"}));
}

void PurchasesLogicTest::providerFollowsSessionAndWrites()
{
    TestEnv env;
    ShopFixture shop;
    const QString mensah = shop.addSupplier("Mensah");
    addPurchaseRow(mensah, "2024-03-01T10:00:00.000");

    QVERIFY(providedRows().isEmpty()); // signed out
    signInForTest("b1");
    QCOMPARE(providedRows().size(), 1);

    addPurchaseRow(mensah, "2024-03-02T10:00:00.000");
    QCOMPARE(providedRows().size(), 1); // a direct write raises no counter
    // DbNotifier::notify is what makes the provider read again and see the second row.
    DbNotifier::instance().notify();
    QCOMPARE(providedRows().size(), 2);

    // Signing in with no business id empties the provided rows again.
    signInForTest({});
    QVERIFY(providedRows().isEmpty());
}

void PurchasesLogicTest::filter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("kept");

    const QDate none;
    QTest::newRow("no filter") << "" << none << none << QStringList{"a", "b", "c", "d"};
    // Search matches supplier names regardless of case: "MENS" keeps both Mensah rows.
    QTest::newRow("supplier, any case") << "MENS" << none << none << QStringList{"a", "c"};
    QTest::newRow("part of a reference") << "rch2024" << none << none << QStringList{"a"};
    // No name or reference contains "2024-03" and dates are not searched, so nothing is kept.
    QTest::newRow("a date is not searched") << "2024-03" << none << none << QStringList{};
    // The leading space is kept in the search, and no name contains " osei".
    QTest::newRow("not trimmed") << " osei" << none << none << QStringList{};
    // Both bounds cover whole days: a at 23:59 and b at 00:00 on 5 March are both kept. d, with no
    // readable date, drops out as soon as any bound is set.
    QTest::newRow("same day") << "" << QDate(2024, 3, 5) << QDate(2024, 3, 5) << QStringList{"a", "b"};
    QTest::newRow("from only") << "" << QDate(2024, 3, 5) << none << QStringList{"a", "b"};
    QTest::newRow("to only") << "" << none << QDate(2024, 3, 4) << QStringList{"c"};
    // Reversed bounds match nothing; they are not swapped.
    QTest::newRow("from after to") << "" << QDate(2024, 3, 6) << QDate(2024, 3, 1) << QStringList{};
    // Search and dates apply together: c is the only Mensah row on or before 4 March.
    QTest::newRow("search and dates") << "mensah" << QDate(2024, 3, 1) << QDate(2024, 3, 4) << QStringList{"c"};
}

void PurchasesLogicTest::filter()
{
    QFETCH(QString, search);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, kept);

    const Rows rows{
        purchaseRow({{"id", "a"},
                     {"supplier_name", "Mensah"},
                     {"reference_no", "PURCH20240305"},
                     {"purchase_date", "2024-03-05T23:59:00.000"}}),
        purchaseRow({{"id", "b"},
                     {"supplier_name", "Osei"},
                     {"reference_no", QVariant()},
                     {"purchase_date", "2024-03-05T00:00:00.000"}}),
        purchaseRow({{"id", "c"},
                     {"supplier_name", "Mensah & Sons"},
                     {"reference_no", "INV-9"},
                     {"purchase_date", "2024-03-04T12:00:00.000"}}),
        // Without a readable date it is listed until a date is set.
        purchaseRow({{"id", "d"}, {"supplier_name", "Kamara"}, {"reference_no", "X"}, {"purchase_date", "soon"}}),
    };
    PurchaseFilter filter{search, {}, {}};
    if (from.isValid())
        filter.from = from;
    if (to.isValid())
        filter.to = to;
    QCOMPARE(column(filterPurchases(rows, filter), "id"), kept);
    // The empty-list text follows isActive: any search text or bound gives the no-match wording.
    QCOMPARE(emptyText(filter),
             filter.isActive() ? QStringLiteral("No purchases match your filter") : QStringLiteral("No purchases yet"));
}

void PurchasesLogicTest::tileTexts_data()
{
    QTest::addColumn<QVariant>("reference");
    QTest::addColumn<QString>("date");
    QTest::addColumn<double>("total");
    QTest::addColumn<QVariant>("paid");
    QTest::addColumn<QString>("refLine");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("totalsRows");

    QTest::newRow("paid in full") << QVariant("PURCH1") << "2024-03-05T14:07:00.000" << 100.0 << QVariant(100.0)
                                  << "Ref: PURCH1  ·  05 Mar 2024"
                                  << "Paid" << 2;
    QTest::newRow("no reference") << QVariant() << "2024-03-05T14:07:00.000" << 100.0 << QVariant(100.0)
                                  << "Ref: N/A  ·  05 Mar 2024"
                                  << "Paid" << 2;
    // An empty reference reads as N/A like a null one, and a date with no time still formats.
    QTest::newRow("empty reference") << QVariant("") << "2024-03-05" << 100.0 << QVariant(100.0)
                                     << "Ref: N/A  ·  05 Mar 2024"
                                     << "Paid" << 2;
    // A shortfall of 0.01 counts as paid, with no balance row, and an unreadable date shows a
    // dash.
    QTest::newRow("0.01 unpaid") << QVariant("R") << "bad" << 100.0 << QVariant(99.99) << "Ref: R  ·  —"
                                 << "Paid" << 2;
    // A shortfall of 0.02 is shown as owed, which adds the third totals row.
    QTest::newRow("0.02 unpaid") << QVariant("R") << "2024-03-05T14:07:00.000" << 100.0 << QVariant(99.98)
                                 << "Ref: R  ·  05 Mar 2024"
                                 << "Owe: Le 0.02" << 3;
    // A missing paid amount counts as nothing paid, so the whole 1500 is owed, written with a
    // thousands separator.
    QTest::newRow("paid missing") << QVariant("R") << "2024-03-05T14:07:00.000" << 1500.0 << QVariant()
                                  << "Ref: R  ·  05 Mar 2024"
                                  << "Owe: Le 1,500.00" << 3;
}

void PurchasesLogicTest::tileTexts()
{
    QFETCH(QVariant, reference);
    QFETCH(QString, date);
    QFETCH(double, total);
    QFETCH(QVariant, paid);
    QFETCH(QString, refLine);
    QFETCH(QString, status);
    QFETCH(int, totalsRows);

    const Row row{{"reference_no", reference}, {"purchase_date", date}, {"total_amount", total}, {"amount_paid", paid}};
    QCOMPARE(referenceLine(row), refLine);
    QCOMPARE(paymentStatusText(row), status);

    const QList<TotalsRow> totals = purchases::totalsRows(row);
    QCOMPARE(totals.size(), totalsRows);
    QCOMPARE(totals[0].label, QStringLiteral("Total"));
    QVERIFY(totals[0].emphasised);
    QCOMPARE(totals[1].label, QStringLiteral("Paid"));
    // A null paid value converts to 0.0, so the expected Paid text is the formatted zero.
    QCOMPARE(totals[1].value, formatMoney(paid.toDouble()));
    if (totalsRows == 3) {
        QCOMPARE(totals[2].label, QStringLiteral("Balance Owed"));
        // The balance row's value is the status text without its "Owe: " prefix.
        QCOMPARE(totals[2].value, status.mid(QStringLiteral("Owe: ").size()));
        QVERIFY(totals[2].owed);
    }
}

void PurchasesLogicTest::detailLinesAndTotals()
{
    TestEnv env;
    ShopFixture shop;
    const QString rice = shop.addProduct("Rice", "kg");
    const QString bag = shop.addUnit(rice, "bag", 25);
    const QString oil = shop.addProduct("Oil", "litre");
    const QString mensah = shop.addSupplier("Mensah");
    // 2 bags at 300 plus 5 litres at 3 give 615, with 100 paid and reference P-1.
    const Result<QString> bought = PurchaseRepository::instance().createPurchase(
        "b1", {shop.purchaseLine(rice, bag, 2, 300), shop.purchaseLine(oil, shop.baseUnitOf(oil), 5, 3)}, "P-1", mensah,
        100);
    QVERIFY(bought);

    Rows items = loadPurchaseItems(bought.value());
    QCOMPARE(items.size(), 2);
    // Sorting by product name in descending order puts Rice ahead of Oil, whatever order the rows
    // were read in.
    std::sort(items.begin(), items.end(),
              [](const Row& a, const Row& b) { return a.text("product_name") > b.text("product_name"); });
    QCOMPARE(items[0].text("product_name"), QStringLiteral("Rice"));
    QVERIFY(itemDetailText(items[0]).startsWith(QStringLiteral("2.0 bag  ·  @ Le 300.00  ·  Batch: B")));
    QCOMPARE(itemDetailText(items[1]).left(26), QStringLiteral("5.0 litre  ·  @ Le 3.00  ·"));
    // The line total is quantity times unit cost: 2 × 300 = 600.
    QCOMPARE(items[0].real("line_total"), 600.0);

    // A line whose product row is missing here is not shown.
    LocalDb::instance().db().execute("DELETE FROM products WHERE id=?", {oil});
    QCOMPARE(loadPurchaseItems(bought.value()).size(), 1);
}

void PurchasesLogicTest::voidLeavesListAndLowersOwed()
{
    TestEnv env;
    ShopFixture shop;
    signInForTest("b1");
    const QString rice = shop.addProduct("Rice", "kg");
    const QString mensah = shop.addSupplier("Mensah", 50);
    // 10 kg at 20 is 200; with 150 paid, the balance rule leaves 50 owed.
    const Result<QString> bought = PurchaseRepository::instance().createPurchase(
        "b1", {shop.purchaseLine(rice, shop.baseUnitOf(rice), 10, 20)}, std::nullopt, mensah, 150);
    QVERIFY(bought);
    QCOMPARE(providedRows().size(), 1);
    // The stored figure is the balance rule's (the seeded 50 has no purchase
    // behind it).
    QCOMPARE(ShopFixture::balanceOwed(mensah), 50.0);

    // Voiding drops the purchase from the provider, clears the supplier's balance, deletes its
    // batches and writes one audit entry.
    QVERIFY(bool(PurchaseRepository::instance().voidPurchase(bought.value())));
    QVERIFY(providedRows().isEmpty());
    QCOMPARE(ShopFixture::balanceOwed(mensah), 0.0);
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM batches WHERE purchase_id=? AND is_deleted=0", {bought.value()}),
             0);
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM audit_log WHERE action='Purchase voided' AND entity_id=?",
                                {bought.value()}),
             1);
}

// Runs the tests under a core application, with no widgets.
QTEST_GUILESS_MAIN(PurchasesLogicTest)
#include "tst_purchases_logic.moc"
