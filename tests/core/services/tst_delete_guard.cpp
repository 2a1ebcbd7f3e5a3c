/*
 * Checks when DeleteGuard refuses to delete a product or a supplier, and the reason text it gives.
 * Each slot writes ledger rows into its own TestEnv, asks the guard singleton, and compares the
 * Result's truth value and error text; an empty expected reason means deletion is allowed. The
 * expected texts fix which parts are named, in what order and with what plural, each followed by a
 * fixed tail. The walk-in supplier made by WalkInService is checked apart from the data rows.
 */
#include "core/database/local_db.h"
#include "core/services/delete_guard.h"
#include "core/services/walk_in_service.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

#include <QTest>

using namespace twl;
using namespace twl::fixture;

class TestDeleteGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void product_data()
    {
        QTest::addColumn<QList<double>>("batchStock"); // one live batch per value
        QTest::addColumn<int>("saleLines");            // taken from the first batch
        QTest::addColumn<QString>("reason");           // empty: allowed
        const QString tail = QStringLiteral(". Products with history are kept for reporting accuracy.");
        QTest::newRow("nothing") << QList<double>{} << 0 << QString();
        // 3.4 units round to 3, named before the one live batch.
        QTest::newRow("stock then batch")
            << QList<double>{3.4} << 0 << "Cannot delete: product has 3 units in stock, 1 batch" + tail;
        // 0.25 + 0.15 = 0.4 rounds to 0, so the stock part is left out and only the two batches
        // are named.
        QTest::newRow("stock rounding to 0 is not named")
            << QList<double>{0.25, 0.15} << 0 << "Cannot delete: product has 2 batches" + tail;
        // 2.5 rounds up to 3, not down to the even 2.
        QTest::newRow("halves round up") << QList<double>{2.5} << 0
                                         << "Cannot delete: product has 3 units in stock, 1 batch" + tail;
        // Once there are sale lines they are the only part named; the five empty batches go
        // unmentioned.
        QTest::newRow("sale lines hide batches")
            << QList<double>{0, 0, 0, 0, 0} << 2 << "Cannot delete: product has 2 sale lines" + tail;
        QTest::newRow("one sale line, singular")
            << QList<double>{0} << 1 << "Cannot delete: product has 1 sale line" + tail;
    }
    void product()
    {
        QFETCH(QList<double>, batchStock);
        QFETCH(int, saleLines);
        QFETCH(QString, reason);
        TestEnv env;
        QStringList batches;
        for (double qty : batchStock)
            batches.append(addBatch({.product = "p1", .qty = qty, .cost = 1}));
        // The sale alone does not block deletion, as the nothing row shows; only its lines tie it
        // to the product.
        const QString sale = addSale({.total = 10});
        for (int i = 0; i < saleLines; ++i)
            addSaleLine(sale, batches.first());
        addBatch({.product = "p2", .qty = 50, .cost = 1}); // another product's batch

        const Result<void> result = DeleteGuard::instance().checkProduct("p1");
        // An allowed result must also carry an empty error text.
        QCOMPARE(bool(result), reason.isEmpty());
        QCOMPARE(result.errorText(), reason);
    }

    void productLinesCountThroughDeletedBatches()
    {
        TestEnv env;
        const QString batch = addBatch({.product = "p1", .qty = 9, .cost = 1, .deleted = true});
        const QString sale = addSale({.total = 10});
        addSaleLine(sale, batch);
        addSaleLine(sale, batch, 1, /*deleted=*/true);
        // The batch is deleted, yet its live line still blocks deletion; the deleted line beside
        // it is not counted, so the text says 1 sale line.
        const Result<void> result = DeleteGuard::instance().checkProduct("p1");
        QVERIFY(!result);
        // The refusal is typed as a Conflict, not only worded as one.
        QCOMPARE(int(result.error().kind), int(ErrorKind::Conflict));
        QCOMPARE(result.errorText(),
                 "Cannot delete: product has 1 sale line. Products with history are kept for reporting accuracy.");
    }

    void supplier_data()
    {
        QTest::addColumn<double>("total");          // one live purchase of this total, 0: none
        QTest::addColumn<double>("paidAtPurchase"); // also a payment row, as recording a purchase writes it
        QTest::addColumn<double>("laterPayment");
        QTest::addColumn<QString>("reason");
        const QString tail = QStringLiteral(". Settle balance first.");
        QTest::newRow("no history") << 0.0 << 0.0 << 0.0 << QString();
        QTest::newRow("paid in full at purchase")
            << 100.0 << 100.0 << 0.0 << "Cannot delete: supplier has 1 purchase, 1 payment" + tail;
        // 100 of lines against 40 paid leaves 60, which adds the outstanding balance part.
        QTest::newRow("paid in part keeps the unpaid part")
            << 100.0 << 40.0 << 0.0 << "Cannot delete: supplier has 1 purchase, 1 payment, outstanding balance" + tail;
        // 40 and then 60 settle the 100, so only the counts are named.
        QTest::newRow("settled later") << 100.0 << 40.0 << 60.0
                                       << "Cannot delete: supplier has 1 purchase, 2 payments" + tail;
        QTest::newRow("unpaid") << 100.0 << 0.0 << 0.0
                                << "Cannot delete: supplier has 1 purchase, outstanding balance" + tail;
        // The 0.005 left unpaid is under 0.01, so no balance is named.
        QTest::newRow("within 0.01 is settled")
            << 100.0 << 99.995 << 0.0 << "Cannot delete: supplier has 1 purchase, 1 payment" + tail;
        QTest::newRow("payment only") << 0.0 << 0.0 << 25.0 << "Cannot delete: supplier has 1 payment" + tail;
    }
    void supplier()
    {
        QFETCH(double, total);
        QFETCH(double, paidAtPurchase);
        QFETCH(double, laterPayment);
        QFETCH(QString, reason);
        TestEnv env;
        const QString supplier = addSupplier("b1", "Kamara Traders");
        if (total > 0) {
            // A paid amount is written both on the purchase and as a payment row; the payment
            // count in the texts follows the rows.
            const QString purchase = addPurchase({.supplier = supplier, .total = total, .paid = paidAtPurchase});
            addPurchaseLine(purchase, total);
            if (paidAtPurchase > 0)
                addSupplierPayment({.party = supplier, .amount = paidAtPurchase});
        }
        if (laterPayment > 0)
            addSupplierPayment({.party = supplier, .amount = laterPayment});
        // Deleted history never counts.
        const QString gone = addPurchase({.supplier = supplier, .total = 70, .deleted = true});
        addPurchaseLine(gone, 70);
        addSupplierPayment({.party = supplier, .amount = 5, .deleted = true});

        const Result<void> result = DeleteGuard::instance().checkSupplier(supplier);
        QCOMPARE(bool(result), reason.isEmpty());
        QCOMPARE(result.errorText(), reason);
    }

    void walkInSupplierIsNeverDeleted()
    {
        TestEnv env;
        // The walk-in rows for b1 must exist before the guard is asked about one of them.
        QVERIFY(WalkInService::instance().ensureWalkIns("b1"));
        const Result<void> result = DeleteGuard::instance().checkSupplier(WalkInService::supplierId("b1"));
        QVERIFY(!result);
        QCOMPARE(result.errorText(), "Cannot delete: the walk-in supplier is part of every business.");
        // Another business's walk-in id on a row of this business is an ordinary supplier.
        const QString other = addSupplier("b1", "Look-alike", 0, WalkInService::supplierId("b2"));
        // Success here shows that the refusal depends on the business the row belongs to, not on
        // the id text alone.
        QVERIFY(DeleteGuard::instance().checkSupplier(other));
    }
};

QTEST_GUILESS_MAIN(TestDeleteGuard)
#include "tst_delete_guard.moc"
