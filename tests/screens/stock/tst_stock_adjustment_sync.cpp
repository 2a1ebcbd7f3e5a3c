// A stock adjustment against the local account server: it reaches the other
// machine, and a sale made there afterwards still counts.

#include "core/database/local_db.h"
#include "core/repositories/sale_repository.h"
#include "providers/auth_provider.h"
#include "screens/stock/stock_adjustment_logic.h"
#include "support/shop_fixture.h"
#include "support/sync_server_fixture.h"
#include "support/sync_test_engine.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QTest>

using namespace twl;

namespace {

// Reads current_qty_base_unit from the local batches row for the id.
double stockOf(const QString& batchId)
{
    return localRow("batches", batchId).real("current_qty_base_unit");
}

} // namespace

class StockAdjustmentSyncTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows one batch across two machines. 7 are created on the first machine and pushed, and
    // the second machine pulls 7. The first writes off 2 (5) and syncs. The second sells 1 (4) and
    // syncs. The first machine then syncs and pulls only, and must still read 4, so the write-off
    // is neither lost nor applied twice.
    void aWriteOffReachesEveryMachineAndSurvivesAPull()
    {
        TestEnv env;
        TestServer server(TestServer::defaultSeed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        Machine first;
        Machine second;

        first.use();
        TestSyncEngine engine;
        ShopFixture shop("biz-1", "usr-ama");
        const QString rice = shop.addProduct("Rice", "bag", 50);
        const QString batch = shop.addBatch(rice, 7, 30);
        waitTask(engine.pushAllLocalData("biz-1"));
        waitTask(engine.syncAll("biz-1", "Admin"));
        // lastError is an optional; the message is shown only when it holds one.
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));

        second.use();
        TestSyncEngine other;
        waitTask(other.syncAll("biz-1", "Admin"));
        QCOMPARE(stockOf(batch), 7.0);

        first.use();
        UserSession session;
        session.id = "usr-ama";
        session.username = "ama";
        session.role = "Admin";
        session.businessId = "biz-1";
        Row listed;
        // The row for adjustStock comes from loadBatchWindow with no search text and no cursor. If
        // the batch were not in that window, listed would stay an empty Row.
        for (const Row& row : stock::loadBatchWindow("biz-1", QString(), std::nullopt)) {
            if (row.text("id") == batch)
                listed = row;
        }
        // The quantity is passed as text, the way it arrives from the field, and the reason is a
        // free-text string.
        const Result<stock::StockChange> written =
            stock::adjustStock(listed, "biz-1", stock::AdjustmentType::writeOff, "2", "Damaged", session);
        QVERIFY2(written, qPrintable(written.errorText()));
        QCOMPARE(stockOf(batch), 5.0);
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));

        second.use();
        // One unit is sold on the second machine after it has received the write-off, so the sale
        // starts from 5.
        const Result<QString> sale = SaleRepository::instance().createSale(
            "biz-1", std::nullopt, {shop.saleLine(batch, shop.baseUnitOf(rice), 1, 50)}, "Cash", std::nullopt, 50,
            "usr-ama");
        QVERIFY2(sale, qPrintable(sale.errorText()));
        waitTask(other.syncAll("biz-1", "Admin"));
        QVERIFY2(!other.lastError(), qPrintable(other.lastError().value_or(QString())));
        QCOMPARE(stockOf(batch), 4.0);

        first.use();
        waitTask(engine.syncAll("biz-1", "Admin"));
        QCOMPARE(stockOf(batch), 4.0);
        // pullOnly reads the server state without pushing, so a stale value stored remotely would
        // show up here as something other than 4.
        waitTask(engine.pullOnly("biz-1", "Admin"));
        QCOMPARE(stockOf(batch), 4.0);
    }
};

QTEST_GUILESS_MAIN(StockAdjustmentSyncTest)
#include "tst_stock_adjustment_sync.moc"
