// A report of more rows than a window that is not read a window at a time
// (the inventory's batches) is searched on a reader: the keystroke returns at
// once, the rows listed before stay until the answer lands, and a newer
// keystroke's answer is the one shown.

#include "core/database/local_db.h"
#include "screens/reports/report_windows.h"
#include "screens/reports/screens/inventory_report_screen.h"
#include "support/counter_fixture.h"
#include "support/counter_window.h"
#include "support/test_env.h"
#include "widgets/theme/app_theme.h"

#include <QCoro/QCoroSignal>
#include <QTest>

#include <memory>

using namespace twl;
using namespace twl::reports;

namespace {

QStringList batchNumbers(const Rows& rows)
{
    QStringList numbers;
    for (const Row& row : rows)
        numbers << row.text("batch_number");
    numbers.sort();
    return numbers;
}

} // namespace

class TestReportSearchReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void cleanup()
    {
        clearReportFamilies();
        setReportReader({});
        setReportWindow(0);
    }

    void searchOfManyRowsLandsFromAReader()
    {
        TestEnv env;
        CounterShop shop; // batches B0000001, B0000002 (rice) and B0000003 (oil)
        setReportWindow(2);
        // Every read waits for its own gate, as a busy reader would.
        QList<std::shared_ptr<Notifier>> gates;
        setReportReader([&gates](ReportRead read) -> QCoro::Task<Rows> {
            auto gate = std::make_shared<Notifier>();
            gates.append(gate);
            co_await qCoro(gate.get(), &Notifier::changed);
            co_return read(LocalDb::instance().db());
        });
        testing::CounterWindow w;
        w.push("/reports/inventory");
        auto* screen = w.page<InventoryReportScreen>();
        QVERIFY(screen);
        QCOMPARE(gates.size(), 2); // the batches, and the opening's first of them
        gates[0]->notifyChanged(); // the batches
        QTRY_VERIFY(screen->isLoaded());
        QCOMPARE(screen->listedRows().size(), 3);
        QVERIFY(!screen->isWindowed());
        gates[1]->notifyChanged(); // the opening, landing after them, changes nothing
        QCoreApplication::processEvents();
        QCOMPARE(screen->list()->rowModel()->rowCount(), 3);

        // Two keystrokes, each searched on a reader: the rows stay meanwhile.
        screen->setSearch("B000000");
        screen->setSearch("B0000003");
        QCOMPARE(gates.size(), 4);
        QVERIFY(!screen->isSettled());
        QCOMPARE(screen->listedRows().size(), 3);
        // The newer answer lands first; the older one then changes nothing.
        gates[3]->notifyChanged();
        QTRY_VERIFY(screen->isSettled());
        QCOMPARE(batchNumbers(screen->listedRows()), QStringList{"B0000003"});
        gates[2]->notifyChanged();
        QCoreApplication::processEvents();
        QCOMPARE(batchNumbers(screen->listedRows()), QStringList{"B0000003"});
        QCOMPARE(screen->list()->rowModel()->rowCount(), 1);

        // The wider search again is read again; no search lists every row at once.
        screen->setSearch("B000000");
        QCOMPARE(gates.size(), 5);
        gates[4]->notifyChanged();
        QTRY_VERIFY(screen->isSettled());
        QCOMPARE(batchNumbers(screen->listedRows()), (QStringList{"B0000001", "B0000002", "B0000003"}));
        screen->setSearch("");
        QCOMPARE(screen->listedRows().size(), 3);
        QCOMPARE(gates.size(), 5);
    }

    void fewRowsAreSearchedAtOnce()
    {
        TestEnv env;
        CounterShop shop;
        testing::CounterWindow w;
        w.push("/reports/inventory");
        auto* screen = w.page<InventoryReportScreen>();
        QVERIFY(screen);
        QTRY_VERIFY(screen->isLoaded());
        screen->setSearch("b0000002");
        QVERIFY(screen->isSettled());
        QCOMPARE(batchNumbers(screen->listedRows()), QStringList{"B0000002"});
    }
};

QTEST_MAIN(TestReportSearchReader)
#include "tst_report_search_reader.moc"
