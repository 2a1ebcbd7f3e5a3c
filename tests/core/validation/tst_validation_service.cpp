/*
 * Tests ValidationService's checks on sale quantities, on payments against a total and on supplier
 * payments against what a supplier is owed. Each case that needs stored data builds it in a fresh
 * TestEnv through the ledger fixture. It then compares the returned Result with an expected
 * message, where an empty message means valid. The rows pin down the texts, the two-decimal
 * rounding in messages, and the small tolerance that lets floating-point noise pass while a real
 * excess is still refused.
 */
#include "core/database/local_db.h"
#include "core/validation/validation_service.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

#include <QTest>

#include <limits>

using namespace twl;
using namespace twl::fixture;

namespace {

// Non-finite inputs, each expected to be refused with a valid-number message.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// 0.3 added ten times is 2.9999999999999996, as stock kept by repeated sales.
double tenTimes(double part)
{
    double sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += part;
    return sum;
}

QString errorOf(const Result<void>& result)
{
    return result.errorText();
}

// A supplier owed `owed` by the balance rule: a purchase of 150 less 150 −
// `owed` of payments. Its stored balance_owed says 1000, which must not count.
QString supplierOwed(double owed)
{
    const QString supplier = addSupplier("b1", "Kamara Traders", 1000);
    addPurchaseLine(addPurchase({.supplier = supplier, .total = 150}), 150);
    // Paying 150 - owed leaves owed outstanding: for 100 it pays 50, and for 0 the purchase is
    // paid in full.
    addSupplierPayment({.party = supplier, .amount = 150 - owed});
    return supplier;
}

} // namespace

class TestValidationService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saleItem_data()
    {
        QTest::addColumn<double>("stock");
        // held is added to the batch stock: 5 in stock plus 2 held allows 7.
        QTest::addColumn<double>("held");
        QTest::addColumn<double>("requested");
        QTest::addColumn<QString>("error"); // empty: valid
        QTest::newRow("zero") << 5.0 << 0.0 << 0.0 << "Quantity must be greater than zero.";
        QTest::newRow("negative") << 5.0 << 0.0 << -1.0 << "Quantity must be greater than zero.";
        QTest::newRow("held counts") << 5.0 << 2.0 << 7.0 << "";
        // 7.0001 is refused even though the message rounds both sides to 7.00.
        QTest::newRow("just above") << 5.0 << 2.0 << 7.0001
                                    << "Insufficient stock. Available: 7.00 units. Requested: 7.00.";
        QTest::newRow("above") << 3.0 << 0.0 << 12.5 << "Insufficient stock. Available: 3.00 units. Requested: 12.50.";
        // tenTimes(0.3) is 2.9999999999999996, below 3, yet the request passes; 3 * 1.1 is
        // likewise just above 3.3.
        QTest::newRow("stock summed from 10 x 0.3, requested 3") << tenTimes(0.3) << 0.0 << 3.0 << "";
        QTest::newRow("requested 3 x 1.1 against 3.3") << 3.3 << 0.0 << 3 * 1.1 << "";
        QTest::newRow("requested 3 x 0.1 against 0.3") << 0.3 << 0.0 << 3 * 0.1 << "";
        // The tolerance is smaller than 0.000001, so this small excess is still refused.
        QTest::newRow("a real excess still refuses")
            << tenTimes(0.3) << 0.0 << 3.000001 << "Insufficient stock. Available: 3.00 units. Requested: 3.00.";
        QTest::newRow("NaN") << 5.0 << 0.0 << kNaN << "Quantity must be a valid number.";
        QTest::newRow("infinity") << 5.0 << 0.0 << kInf << "Quantity must be a valid number.";
        // A NaN held amount gets the same message as a bad quantity.
        QTest::newRow("NaN held") << 5.0 << kNaN << 1.0 << "Quantity must be a valid number.";
    }
    void saleItem()
    {
        QFETCH(double, stock);
        QFETCH(double, held);
        QFETCH(double, requested);
        QFETCH(QString, error);
        TestEnv env;
        const QString batch = addBatch({.qty = stock, .cost = 1});
        const Result<void> result = ValidationService::instance().validateSaleItem(batch, held, requested);
        QCOMPARE(bool(result), error.isEmpty());
        QCOMPARE(errorOf(result), error);
    }

    void saleItemMissingOrDeletedBatch()
    {
        TestEnv env;
        // A deleted batch is treated like an unknown id, whatever its stock.
        const QString gone = addBatch({.qty = 50, .cost = 1, .deleted = true});
        QCOMPARE(errorOf(ValidationService::instance().validateSaleItem(gone, 0, 1)), "Batch not found.");
        QCOMPARE(errorOf(ValidationService::instance().validateSaleItem("nothing", 0, 1)), "Batch not found.");
    }

    void saleItemQuantityCheckedBeforeDatabase()
    {
        TestEnv env;
        // A database that cannot be opened is never reached for a quantity of 0.
        fixture::makeDatabaseUnreadable(env.databasePath());
        QCOMPARE(errorOf(ValidationService::instance().validateSaleItem("b", 0, 0)),
                 "Quantity must be greater than zero.");
        // A quantity of 1 passes the early check and reaches the database, so the failure is of
        // kind Storage.
        QCOMPARE(ValidationService::instance().validateSaleItem("b", 0, 1).error().kind, ErrorKind::Storage);
    }

    void payment_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("error");
        // Paying nothing of nothing is valid.
        QTest::newRow("zero of zero") << 0.0 << 0.0 << "";
        QTest::newRow("in full") << 100.0 << 100.0 << "";
        QTest::newRow("in part") << 40.0 << 100.0 << "";
        // An excess of 0.004 is refused although the message shows both as 100.00; the noise of
        // 0.1 + 0.2 against 0.3 passes.
        QTest::newRow("just above") << 100.004 << 100.0 << "Amount paid (100.00) cannot exceed total (100.00).";
        QTest::newRow("above") << 1234.5 << 1000.0 << "Amount paid (1234.50) cannot exceed total (1000.00).";
        QTest::newRow("negative") << -0.01 << 100.0 << "Amount paid cannot be negative.";
        QTest::newRow("rounding noise") << 0.1 + 0.2 << 0.3 << "";
        QTest::newRow("NaN paid") << kNaN << 100.0 << "Amount paid must be a valid number.";
        QTest::newRow("infinite paid") << kInf << 100.0 << "Amount paid must be a valid number.";
        QTest::newRow("NaN total") << 10.0 << kNaN << "Total must be a valid number.";
    }
    void payment()
    {
        QFETCH(double, paid);
        QFETCH(double, total);
        QFETCH(QString, error);
        // No TestEnv here: the payment check runs with no database set up.
        const Result<void> result = ValidationService::instance().validatePayment(paid, total);
        QCOMPARE(bool(result), error.isEmpty());
        QCOMPARE(errorOf(result), error);
    }

    void supplierPayment_data()
    {
        QTest::addColumn<double>("owed");
        // change is signed: a negative value pays the supplier, a positive one raises what is
        // owed.
        QTest::addColumn<double>("change");
        QTest::addColumn<QString>("error");
        // Paying 100.009 against 100 owed passes, so the tolerance reaches at least 0.009.
        QTest::newRow("within tolerance") << 100.0 << -100.009 << "";
        QTest::newRow("raise") << 0.0 << 50.0 << "";
        QTest::newRow("too much")
            << 100.0 << -150.0
            << "Payment would exceed what is owed. Supplier balance is 100.00. Maximum payment: 100.00.";
        QTest::newRow("NaN") << 100.0 << kNaN << "Payment must be a valid number.";
        QTest::newRow("minus infinity") << 100.0 << -kInf << "Payment must be a valid number.";
    }
    void supplierPayment()
    {
        QFETCH(double, owed);
        QFETCH(double, change);
        QFETCH(QString, error);
        TestEnv env;
        const QString supplier = supplierOwed(owed);
        const Result<void> result = ValidationService::instance().validateSupplierPayment(supplier, change);
        QCOMPARE(bool(result), error.isEmpty());
        QCOMPARE(errorOf(result), error);
    }

    void supplierPaymentOfUnknownOrDeletedSupplier()
    {
        TestEnv env;
        // An unknown supplier raises no error, even for a payment of 1000.
        QVERIFY(ValidationService::instance().validateSupplierPayment("nobody", -1000));
        // A deleted supplier's balance still counts.
        const QString supplier = supplierOwed(10);
        // After the supplier is marked deleted, paying 20 against 10 owed is still refused.
        LocalDb::instance().db().execute("UPDATE suppliers SET is_deleted=1 WHERE id=?", {supplier});
        QVERIFY(!ValidationService::instance().validateSupplierPayment(supplier, -20));
    }
};

QTEST_GUILESS_MAIN(TestValidationService)
#include "tst_validation_service.moc"
