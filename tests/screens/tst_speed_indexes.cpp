// The indexes added for speed, and the search index, change no result: the
// same generated shop gives the same rows from the screen queries (and the
// sales report's searches) with and without them.

#include "support/test_env.h"

#include "shop_generator.h"

#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/database/search_index.h"
#include "core/services/balances.h"
#include "providers/account_dashboard_provider.h"
#include "providers/customers_provider.h"
#include "providers/suppliers_provider.h"
#include "screens/customers/customers_logic.h"
#include "screens/purchases/purchases_logic.h"
#include "screens/reports/report_windows.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/sales/sales_logic.h"
#include "screens/suppliers/suppliers_logic.h"

#include <QDateTime>
#include <QTest>

#include <cmath>

using namespace twl;
using namespace twl::sales;

namespace {

Row statsRow(const BusinessStats& stats)
{
    return Row{{"today", stats.todaySales},
               {"month", stats.monthSales},
               {"receivables", stats.receivables},
               {"stock", stats.stockValue},
               {"payables", stats.payables}};
}

Row bizRow(const BizStats& biz)
{
    return Row{{"id", biz.id},       {"name", biz.name},        {"today", biz.today},
               {"month", biz.month}, {"stock", biz.stockValue}, {"owed", biz.owed},
               {"low", biz.lowStock}};
}

// Every answer the screens read for a business, as rows of plain values: the
// lists, the home and dashboard figures, and the details of a few of their
// rows.
Rows screenAnswers(const bench::GeneratedShop& shop)
{
    Rows out;
    UserSession session;
    session.accountId = QStringLiteral("bench-account");
    for (const BizStats& biz : loadAccountBusinesses(session))
        out << bizRow(biz);
    for (const QString& business : shop.businessIds) {
        out << statsRow(computeBusinessStats(business));
        const Rows customers = loadCustomersWithBalances(business);
        const Rows suppliers = loadSuppliersWithBalances(business);
        const Rows sales = loadSales(business);
        const Rows bought = purchases::loadPurchases(business);
        out << customers << suppliers << sales << bought;
        for (qsizetype i = 0; i < customers.size(); i += 7) {
            const customers::CustomerHistory history = customers::loadHistory(customers[i].text("id"));
            out << Row{{"invoiced", history.invoiced},
                       {"paid", history.totalPaid},
                       {"balance", history.balance},
                       {"credit", history.credit},
                       {"credit_left", computeCustomerCredit(customers[i].text("id"))}};
            out << history.payments;
            for (const customers::SaleDetail& sale : history.sales)
                out << Row{{"date", sale.saleDate}, {"total", sale.total}} << sale.items;
        }
        for (qsizetype i = 0; i < suppliers.size(); i += 5) {
            const suppliers::SupplierHistory history = suppliers::loadHistory(suppliers[i].text("id"));
            out << Row{
                {"purchased", history.totalPurchased}, {"paid", history.totalPaid}, {"balance", history.balance}};
            out << history.payments;
        }
        for (qsizetype i = 0; i < sales.size(); i += 11)
            out << loadSaleItems(sales[i].text("id"));
        for (qsizetype i = 0; i < bought.size(); i += 5)
            out << purchases::loadPurchaseItems(bought[i].text("id"));
        // The sales report's searches, each a page of lines and the figures:
        // many owners matched, few (one batch, one customer), none, and a
        // needle too short for the search index.
        const reports::ReportKey key{business, reports::DateRange::allTime()};
        for (const char* search :
             {"Product 0001", "customer 0000", "b1-000012", "CUSTOMER 00012", "7", "walk-in", "zzz"}) {
            out << reports::readLines(LocalDb::instance().db(), reports::salesreport::lineSql(), key, search,
                                      std::nullopt, 40);
            out << reports::salesreport::totals(LocalDb::instance().db(), key, search);
        }
    }
    return out;
}

QStringList indexesPresent()
{
    QStringList names;
    for (const Row& row : LocalDb::instance().db().query(
             "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"))
        names << row.text("name");
    return names;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
        // Sums taken in another row order may differ in the last bits.
        const double x = a.toDouble(), y = b.toDouble();
        return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(x));
    }
    return a == b;
}

} // namespace

class TestSpeedIndexes : public QObject {
    Q_OBJECT

private slots:
    void indexesKeepEveryAnswer();
};

void TestSpeedIndexes::indexesKeepEveryAnswer()
{
    TestEnv env;
    SqlDb& db = LocalDb::instance().db();
    // The last day is the database clock's (UTC) day, so today's and this
    // month's figures have sales to sum.
    const bench::GeneratedShop shop =
        bench::generateShop(db.handle(), bench::ShopSize::scaled(0.01), 7, QDateTime::currentDateTimeUtc().date());
    QVERIFY(shop.rows > 1000);

    const Rows with = screenAnswers(shop);
    const QStringList speed = Schema::speedIndexNames();
    QVERIFY(!speed.isEmpty());
    for (const QString& name : speed) {
        QVERIFY2(indexesPresent().contains(name), qPrintable(name));
        db.exec("DROP INDEX " + name);
    }
    QVERIFY(SearchIndex::present(db));
    SearchIndex::drop(db);
    db.exec("ANALYZE");
    const Rows without = screenAnswers(shop);

    QVERIFY(with.size() > 100);
    QCOMPARE(with.size(), without.size());
    for (qsizetype i = 0; i < with.size(); ++i) {
        QCOMPARE(with[i].columns(), without[i].columns());
        for (const QString& column : with[i].columns()) {
            if (!sameValue(with[i].value(column), without[i].value(column)))
                QFAIL(qPrintable(
                    QStringLiteral("row %1, %2: %3 against %4 without the added indexes")
                        .arg(i)
                        .arg(column, with[i].value(column).toString(), without[i].value(column).toString())));
        }
    }
}

QTEST_GUILESS_MAIN(TestSpeedIndexes)
#include "tst_speed_indexes.moc"
