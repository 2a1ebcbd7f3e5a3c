// The indexes added for speed change no result: the same generated shop gives
// the same rows from the screen queries with and without them.

#include "shop_generator.h"
#include "support/test_env.h"

#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/services/balances.h"
#include "providers/customers_provider.h"

#include <QDateTime>
#include <QTest>

#include <cmath>

using namespace twl;

namespace {

// Every answer the screens read, as rows of plain values.
Rows screenAnswers(const bench::GeneratedShop& shop)
{
    Rows out;
    for (const QString& business : shop.businessIds) {
        out << loadCustomersWithBalances(business);
        const BusinessStats stats = computeBusinessStats(business);
        out << Row{{"today", stats.todaySales}, {"month", stats.monthSales}, {"receivables", stats.receivables},
                   {"stock", stats.stockValue}, {"payables", stats.payables}};
        SqlDb& db = LocalDb::instance().db();
        for (const Row& supplier : db.query("SELECT id FROM suppliers WHERE business_id = ? ORDER BY id", {business}))
            out << Row{{"supplier", computeSupplierBalance(supplier.text("id"))}};
        out << db.query("SELECT * FROM sales WHERE business_id = ? AND is_deleted = 0 ORDER BY sale_date DESC, id "
                        "LIMIT 200",
                        {business});
    }
    return out;
}

// Indexes beyond those every file is created with.
QStringList addedIndexes()
{
    QStringList names;
    const Rows rows = LocalDb::instance().db().query(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    for (const Row& row : rows) {
        if (!Schema::indexNames().contains(row.text("name")))
            names << row.text("name");
    }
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
    const bench::GeneratedShop shop =
        bench::generateShop(db.handle(), bench::ShopSize::scaled(0.01), 7, QDateTime::currentDateTimeUtc().date());
    QVERIFY(shop.rows > 1000);

    const Rows with = screenAnswers(shop);
    const QStringList added = addedIndexes();
    for (const QString& name : added)
        db.exec("DROP INDEX " + name);
    QVERIFY(addedIndexes().isEmpty());
    const Rows without = screenAnswers(shop);

    QCOMPARE(with.size(), without.size());
    for (qsizetype i = 0; i < with.size(); ++i) {
        QCOMPARE(with[i].columns(), without[i].columns());
        for (const QString& column : with[i].columns()) {
            if (!sameValue(with[i].value(column), without[i].value(column)))
                QFAIL(qPrintable(QStringLiteral("row %1, %2: %3 against %4 without the added indexes")
                                     .arg(i)
                                     .arg(column, with[i].value(column).toString(),
                                          without[i].value(column).toString())));
        }
    }
}

QTEST_GUILESS_MAIN(TestSpeedIndexes)
#include "tst_speed_indexes.moc"
