/*
 * Tests the stock adjustment logic against the local database filled by ShopFixture. adjustStock
 * reads a listed batch row, the typed quantity and reason, and the acting user. When accepted, it
 * changes the batch stock, writes one audit_log entry and queues one batches UPDATE. When refused,
 * or when a write fails, stock, audit log and queue are all left as they were. Other tests cover a
 * sale landing mid-adjustment, a batch deleted after it was read, and a correction that blocks
 * later purchase edits. The last test covers loadBatchWindow's windowed, ordered and searched
 * listing and the sheet's display texts.
 */
#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "providers/auth_provider.h"
#include "screens/stock/stock_adjustment_logic.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"

#include <QTest>

using namespace twl;
using namespace twl::stock;

namespace {

// Shortcut to the local database, used for direct reads and raw writes that bypass the logic under
// test.
SqlDb& db()
{
    return LocalDb::instance().db();
}

// The acting user passed to adjustStock; audit entries must carry its id "u1" as user_id, and its
// business matches the fixture's "b1".
UserSession admin()
{
    UserSession session;
    session.id = QStringLiteral("u1");
    session.username = QStringLiteral("ama");
    session.role = QStringLiteral("Admin");
    session.businessId = QStringLiteral("b1");
    return session;
}

// The listed row of a batch, as the screen's window read gives it.
Row listed(const QString& batchId)
{
    // Reads one window of up to 1000 rows for "b1" from the start with no search, then picks the
    // batch by id. An empty Row means the batch is not listed, for example because it was emptied.
    for (const Row& row : loadBatchWindow("b1", QString(), std::nullopt, 1000)) {
        if (row.text("id") == batchId)
            return row;
    }
    return {};
}

// Ids are kept in the returned order, so the list comparisons check ordering.
QStringList ids(const Rows& rows)
{
    QStringList out;
    for (const Row& row : rows)
        out << row.text("id");
    return out;
}

} // namespace

// Registering the enum lets QTest data columns hold it.
Q_DECLARE_METATYPE(twl::stock::AdjustmentType)

class StockAdjustmentLogicTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the starting stock, the type, the typed quantity and reason, the expected
    // error (empty if accepted), the stock afterwards and the audit detail. A write-off subtracts
    // from the stock; a correction sets the counted figure.
    void adjustments_data()
    {
        QTest::addColumn<double>("stock");
        QTest::addColumn<AdjustmentType>("type");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("after");
        QTest::addColumn<QString>("detail");
        const auto off = AdjustmentType::writeOff;
        const auto count = AdjustmentType::correction;
        // Writing off 13 from 12 is refused, and the message shows the stock with one decimal.
        QTest::newRow("more than the stock") << 12.0 << off << "13"
                                             << "Lost"
                                             << "Cannot write off more than current stock (12.0)" << 12.0 << "";
        // The reason is trimmed, so "  Damaged " is logged as "Damaged"; the stock goes from 12 -
        // 3 to 9.
        QTest::newRow("3 from 12") << 12.0 << off << "3"
                                   << "  Damaged "
                                   << "" << 9.0 << "Write-off: 3.0 piece. Reason: Damaged";
        QTest::newRow("the whole stock") << 12.0 << off << "12"
                                         << "Expired"
                                         << "" << 0.0 << "Write-off: 12.0 piece. Reason: Expired";
        // A correction replaces the stock with the typed count, and the detail records both
        // figures: 12 to 10.
        QTest::newRow("12 to 10") << 12.0 << count << "10"
                                  << "Count correction"
                                  << "" << 10.0 << "Stock correction: 12.0 \u2192 10.0. Reason: Count correction";
        // A correction to the same figure is still accepted and logged.
        QTest::newRow("5.0 to 5.0") << 5.0 << count << "5"
                                    << "Recount"
                                    << "" << 5.0 << "Stock correction: 5.0 \u2192 5.0. Reason: Recount";
        QTest::newRow("raised above the stock") << 5.0 << count << "7.5"
                                                << "Found"
                                                << "" << 7.5 << "Stock correction: 5.0 \u2192 7.5. Reason: Found";
        // A count of 0 is refused with the same message as an empty quantity, so a correction
        // cannot empty a batch.
        QTest::newRow("a count of 0") << 12.0 << count << "0"
                                      << "Empty"
                                      << "Enter a quantity greater than 0" << 12.0 << "";
        // With both fields empty, the quantity error is the one reported, so quantity is checked
        // before reason.
        QTest::newRow("both empty") << 12.0 << off << ""
                                    << ""
                                    << "Enter a quantity greater than 0" << 12.0 << "";
        QTest::newRow("a blank reason") << 12.0 << off << "3"
                                        << "   "
                                        << "A reason is required" << 12.0 << "";
        // "Infinity" and "nan" read as numbers but are refused as not greater than 0.
        QTest::newRow("Infinity") << 12.0 << count << "Infinity"
                                  << "Found"
                                  << "Enter a quantity greater than 0" << 12.0 << "";
        QTest::newRow("NaN") << 12.0 << off << "nan"
                             << "Found"
                             << "Enter a quantity greater than 0" << 12.0 << "";
        // 2000000000000 is over the limit, while exactly 1000000000000 is accepted and set.
        QTest::newRow("too large") << 12.0 << count << "2000000000000"
                                   << "Found"
                                   << "Quantity is too large." << 12.0 << "";
        QTest::newRow("the largest count")
            << 12.0 << count << "1000000000000"
            << "Found"
            << "" << 1e12 << "Stock correction: 12.0 \u2192 1000000000000.0. Reason: Found";
        // A blank reason together with 20 > 12 reports the reason, so the reason is checked before
        // the stock limit.
        QTest::newRow("reason before limit") << 12.0 << off << "20"
                                             << ""
                                             << "A reason is required" << 12.0 << "";
    }
    void adjustments()
    {
        QFETCH(double, stock);
        QFETCH(AdjustmentType, type);
        QFETCH(QString, quantity);
        QFETCH(QString, reason);
        QFETCH(QString, error);
        QFETCH(double, after);
        QFETCH(QString, detail);
        TestEnv env;
        ShopFixture shop;
        const QString rice = shop.addProduct("Rice", "piece");
        const QString batch = shop.addBatch(rice, stock, 2, "B0000001", "batch-1");
        // The queue is emptied after the fixture's own inserts, so only the adjustment's changes
        // remain to inspect.
        ShopFixture::clearQueue();

        const Result<StockChange> result = adjustStock(listed(batch), "b1", type, quantity, reason, admin());
        QCOMPARE(result.errorText(), error);
        QCOMPARE(bool(result), error.isEmpty());
        QCOMPARE(ShopFixture::batchStock(batch), after);
        const Rows entries = ShopFixture::rows("SELECT * FROM audit_log");
        const QList<QueuedRow> queued = ShopFixture::queue();
        // On any refusal, neither an audit entry nor a queued change may exist.
        if (!error.isEmpty()) {
            QVERIFY(entries.isEmpty());
            QVERIFY(queued.isEmpty());
            return;
        }
        // An accepted adjustment logs exactly one "Product edited" entry on the batch, named as
        // product / batch number.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().text("action"), QStringLiteral("Product edited"));
        QCOMPARE(entries.first().text("entity_type"), QStringLiteral("batch"));
        QCOMPARE(entries.first().text("entity_id"), batch);
        QCOMPARE(entries.first().text("entity_name"), QStringLiteral("Rice / B0000001"));
        QCOMPARE(entries.first().text("user_id"), QStringLiteral("u1"));
        QCOMPARE(entries.first().text("detail"), detail);
        // Exactly one change is queued, and it is an UPDATE of batches.
        QCOMPARE(ShopFixture::queueSummary(queued), QStringList{"batches UPDATE"});
        QStringList keys = queued.first().payload.columns();
        // Sorting makes the key comparison independent of column order.
        keys.sort();
        // What happened travels, not the figure it left.
        QCOMPARE(
            keys,
            (QStringList{"adjusted_at", "adjustment_qty_base_unit", "adjustment_type", "id", "stock_adjustment_id"}));
        const Row& payload = queued.first().payload;
        QCOMPARE(payload.text("id"), batch);
        // The type travels as "write_off" or "count". The quantity is the typed figure in both
        // types: 3 for a write-off of 3, 10 for a correction to 10.
        QCOMPARE(payload.text("adjustment_type"), type == AdjustmentType::writeOff ? "write_off" : "count");
        QCOMPARE(payload.real("adjustment_qty_base_unit"), quantity.toDouble());
        // Every adjustment carries its own non-empty id.
        QVERIFY(!payload.text("stock_adjustment_id").isEmpty());
        QVERIFY(listed(batch).isEmpty() == (after == 0)); // an emptied batch leaves the list
    }

    // A sale landing between the sheet's checks and its write is counted: the
    // write-off comes off what the batch holds now, and the correction's
    // entry names that as its "before".
    void aSaleBetweenCheckAndWriteIsCounted_data()
    {
        QTest::addColumn<AdjustmentType>("type");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("after");
        QTest::addColumn<QString>("detail");
        // A sale of 2 leaves 10 by the time of the write. Writing off 3 leaves 7, writing off 12
        // is now too much, and a correction to 11 logs 10 as its "before".
        QTest::newRow("write-off") << AdjustmentType::writeOff << "3"
                                   << "" << 7.0 << "Write-off: 3.0 piece. Reason: Why";
        QTest::newRow("write-off now too much") << AdjustmentType::writeOff << "12"
                                                << "Cannot write off more than current stock (10.0)" << 10.0 << "";
        QTest::newRow("correction") << AdjustmentType::correction << "11"
                                    << "" << 11.0 << "Stock correction: 10.0 \u2192 11.0. Reason: Why";
    }
    void aSaleBetweenCheckAndWriteIsCounted()
    {
        QFETCH(AdjustmentType, type);
        QFETCH(QString, quantity);
        QFETCH(QString, error);
        QFETCH(double, after);
        QFETCH(QString, detail);
        TestEnv env;
        ShopFixture shop;
        const QString rice = shop.addProduct("Rice", "piece", 5);
        const QString batch = shop.addBatch(rice, 12, 2, "B0000001", "batch-1");
        // The row is read before the sale, so it still shows 12.
        const Row row = listed(batch);
        // The clock carries a callback that records a sale of 2 from the batch. The expected
        // results show it runs after adjustStock's checks and before its write.
        AppServices::setClock(std::make_shared<InterruptingClock>(env.clock().now(), [&] {
            const Result<QString> sale = SaleRepository::instance().createSale(
                "b1", std::nullopt, {shop.saleLine(batch, shop.baseUnitOf(rice), 2, 5)}, "Cash", std::nullopt, 10,
                "u1");
            QVERIFY(sale);
        }));
        const Result<StockChange> result = adjustStock(row, "b1", type, quantity, "Why", admin());
        QCOMPARE(result.errorText(), error);
        QCOMPARE(ShopFixture::batchStock(batch), after);
        // The sale writes its own audit entry, so only the non-sale entry is read; the refused row
        // expects an empty detail.
        QCOMPARE(db().scalar("SELECT detail FROM audit_log WHERE entity_type <> 'sale'").toString(), detail);
    }

    void aFailedAuditEntryLeavesTheStock()
    {
        TestEnv env;
        ShopFixture shop;
        const QString batch = shop.addBatch(shop.addProduct("Rice", "piece"), 12, 2, "B0000001", "batch-1");
        ShopFixture::clearQueue();
        // Every audit_log insert now fails with "disk full". The stock change must fail with it,
        // leaving 12, queueing nothing and passing the underlying message through.
        ShopFixture::failWrites("audit_log", "INSERT", "disk full");
        const Result<StockChange> result =
            adjustStock(listed(batch), "b1", AdjustmentType::writeOff, "3", "Lost", admin());
        QVERIFY(!result);
        QVERIFY2(result.errorText().contains("disk full"), qPrintable(result.errorText()));
        QCOMPARE(ShopFixture::batchStock(batch), 12.0);
        QVERIFY(ShopFixture::queue().isEmpty());
    }

    // A correction can bring a sold batch back to what it received, yet the
    // sale still takes from it: the purchase may not be rewritten then.
    void aCorrectionAfterASaleKeepsThePurchaseFromEdits()
    {
        TestEnv env;
        ShopFixture shop;
        const QString rice = shop.addProduct("Rice", "piece", 5);
        const QString supplier = shop.addSupplier("Mensah");
        // The purchase receives 10 at 2 for a total of 20, and its batch is found by purchase_id.
        // Selling 4 leaves 6, and the correction to 10 counts the stock up by 4, back to the
        // received figure.
        const PurchaseLineItem line = shop.purchaseLine(rice, shop.baseUnitOf(rice), 10, 2);
        const Result<QString> bought =
            PurchaseRepository::instance().createPurchase("b1", {line}, std::nullopt, supplier, 20);
        QVERIFY(bought);
        const QString batch = db().scalar("SELECT id FROM batches WHERE purchase_id=?", {bought.value()}).toString();
        QVERIFY(SaleRepository::instance().createSale(
            "b1", std::nullopt, {shop.saleLine(batch, shop.baseUnitOf(rice), 4, 5)}, "Cash", std::nullopt, 20, "u1"));
        QVERIFY(adjustStock(listed(batch), "b1", AdjustmentType::correction, "10", "Recount", admin()));
        QCOMPARE(ShopFixture::batchStock(batch), 10.0);

        // Editing the purchase to 12 is refused, naming both the 4 sold and the 4 counted up. The
        // batch, its stock of 10 and the total of 20 all stay unchanged.
        const Result<QString> edited = PurchaseRepository::instance().editPurchase(
            "b1", {shop.purchaseLine(rice, shop.baseUnitOf(rice), 12, 2)}, bought.value(), std::nullopt, supplier, 24);
        QCOMPARE(edited.errorText(),
                 QStringLiteral("Cannot change the lines of this purchase: 4 piece has been sold and its stock has "
                                "been counted up by 4 piece since it was received. Record a new purchase for the "
                                "difference instead, or keep the lines as they are and change only the supplier, "
                                "reference or amount paid."));
        QCOMPARE(ShopFixture::row("batches", batch).integer("is_deleted"), 0);
        QCOMPARE(ShopFixture::batchStock(batch), 10.0);
        QCOMPARE(ShopFixture::row("purchases", bought.value()).real("total_amount"), 20.0);
    }

    void aBatchDeletedMeanwhileIsRefused()
    {
        TestEnv env;
        ShopFixture shop;
        const QString batch = shop.addBatch(shop.addProduct("Rice", "piece"), 12, 2, "B0000001", "batch-1");
        // The row is read before the raw delete. adjustStock must recheck the database, refuse,
        // and leave the stock at 12.
        const Row row = listed(batch);
        db().execute("UPDATE batches SET is_deleted=1 WHERE id=?", {batch});
        const Result<StockChange> result = adjustStock(row, "b1", AdjustmentType::correction, "3", "Count", admin());
        QCOMPARE(result.errorText(), QStringLiteral("This batch was deleted meanwhile."));
        QCOMPARE(ShopFixture::batchStock(batch), 12.0);
    }

    void theListReadsWindowsInOrderAndSearchesInSql()
    {
        TestEnv env;
        ShopFixture shop;
        const QString rice = shop.addProduct("Rice", "kg");
        const QString beans = shop.addProduct("Black beans", "kg");
        const QString gone = shop.addProduct("Old stock", "kg");
        // Rows are listed by product name, then batch number. The expected list is b3 (Black
        // beans), kept (Old stock), b2 (Rice B0000001), then b1 (Rice B0000002). The zero-stock
        // and deleted batches are left out, and so is the other business. kept still shows
        // although its product is deleted.
        const QString b1 = shop.addBatch(rice, 5, 1, "B0000002", "r2");
        const QString b2 = shop.addBatch(rice, 5, 1, "B0000001", "r1");
        const QString b3 = shop.addBatch(beans, 2.5, 1, "B0000003", "k1");
        const QString empty = shop.addBatch(beans, 0, 1, "B0000004", "k0");
        const QString retired = shop.addBatch(beans, 3, 1, "B0000005", "k5");
        const QString kept = shop.addBatch(gone, 1, 1, "X 9", "g1");
        db().execute("UPDATE batches SET is_deleted=1 WHERE id=?", {retired});
        db().execute("UPDATE products SET is_deleted=1 WHERE id=?", {gone});
        ShopFixture other("b2");
        other.addBatch(other.addProduct("Rice", "kg", 0, "other-rice"), 9, 1, "B0000001", "elsewhere");
        Q_UNUSED(empty);

        QCOMPARE(ids(loadBatchWindow("b1", QString(), std::nullopt)), (QStringList{b3, kept, b2, b1}));
        // Two rows a window: the second starts after the last row of the first.
        const Rows first = loadBatchWindow("b1", QString(), std::nullopt, 2);
        QCOMPARE(ids(first), (QStringList{b3, kept}));
        QCOMPARE(ids(loadBatchWindow("b1", QString(), first.last(), 2)), (QStringList{b2, b1}));
        // A window started after the very last row is empty.
        QVERIFY(loadBatchWindow("b1", QString(), loadBatchWindow("b1", {}, std::nullopt).last(), 2).isEmpty());

        // Search ignores case and covers product name and batch number. A single blank matches
        // names containing one, so the text is not trimmed, and "%" matches nothing, so it is not
        // treated as a wildcard.
        QCOMPARE(ids(loadBatchWindow("b1", "RICE", std::nullopt)), (QStringList{b2, b1}));
        QCOMPARE(ids(loadBatchWindow("b1", "b0000003", std::nullopt)), QStringList{b3});
        QCOMPARE(ids(loadBatchWindow("b1", " ", std::nullopt)), (QStringList{b3, kept})); // as typed: a blank
        QCOMPARE(ids(loadBatchWindow("b1", "%", std::nullopt)), QStringList{});

        const Row row = listed(b3);
        QCOMPARE(row.text("product_name"), QStringLiteral("Black beans"));
        // A fractional stock shows two decimals (2.5 gives "2.50"), while a whole one shows none
        // (5 gives "5"); the subtitle uses the same format.
        QCOMPARE(stockLine(row), QStringLiteral("2.50 kg in stock"));
        QCOMPARE(stockLine(listed(b1)), QStringLiteral("5 kg in stock"));
        QCOMPARE(sheetSubtitle(row), QStringLiteral("Batch: B0000003  \u00b7  Current: 2.50 kg"));
        QCOMPARE(sheetTitle(row), QStringLiteral("Adjust Stock \u2014 Black beans"));
    }
};

QTEST_GUILESS_MAIN(StockAdjustmentLogicTest)
#include "tst_stock_adjustment_logic.moc"
