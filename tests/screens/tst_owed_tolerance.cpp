// What is left to pay counts as owed only above a cent, as the books store
// it: a sale of 100 paid 99.99 leaves 0.0100000000000051, which is a cent.
// Every screen that colours or labels what is left on a sale, a purchase or
// a party asks the same question (isOwedAmount), checked here over one table.

#include "core/services/balances.h"
#include "screens/customers/customers_logic.h"
#include "screens/purchases/purchases_logic.h"
#include "screens/sales/sales_logic.h"
#include "screens/suppliers/suppliers_logic.h"
#include "support/rows.h"
#include "support/test_env.h"

#include <QTest>

using namespace twl;

class TestOwedTolerance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void owedOnlyAboveACent_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("owed");
        QTest::addColumn<QString>("label");
        QTest::newRow("half a cent") << 100.0 << 99.995 << false << "";
        QTest::newRow("exactly a cent") << 0.01 << 0.0 << false << "";
        QTest::newRow("a cent as stored (100 - 99.99)") << 100.0 << 99.99 << false << "";
        QTest::newRow("two cents") << 100.0 << 99.98 << true << "Le 0.02";
    }
    void owedOnlyAboveACent()
    {
        QFETCH(double, total);
        QFETCH(double, paid);
        QFETCH(bool, owed);
        QFETCH(QString, label);
        const double left = total - paid;
        QCOMPARE(isOwedAmount(left), owed);

        // The sales history and the purchases list (and the report cards,
        // the party details and the new-sale screen, which ask isOwedAmount).
        const Row document{{"total_amount", total}, {"amount_paid", paid}};
        QCOMPARE(sales::paymentStatusText(document), owed ? "Owed: " + label : QString("Paid"));
        QCOMPARE(purchases::paymentStatusText(document), owed ? "Owe: " + label : QString("Paid"));
        // The customers list offers a statement only for what is owed.
        QCOMPARE(customers::tileFigures(Row{{"computed_balance", left}, {"computed_credit", 0.0}}).statementChip, owed);

        // The supplier payment form's open purchases and the batch of
        // payment requests read the stored rows.
        TestEnv env;
        const QString supplier = fixture::addSupplier({.name = "Mensah"});
        const QString purchase = fixture::addPurchase({.supplier = supplier, .total = total, .paid = paid});
        fixture::addPurchaseLine({.purchase = purchase, .qty = 1, .cost = total});
        if (paid > 0)
            fixture::addSupplierPayment({.party = supplier, .amount = paid, .document = purchase});
        QCOMPARE(suppliers::loadOpenPurchases(supplier).size(), owed ? 1 : 0);
        QCOMPARE(suppliers::suppliersOwed("b1").size(), owed ? 1 : 0);
    }
};

QTEST_MAIN(TestOwedTolerance)
#include "tst_owed_tolerance.moc"
