/*
 * Tests the payments logic for customers and suppliers: splitting parties by balance, checking
 * typed amounts, and recording, editing and deleting payments in the local database. Each test
 * makes its own TestEnv and a Shop, which holds one product, one batch, customer Ama and supplier
 * Kola in business "b1". It then uses sell or buy to create a balance before calling
 * recordPayment, editPayment or deletePayment. The sync queue is cleared just before the action
 * under test, so the queue checks see only that action's entries, and queueMismatch must come back
 * empty. Stored rows, audit entries and computed balances are checked after each write.
 */
#include "core/database/local_db.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/balances.h"
#include "providers/auth_provider.h"
#include "screens/payments/payments_logic.h"
#include "screens/suppliers/suppliers_logic.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace twl;
using namespace twl::payments;

namespace {

// Shorthand for the shared local database connection, used wherever a test reads or changes rows
// with its own SQL.
SqlDb& db()
{
    return LocalDb::instance().db();
}

// Builds a session for user "ama" in business "b1". The role string is passed through unchanged,
// so "admin" and "Admin" are different roles to the code under test.
UserSession sessionAs(const QString& role)
{
    UserSession session;
    session.id = QStringLiteral("u1");
    session.username = QStringLiteral("ama");
    session.role = role;
    session.businessId = QStringLiteral("b1");
    return session;
}

// Builds the form's draft as the screen would pass it: the amount as raw text, the method
// defaulting to "Cash" and the notes empty unless given.
PaymentDraft draft(const QString& amount, const QString& method = QStringLiteral("Cash"), const QString& notes = {})
{
    return {amount, method, notes};
}

// Rice by the piece (price 10) from one batch of 100, the customer Ama and
// the supplier Kola, in business "b1".
struct Shop {
    // Inserts the rows for each test; the QString members below keep the ids it returns.
    ShopFixture fx;
    QString rice, piece, batch, ama, kola;

    Shop()
    {
        rice = fx.addProduct("Rice", "piece", 10, "rice");
        piece = fx.baseUnitOf(rice);
        batch = fx.addBatch(rice, 100, 4, "B0000001", "batch-1");
        ama = fx.addCustomer("Ama", "ama");
        kola = fx.addSupplier("Kola", 0, "kola");
        // Clears the queue so the setup's own inserts never appear in a test's queue checks.
        ShopFixture::clearQueue();
    }

    // Sells `pieces` at price 10 to Ama with `paid` taken at the till, so Ama owes pieces*10 -
    // paid; for example, sell(2, 0) leaves 20 owed. qFatal aborts the run because every check
    // after it depends on the sale existing.
    QString sell(double pieces, double paid) const
    {
        const Result<QString> result = SaleRepository::instance().createSale(
            fx.businessId(), ama, {fx.saleLine(batch, piece, pieces, 10)}, "Cash", std::nullopt, paid, fx.userId());
        if (!result)
            qFatal("sale failed: %s", qPrintable(result.errorText()));
        return result.value();
    }

    // Buys `qty` at `cost` from Kola with `paid` up front; buy(10, 10, 0) leaves 100 owed, as
    // supplierPaymentsMoveTheStoredBalance confirms.
    QString buy(double qty, double cost, double paid) const
    {
        const Result<QString> result = PurchaseRepository::instance().createPurchase(
            fx.businessId(), {fx.purchaseLine(rice, piece, qty, cost)}, QStringLiteral("PO-1"), kola, paid);
        if (!result)
            qFatal("purchase failed: %s", qPrintable(result.errorText()));
        return result.value();
    }

    // Each call reads the row again, so a row passed after a write carries the current values.
    static Row customerRow(const QString& id) { return ShopFixture::row("customers", id); }
    Row amaRow() const { return customerRow(ama); }
    Row kolaRow() const { return ShopFixture::row("suppliers", kola); }

    // Finds the live payment linked through `column`, such as the payment created with a sale
    // through sale_id. The table and column names are pasted into the SQL, so only literal names
    // are passed here.
    static Row paymentOf(const QString& table, const QString& column, const QString& id)
    {
        return db().queryOne(QStringLiteral("SELECT * FROM %1 WHERE %2=? AND is_deleted=0").arg(table, column), {id});
    }
};

// Reads amount_paid without filtering on is_deleted, so a retired sale or purchase can still be
// read.
double amountPaid(const QString& table, const QString& id)
{
    return db().scalar(QStringLiteral("SELECT amount_paid FROM %1 WHERE id=?").arg(table), {id}).toDouble();
}

// Counts only rows with is_deleted=0. Deleted payments stay readable through ShopFixture::row, as
// the roles test shows, so a delete is a soft delete.
qint64 livePayments(const QString& table)
{
    return ShopFixture::count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE is_deleted=0").arg(table));
}

} // namespace

// Each slot builds its own TestEnv and Shop, so no test depends on rows left by another.
class PaymentsLogicTest : public QObject {
    Q_OBJECT

private slots:
    void partyListsSplitByBalanceAndSearchNamesOnly()
    {
        TestEnv env;
        Shop shop;
        const QString kalilu = shop.fx.addCustomer("Kalilu");
        shop.fx.addCustomer("ALI TRADERS");
        shop.fx.addCustomer("Bintu");
        // Gives Ama a phone containing "ali", so the search below shows that phones are not
        // matched.
        db().execute("UPDATE customers SET phone='ali-phone' WHERE id=?", {shop.ama});
        // Kalilu's sale is paid in full, so Ama is the only customer with a balance.
        shop.sell(2, 0); // Ama owes 20
        (void)SaleRepository::instance()
            .createSale("b1", kalilu, {shop.fx.saleLine(shop.batch, shop.piece, 1, 10)}, "Cash", std::nullopt, 10, "u1")
            .value();

        // The list is expected to start with "ALI TRADERS", ahead of Ama, Bintu and Kalilu.
        const Rows rows = loadParties(PartyKind::customer, "b1");
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.first().text("name"), QStringLiteral("ALI TRADERS"));
        const PartySections all = splitParties(rows, QString());
        QCOMPARE(all.outstanding.size(), 1);
        QCOMPARE(all.outstanding.first().real("_balance"), 20.0);
        QCOMPARE(all.settled.size(), 3);

        // The search text is trimmed and matched case-insensitively against names: "ali" hits "ALI
        // TRADERS" and "Kalilu". The settled rows come before the outstanding rows in the list
        // built below.
        const PartySections ali = splitParties(rows, QStringLiteral("  ali "));
        QStringList names;
        for (const Row& row : ali.settled + ali.outstanding)
            names << row.text("name");
        QCOMPARE(names, (QStringList{"ALI TRADERS", "Kalilu"})); // Ama's phone is not searched
        // With an empty business id no supplier is expected, even though Kola exists in "b1".
        QVERIFY(loadParties(PartyKind::supplier, QString()).isEmpty());
    }

    // Pins the boundary: a balance of 0.001 or less counts as settled, and anything above it
    // counts as outstanding.
    void outstandingThreshold_data()
    {
        QTest::addColumn<double>("balance");
        QTest::addColumn<bool>("outstanding");
        QTest::newRow("0.001 is settled") << 0.001 << false;
        QTest::newRow("0.0011 is outstanding") << 0.0011 << true;
        QTest::newRow("0 is settled") << 0.0 << false;
    }
    void outstandingThreshold()
    {
        QFETCH(double, balance);
        QFETCH(bool, outstanding);
        QCOMPARE(isOutstanding(Row{{"_balance", balance}}), outstanding);
    }

    // Text that does not parse to a finite positive number gets the zero message, including
    // "1,000" and "Infinity". 2e12 is refused as too large even though the balance would allow it.
    // The upper limit is balance plus the edited payment's old amount: with balance 20 and an old
    // amount of 50 the most allowed is 70, so 80 is refused, and 20.0005 passes within the
    // tolerance.
    void formChecksAmounts_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("oldAmount");
        QTest::addColumn<QString>("error");
        const QString zero = "Amount must be greater than zero";
        QTest::newRow("untouched") << "0.00" << 20.0 << 0.0 << zero;
        QTest::newRow("negative") << "-5" << 20.0 << 0.0 << zero;
        QTest::newRow("grouped") << "1,000" << 2000.0 << 0.0 << zero;
        QTest::newRow("letters") << "abc" << 20.0 << 0.0 << zero;
        QTest::newRow("infinity") << "Infinity" << 20.0 << 0.0 << zero;
        QTest::newRow("too large") << "2000000000000" << 3e12 << 0.0 << QString("Amount is too large.");
        QTest::newRow("within tolerance") << "20.0005" << 20.0 << 0.0 << QString();
        QTest::newRow("above the balance")
            << "25" << 20.0 << 0.0
            << "Payment of Le 25.00 would make balance negative (current balance: Le 20.00). Max payment: Le 20.00";
        QTest::newRow("settled party")
            << "1" << 0.0 << 0.0
            << "Payment of Le 1.00 would make balance negative (current balance: Le 0.00). Max payment: Le 0.00";
        QTest::newRow("edit of 50 up to 70") << "70" << 20.0 << 50.0 << QString();
        QTest::newRow("edit of 50 to 80")
            << "80" << 20.0 << 50.0
            << "Payment of Le 80.00 would make balance negative (current balance: Le 20.00). Max payment: Le 70.00";
    }
    void formChecksAmounts()
    {
        QFETCH(QString, amount);
        QFETCH(double, balance);
        QFETCH(double, oldAmount);
        QFETCH(QString, error);
        QCOMPARE(checkAmount(amount, balance, oldAmount).errorText(), error);
    }

    // The same limits, checked again inside the write against what is stored.
    void writesCheckTheStoredBalance_data()
    {
        QTest::addColumn<double>("existing"); // 0: a new payment
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("error");
        QTest::newRow("new 20.0005") << 0.0 << "20.0005" << QString();
        QTest::newRow("new 25") << 0.0 << "25"
                                << "Payment of Le 25.00 would make balance negative (current balance: Le 20.00). "
                                   "Max payment: Le 20.00";
        QTest::newRow("edit 50 to 70") << 50.0 << "70" << QString();
        QTest::newRow("edit 50 to 80") << 50.0 << "80"
                                       << "Payment of Le 80.00 would make balance negative (current balance: Le "
                                          "20.00). Max payment: Le 70.00";
    }
    // Repeats the limits through the real writes, where the balance comes from the stored rows
    // rather than from the caller.
    void writesCheckTheStoredBalance()
    {
        QFETCH(double, existing);
        QFETCH(QString, amount);
        QFETCH(QString, error);
        TestEnv env;
        Shop shop;
        // Worked case: with existing 50 this sells 7 pieces for 70, and recording the 50 brings
        // the balance to 20. With existing 0 it sells 2 pieces for 20.
        shop.sell(2 + existing / 10, 0); // owes 20 once the existing payment is made
        std::optional<Row> payment;
        if (existing > 0) {
            payment = recordPayment(PartyKind::customer, shop.amaRow(), "b1", draft(QString::number(existing)),
                                    sessionAs("Admin"))
                          .value()
                          .payment;
        }
        QCOMPARE(computeCustomerBalance(shop.ama), 20.0);
        // Clears the queue after setup so only the write under test is checked below.
        ShopFixture::clearQueue();

        const PaymentResult result = payment
            ? editPayment(PartyKind::customer, shop.amaRow(), *payment, draft(amount), sessionAs("Admin"))
            : recordPayment(PartyKind::customer, shop.amaRow(), "b1", draft(amount), sessionAs("Admin"));
        QCOMPARE(result.errorText(), error);
        QCOMPARE(bool(result), error.isEmpty());
        // A refused write queues nothing, and a successful one queues entries that must match the
        // stored rows.
        QCOMPARE(ShopFixture::queue().isEmpty(), !error.isEmpty());
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());
    }

    // The amount " 12.5 " is trimmed and stored as 12.5, and notes of only spaces are stored as
    // NULL. A payment made from the form has no sale_id, and its payment_date equals created_at.
    // The write queues exactly one INSERT, and the audit entry names Ama and the session's
    // username.
    void newPaymentIsWrittenQueuedAndAudited()
    {
        TestEnv env;
        Shop shop;
        shop.sell(5, 0);
        ShopFixture::clearQueue();
        const PaymentResult result = recordPayment(PartyKind::customer, shop.amaRow(), "b1",
                                                   draft(" 12.5 ", "Cheque", "   "), sessionAs("Sales"));
        QVERIFY2(result, qPrintable(result.errorText()));
        const Row stored = ShopFixture::row("customer_payments", result.value().payment.text("id"));
        QCOMPARE(stored.real("amount"), 12.5);
        QCOMPARE(stored.text("payment_method"), QStringLiteral("Cheque"));
        QVERIFY(stored.isNull("notes"));
        QVERIFY(stored.isNull("sale_id"));
        QCOMPARE(stored.text("payment_date"), stored.text("created_at"));
        QCOMPARE(ShopFixture::queueSummary(ShopFixture::queue()), QStringList{"customer_payments INSERT"});
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());
        const Row entry = db().queryOne("SELECT * FROM audit_log ORDER BY id DESC LIMIT 1");
        QCOMPARE(entry.text("action"), QStringLiteral("Payment recorded"));
        QCOMPARE(entry.text("entity_name"), QStringLiteral("Ama"));
        QCOMPARE(entry.text("username"), QStringLiteral("ama"));
    }

    void editSendsChangedColumnsAndAuditsBothAmounts()
    {
        TestEnv env;
        Shop shop;
        shop.sell(10, 0);
        Row payment =
            recordPayment(PartyKind::customer, shop.amaRow(), "b1", draft("50"), sessionAs("Admin")).value().payment;
        // Empties the stored method, to show that draftFor falls back to "Cash" and formats the
        // amount as "50.00".
        db().execute("UPDATE customer_payments SET payment_method=NULL WHERE id=?", {payment.text("id")});
        payment = ShopFixture::row("customer_payments", payment.text("id"));
        QCOMPARE(draftFor(payment).method, QStringLiteral("Cash"));
        QCOMPARE(draftFor(payment).amount, QStringLiteral("50.00"));
        ShopFixture::clearQueue();

        PaymentDraft changed = draftFor(payment);
        changed.amount = "70";
        // The notes are stored trimmed, as "late".
        changed.notes = "  late  ";
        const PaymentResult result =
            editPayment(PartyKind::customer, shop.amaRow(), payment, changed, sessionAs("Account"));
        QVERIFY2(result, qPrintable(result.errorText()));
        const Row stored = ShopFixture::row("customer_payments", payment.text("id"));
        QCOMPARE(stored.real("amount"), 70.0);
        QCOMPARE(stored.text("payment_method"), QStringLiteral("Cash"));
        QCOMPARE(stored.text("notes"), QStringLiteral("late"));
        // An edit leaves the original payment date in place.
        QCOMPARE(stored.text("payment_date"), payment.text("payment_date"));

        const QList<QueuedRow> queued = ShopFixture::queue();
        QCOMPARE(ShopFixture::queueSummary(queued), QStringList{"customer_payments UPDATE"});
        // The UPDATE payload holds only the ids, keys, is_deleted, updated_at and the changed
        // fields. payment_method is among them because the stored NULL became "Cash";
        // payment_date, which did not change, is absent.
        QStringList keys = queued.first().payload.columns();
        keys.sort();
        QCOMPARE(keys,
                 (QStringList{"amount", "business_id", "customer_id", "id", "is_deleted", "notes", "payment_method",
                              "updated_at"}));
        QCOMPARE(ShopFixture::queueMismatch(queued), QString());

        const Row entry = db().queryOne("SELECT * FROM audit_log ORDER BY id DESC LIMIT 1");
        QCOMPARE(entry.text("action"), QStringLiteral("Payment edited"));
        // The audit detail shows the old and new amounts, and the before and after JSON carry 50
        // and 70.
        QCOMPARE(entry.text("detail"), QStringLiteral("Payment edited: Le 50.00 \u2192 Le 70.00"));
        QCOMPARE(QJsonDocument::fromJson(entry.text("before_json").toUtf8()).object().value("amount").toDouble(), 50.0);
        QCOMPARE(QJsonDocument::fromJson(entry.text("after_json").toUtf8()).object().value("amount").toDouble(), 70.0);
    }

    // Any role may record a payment, but only the exact strings "Account" and "Admin" may edit or
    // delete one; the comparison is case-sensitive.
    void roles_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("mayChange");
        QTest::newRow("Account") << "Account" << true;
        QTest::newRow("Admin") << "Admin" << true;
        QTest::newRow("Sales") << "Sales" << false;
        QTest::newRow("lower-case admin") << "admin" << false;
    }
    void roles()
    {
        QFETCH(QString, role);
        QFETCH(bool, mayChange);
        TestEnv env;
        Shop shop;
        shop.sell(10, 0);
        const PaymentResult recorded =
            recordPayment(PartyKind::customer, shop.amaRow(), "b1", draft("40"), sessionAs(role));
        QVERIFY(recorded); // any role records
        QCOMPARE(canChangePayments(role), mayChange);

        const PaymentResult edited =
            editPayment(PartyKind::customer, shop.amaRow(), recorded.value().payment, draft("30"), sessionAs(role));
        QCOMPARE(bool(edited), mayChange);
        QCOMPARE(edited.errorText(), mayChange ? QString() : notAllowedText());
        const PaymentResult deleted =
            deletePayment(PartyKind::customer, shop.amaRow(), recorded.value().payment, sessionAs(role));
        QCOMPARE(bool(deleted), mayChange);
        // A refused delete leaves the payment live, and a refused edit leaves its amount at 40.
        QCOMPARE(livePayments("customer_payments"), mayChange ? 0 : 1);
        QCOMPARE(ShopFixture::row("customer_payments", recorded.value().payment.text("id")).real("amount"),
                 mayChange ? 30.0 : 40.0);
    }

    // `payment` is the row as it was read before the delete. Editing or deleting it afterwards
    // must be refused with the same message, leaving the amount, the queue and the audit log
    // untouched.
    void changesOfAPaymentDeletedMeanwhileAreRefused()
    {
        TestEnv env;
        Shop shop;
        shop.sell(10, 0);
        const Row payment =
            recordPayment(PartyKind::customer, shop.amaRow(), "b1", draft("40"), sessionAs("Admin")).value().payment;
        QVERIFY(bool(deletePayment(PartyKind::customer, shop.amaRow(), payment, sessionAs("Admin"))));
        ShopFixture::clearQueue();
        const qint64 entries = ShopFixture::count("SELECT COUNT(*) FROM audit_log");

        QCOMPARE(editPayment(PartyKind::customer, shop.amaRow(), payment, draft("30"), sessionAs("Admin")).errorText(),
                 QStringLiteral("This payment was deleted meanwhile."));
        QCOMPARE(deletePayment(PartyKind::customer, shop.amaRow(), payment, sessionAs("Admin")).errorText(),
                 QStringLiteral("This payment was deleted meanwhile."));
        QCOMPARE(ShopFixture::row("customer_payments", payment.text("id")).real("amount"), 40.0);
        QVERIFY(ShopFixture::queue().isEmpty());
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM audit_log"), entries);
    }

    void deletingAPointOfSalePaymentMovesTheSaleWithTheBalance()
    {
        TestEnv env;
        Shop shop;
        // A sale paid 60 at the till creates a payment linked through sale_id, so Ama owes 0.
        const QString sale = shop.sell(6, 60);
        const Row pos = Shop::paymentOf("customer_payments", "sale_id", sale);
        QCOMPARE(pos.real("amount"), 60.0);
        QCOMPARE(computeCustomerBalance(shop.ama), 0.0);
        ShopFixture::clearQueue();

        // Lowering it to 50 also lowers the sale's amount_paid to 50, so Ama owes 10, and both
        // rows are queued.
        const PaymentResult edited =
            editPayment(PartyKind::customer, shop.amaRow(), pos, draft("50"), sessionAs("Admin"));
        QVERIFY2(edited, qPrintable(edited.errorText()));
        QCOMPARE(amountPaid("sales", sale), 50.0);
        QCOMPARE(computeCustomerBalance(shop.ama), 10.0);
        QCOMPARE(ShopFixture::queueSummary(ShopFixture::queue()),
                 (QStringList{"customer_payments UPDATE", "sales UPDATE"}));
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());
        ShopFixture::clearQueue();

        // Deleting it retires the payment, sets the sale's amount_paid to 0 and restores the full
        // 60 owed.
        QVERIFY(bool(deletePayment(PartyKind::customer, shop.amaRow(), edited.value().payment, sessionAs("Admin"))));
        QCOMPARE(amountPaid("sales", sale), 0.0);
        QCOMPARE(computeCustomerBalance(shop.ama), 60.0);
        const QList<QueuedRow> queued = ShopFixture::queue();
        QCOMPARE(ShopFixture::queueSummary(queued), (QStringList{"customer_payments UPDATE retired", "sales UPDATE"}));
        QCOMPARE(ShopFixture::queueMismatch(queued), QString());
    }

    // Ama pays 50 on account; two sales use 20 and then 30 of it as credit.
    // Lowering the 50 to 35 takes 15 from the later sale; deleting it takes
    // the rest from both. Each sale says what it is still owed.
    void creditTakenAwayLowersTheSalesThatUsedIt()
    {
        TestEnv env;
        Shop shop;
        const Row credit = ShopFixture::row("customer_payments", shop.fx.addStandalonePayment(shop.ama, 50));
        // Each sale is paid in full, pieces*10, with `used` of it drawn from Ama's credit. The
        // first is 40 with 20 from credit, and the second is 30 with 30 from credit.
        const auto sellOnCredit = [&](double pieces, double used) {
            return SaleRepository::instance()
                .createSale("b1", shop.ama, {shop.fx.saleLine(shop.batch, shop.piece, pieces, 10)}, "Cash",
                            std::nullopt, pieces * 10, "u1", used)
                .value();
        };
        const QString first = sellOnCredit(4, 20);
        // Moves the clock one second so the second sale is strictly later, which decides which
        // sale loses credit first.
        env.clock().advanceSecs(1);
        const QString second = sellOnCredit(3, 30);
        ShopFixture::clearQueue();

        // Lowering 50 to 35 removes 15, all from the later sale: its amount_paid goes from 30 to
        // 15 while the first stays at 40.
        const PaymentResult lowered =
            editPayment(PartyKind::customer, shop.amaRow(), credit, draft("35"), sessionAs("Admin"));
        QVERIFY2(lowered, qPrintable(lowered.errorText()));
        QCOMPARE(lowered.value().notice, QStringLiteral("Sales paid from this credit now show Le 15.00 owed."));
        QCOMPARE(amountPaid("sales", first), 40.0);
        QCOMPARE(amountPaid("sales", second), 15.0);
        QCOMPARE(ShopFixture::queueSummary(ShopFixture::queue()).filter("sales"), QStringList{"sales UPDATE"});
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());
        ShopFixture::clearQueue();

        // Deleting the remaining 35 takes 15 from the second sale, down to 0, and 20 from the
        // first, down to 20. Ama then owes 20 + 30 = 50.
        const PaymentResult deleted =
            deletePayment(PartyKind::customer, shop.amaRow(), lowered.value().payment, sessionAs("Admin"));
        QVERIFY(deleted);
        QCOMPARE(deleted.value().notice, QStringLiteral("Sales paid from this credit now show Le 35.00 owed."));
        QCOMPARE(amountPaid("sales", first), 20.0);
        QCOMPARE(amountPaid("sales", second), 0.0);
        QCOMPARE(computeCustomerBalance(shop.ama), 50.0);
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());
        // A payment on account nobody used goes without a word.
        const Row unused =
            recordPayment(PartyKind::customer, shop.amaRow(), "b1", draft("10"), sessionAs("Admin")).value().payment;
        QCOMPARE(deletePayment(PartyKind::customer, shop.amaRow(), unused, sessionAs("Admin")).value().notice,
                 QString());
    }

    // A credit tied to a sale with the method "Credit (Overpayment)" is removed alone: the sale
    // keeps its 60 paid, and only the payment is queued, as retired.
    void anOverpaymentCreditLeavesItsSaleAlone()
    {
        TestEnv env;
        Shop shop;
        const QString sale = shop.sell(6, 60);
        const QString credit = shop.fx.addStandalonePayment(shop.ama, 15);
        db().execute("UPDATE customer_payments SET sale_id=?, payment_method='Credit (Overpayment)' WHERE id=?",
                     {sale, credit});
        ShopFixture::clearQueue();
        QVERIFY(bool(deletePayment(PartyKind::customer, shop.amaRow(), ShopFixture::row("customer_payments", credit),
                                   sessionAs("Admin"))));
        QCOMPARE(amountPaid("sales", sale), 60.0);
        QCOMPARE(ShopFixture::queueSummary(ShopFixture::queue()), QStringList{"customer_payments UPDATE retired"});
    }

    void deletingAPurchasePaymentStaysDeletedThroughAPurchaseEdit_data()
    {
        QTest::addColumn<bool>("viaSupplierForm");
        QTest::newRow("paid with the purchase") << false;
        QTest::newRow("paid on the supplier form") << true;
    }
    // Runs both ways a purchase payment can arise. Either way, paying 40 on a purchase of 100
    // leaves 60 owed.
    void deletingAPurchasePaymentStaysDeletedThroughAPurchaseEdit()
    {
        QFETCH(bool, viaSupplierForm);
        TestEnv env;
        signInForTest("b1");
        Shop shop;
        const QString purchase = shop.buy(10, 10, viaSupplierForm ? 0 : 40);
        if (viaSupplierForm)
            QVERIFY(suppliers::recordPayment(shop.kolaRow(), purchase, "40", "Cash", {}));
        const Row payment = Shop::paymentOf("supplier_payments", "purchase_id", purchase);
        QCOMPARE(amountPaid("purchases", purchase), 40.0);
        QCOMPARE(computeSupplierBalance(shop.kola), 60.0);
        ShopFixture::clearQueue();

        // Deleting the payment sets the purchase's amount_paid to 0, restores 100 owed and queues
        // the supplier row as well.
        QVERIFY(bool(deletePayment(PartyKind::supplier, shop.kolaRow(), payment, sessionAs("Admin"))));
        QCOMPARE(amountPaid("purchases", purchase), 0.0);
        QCOMPARE(computeSupplierBalance(shop.kola), 100.0);
        QCOMPARE(ShopFixture::queueSummary(ShopFixture::queue()),
                 (QStringList{"supplier_payments UPDATE retired", "purchases UPDATE", "suppliers UPDATE"}));
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());

        // The edit form starts from the purchase's amount paid, now 0.
        const Result<QString> edit = PurchaseRepository::instance().editPurchase(
            "b1", {shop.fx.purchaseLine(shop.rice, shop.piece, 10, 10)}, purchase, QStringLiteral("PO-2"), shop.kola,
            amountPaid("purchases", purchase));
        // Saving the purchase with amount paid 0 must not bring back a payment row or change the
        // balance.
        QVERIFY2(edit, qPrintable(edit.errorText()));
        QCOMPARE(livePayments("supplier_payments"), 0);
        QCOMPARE(computeSupplierBalance(shop.kola), 100.0);
    }

    // What the business owes Kola falls and rises with the payments, in the
    // stored balance_owed too, each move queued with the supplier.
    void supplierPaymentsMoveTheStoredBalance()
    {
        TestEnv env;
        signInForTest("b1");
        Shop shop;
        shop.buy(10, 10, 0);
        QCOMPARE(ShopFixture::balanceOwed(shop.kola), 100.0);
        // Checks that the stored balance_owed and the computed balance agree, and that exactly one
        // suppliers UPDATE was queued. It then clears the queue for the next step.
        const auto step = [&](const PaymentResult& result, double owed) {
            QVERIFY2(result, qPrintable(result.errorText()));
            QCOMPARE(ShopFixture::balanceOwed(shop.kola), owed);
            QCOMPARE(computeSupplierBalance(shop.kola), owed);
            const QList<QueuedRow> queued = ShopFixture::queue();
            QCOMPARE(ShopFixture::queueSummary(queued).filter("suppliers"), QStringList{"suppliers UPDATE"});
            QCOMPARE(ShopFixture::queueMismatch(queued), QString());
            ShopFixture::clearQueue();
        };
        ShopFixture::clearQueue();
        const PaymentResult paid =
            recordPayment(PartyKind::supplier, shop.kolaRow(), "b1", draft("30"), sessionAs("Admin"));
        // Paying 30 on 100 leaves 70; raising it to 45 leaves 55; deleting it restores 100.
        step(paid, 70.0);
        step(editPayment(PartyKind::supplier, shop.kolaRow(), paid.value().payment, draft("45"), sessionAs("Admin")),
             55.0);
        step(deletePayment(PartyKind::supplier, shop.kolaRow(), paid.value().payment, sessionAs("Admin")), 100.0);
    }

    void aFailedAuditEntryWritesNothing()
    {
        TestEnv env;
        Shop shop;
        shop.sell(10, 0);
        const Row payment =
            recordPayment(PartyKind::customer, shop.amaRow(), "b1", draft("40"), sessionAs("Admin")).value().payment;
        ShopFixture::clearQueue();
        // Makes every audit insert fail, so the whole write must roll back.
        ShopFixture::failWrites("audit_log", "INSERT", "disk full");
        const PaymentResult result =
            editPayment(PartyKind::customer, shop.amaRow(), payment, draft("30"), sessionAs("Admin"));
        QVERIFY(!result);
        QVERIFY2(result.errorText().startsWith("Save failed: "), qPrintable(result.errorText()));
        QCOMPARE(ShopFixture::row("customer_payments", payment.text("id")).real("amount"), 40.0);
        QVERIFY(ShopFixture::queue().isEmpty());
        // A new payment fails the same way, so only the first payment stays live.
        QVERIFY(!bool(recordPayment(PartyKind::customer, shop.amaRow(), "b1", draft("5"), sessionAs("Admin"))));
        QCOMPARE(livePayments("customer_payments"), 1);
    }

    // Payments are listed newest first: c (2025-04-01) before a (2025-03-01 with a time), with the
    // undated b last. The balance is 100 - (1 + 2 + 3) = 94.
    void detailListsNewestFirstUndatedLast()
    {
        TestEnv env;
        Shop shop;
        shop.sell(10, 0);
        const QString a = shop.fx.addStandalonePayment(shop.ama, 1);
        const QString b = shop.fx.addStandalonePayment(shop.ama, 2);
        const QString c = shop.fx.addStandalonePayment(shop.ama, 3);
        db().execute("UPDATE customer_payments SET payment_date='2025-03-01T10:15:00.000' WHERE id=?", {a});
        db().execute("UPDATE customer_payments SET payment_date=NULL WHERE id=?", {b});
        db().execute("UPDATE customer_payments SET payment_date='2025-04-01' WHERE id=?", {c});
        const PartyPayments loaded = loadPartyPayments(PartyKind::customer, shop.ama);
        QStringList order;
        for (const Row& row : loaded.payments)
            order << row.text("id");
        QCOMPARE(order, (QStringList{c, a, b}));
        QCOMPARE(loaded.balance, 94.0);
        // A full timestamp is shown as its date only, while "2025-3" does not fit that pattern and
        // is shown as stored.
        QCOMPARE(paymentDateText(loaded.payments[1]), QStringLiteral("2025-03-01"));
        QCOMPARE(paymentDateText(Row{{"payment_date", "2025-3"}}), QStringLiteral("2025-3"));
        QCOMPARE(balanceLine(PartyKind::customer, 94), QStringLiteral("Owes you: Le 94.00"));
        // 0.001 is within the settled threshold, so the supplier line reads "Fully settled".
        QCOMPARE(balanceLine(PartyKind::supplier, 0.001), QStringLiteral("Fully settled"));
        QCOMPARE(deleteQuestion(Row{{"amount", 50}}),
                 QStringLiteral("Delete payment of Le 50.00?\nThis will increase the balance by Le 50.00."));
    }
};

// Runs without a GUI application, since these tests touch only the logic and the database.
QTEST_GUILESS_MAIN(PaymentsLogicTest)
#include "tst_payments_logic.moc"
