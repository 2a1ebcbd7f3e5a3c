/*
 * Exercises the suppliers logic layer directly against the local database, with no widgets. It
 * covers the supplier list and its balances, the detail history, payments against a purchase or on
 * account, add, edit and delete, and batch payment requests. Each test builds a fresh TestEnv and
 * seeds suppliers and purchases through the helpers below, which always write into kBusiness. It
 * then calls one logic function and reads back table rows, the sync queue, change signals or the
 * audit log. Tests that act as a user call signIn first, because paymentNeedsABusiness shows the
 * payment code refuses without a selected business.
 */
#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/platform/share_service.h"
#include "core/services/balances.h"
#include "core/services/delete_guard.h"
#include "core/services/walk_in_service.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "providers/suppliers_provider.h"
#include "screens/shared/money_logic.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/sending_logic.h"
#include "screens/suppliers/suppliers_logic.h"
#include "support/ledger_fixture.h"
#include "support/shop_fixture.h"
#include "support/supplier_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace twl;
using namespace twl::suppliers;

namespace {

// Every helper writes into this business; rows under "other-biz" show that the list and duplicate
// queries stay within one business.
const QString kBusiness = QStringLiteral("biz-1");

SqlDb& db()
{
    return LocalDb::instance().db();
}

QList<QueuedRow> queue()
{
    return ShopFixture::queue();
}

// Builds an Admin session for user-1 and publishes it through the auth provider. Passing
// std::nullopt as businessId signs in with no business selected; the list then shows nothing, and
// the payment and add paths refuse.
UserSession signIn(const std::optional<QString>& businessId = kBusiness,
                   const std::optional<QString>& businessName = QStringLiteral("Kola Traders"))
{
    UserSession session;
    session.id = "user-1";
    session.username = "ama";
    session.role = "Admin";
    session.businessId = businessId;
    session.businessName = businessName;
    authProvider().set(AuthState{session});
    return session;
}

// Has no is_deleted filter, so tests can still read a supplier after it has been deleted.
Row supplierRow(const QString& id)
{
    return db().queryOne("SELECT * FROM suppliers WHERE id=?", {id});
}

// The fixture creates the supplier, and phone and email are then written in a separate update;
// both default to empty QVariants.
QString makeSupplier(const QString& name, const QVariant& phone = {}, const QVariant& email = {})
{
    const QString id = fixture::addSupplier(kBusiness, name);
    db().execute("UPDATE suppliers SET phone=?, supplier_email=? WHERE id=?", {phone, email, id});
    return id;
}

// Each line pair is quantity and unit price, and the purchase total is their products summed. For
// example, {{2, 50}} is 100 and {{3, 7}} is 21. paid is the amount settled at purchase time, and
// the fixed default date keeps ordering tests predictable.
QString buy(const QString& supplierId, const QList<fixture::BoughtLine>& lines, double paid,
            const QString& date = QStringLiteral("2024-03-01T10:00:00.000"), const QVariant& reference = {})
{
    return fixture::buyFrom(kBusiness, supplierId, lines, paid, date, reference);
}

// amount_paid is the figure a payment against the purchase raises, and what the open-purchase and
// balance rules read.
double amountPaid(const QString& purchaseId)
{
    return db().scalar("SELECT amount_paid FROM purchases WHERE id=?", {purchaseId}).toDouble();
}

// Counts every row in the table, deleted or not, so "nothing written" checks catch soft rows too.
int rowsIn(const QString& table)
{
    return int(ShopFixture::count(QStringLiteral("SELECT COUNT(*) FROM ") + table));
}

} // namespace

class TestSuppliersLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listBalancesFollowTheBalanceRuleInOneQuery();
    void listIsEmptyWithoutBusinessAndFollowsChanges();
    void tileFallsBackToStoredBalanceAndShowsEmailWhenPresent();

    void detailBalanceEqualsListBalanceForPartPaidPurchase();
    void detailListsPurchasesAndPaymentsNewestFirst();
    void quantitiesAndHeadings();

    void openPurchasesAreOldestFirstAndAboveOneCent();
    void paymentAppliedToPurchaseRaisesItAndQueuesBoth_data();
    void paymentAppliedToPurchaseRaisesItAndQueuesBoth();
    void paymentBeyondThePurchase();
    void generalPaymentQueuesOnlyThePayment();
    void unreadableOrNonPositiveAmountsWriteNothing_data();
    void unreadableOrNonPositiveAmountsWriteNothing();
    void paymentThatCannotRaiseThePurchaseWritesNothing_data();
    void paymentThatCannotRaiseThePurchaseWritesNothing();
    void paymentNeedsABusiness();

    void addQueuesTheInsertedRowAndFindsDuplicates();
    void editWritesAndQueuesOnlyTheFormsColumns();

    void deleteRefusalsCarryTheGuardsReason();
    void deleteMarksDeletedWritesAuditAndQueuesTheDeletion();

    void batchSelectsByTheBalanceRule();
    void batchSummaryCountsAndShowsFirstFive();
    void batchSkipsFailedRequestsAndCountsThem();
};

// The balances work out as follows. Alpha owes 100 - 60 = 40. Beta's 10.0005 against a 10 payment
// is treated as settled, giving 0. Zeta's voided 500 purchase is ignored, leaving 21, and the 1
// paid under other-biz still counts, giving 20. The deleted "Gone" and the other business's
// "Elsewhere" are not listed. Every row's computed_balance must match computeSupplierBalance, so
// the single list query and the per-supplier rule cannot drift apart.
void TestSuppliersLogic::listBalancesFollowTheBalanceRuleInOneQuery()
{
    TestEnv env;
    const QString zeta = makeSupplier("zeta");
    const QString alpha = makeSupplier("Alpha");
    const QString beta = makeSupplier("Beta");
    const QString gone = makeSupplier("Gone");
    db().execute("UPDATE suppliers SET is_deleted=1 WHERE id=?", {gone});
    fixture::addSupplier("other-biz", "Elsewhere");

    buy(alpha, {{2, 50}}, 60); // 100 - 60
    buy(beta, {{1, 10}}, 0);   // 10.0005 - 10: within 0.001, settled
    db().execute("UPDATE purchase_items SET line_total = 10.0005 WHERE line_total = 10");
    fixture::addSupplierPayment({.business = kBusiness, .party = beta, .amount = 10});
    const QString voided = buy(zeta, {{1, 500}}, 0);
    db().execute("UPDATE purchases SET is_deleted=1 WHERE id=?", {voided});
    buy(zeta, {{3, 7}}, 0);                                                             // 21
    fixture::addSupplierPayment({.business = "other-biz", .party = zeta, .amount = 1}); // counted: by supplier

    const Rows rows = loadSuppliersWithBalances(kBusiness);
    QStringList names;
    for (const Row& row : rows) {
        names.append(row.text("name"));
        QVERIFY(row.contains("supplier_email"));
        // Every listed row must carry supplier_email, even where it is empty.
        QCOMPARE(row.real("computed_balance"), computeSupplierBalance(row.text("id")));
    }
    QCOMPARE(names, (QStringList{"Alpha", "Beta", "zeta"})); // byte order: capitals first
    QCOMPARE(rows[0].real("computed_balance"), 40.0);
    QCOMPARE(rows[1].real("computed_balance"), 0.0);
    QCOMPARE(rows[2].real("computed_balance"), 20.0);
}

// With no business, the provider already holds data, and that data is an empty list, not an error
// or a loading state. Once a business is selected, the one supplier loads. A direct insert through
// LocalDb then raises the count to 2 with no reload called here; QTRY_COMPARE waits for the
// asynchronous refresh.
void TestSuppliersLogic::listIsEmptyWithoutBusinessAndFollowsChanges()
{
    TestEnv env;
    makeSupplier("Alpha");
    signIn(std::nullopt);
    AsyncProvider<Rows>& provider = suppliersProvider();
    QVERIFY(provider.state().hasData());
    QVERIFY(provider.state().value().isEmpty());

    signIn(kBusiness);
    QTRY_COMPARE(provider.state().value().size(), 1);

    LocalDb::instance().insert("suppliers",
                               Row{{"id", "s-new"}, {"business_id", kBusiness}, {"name", "Bravo"}, {"is_deleted", 0}});
    QTRY_COMPARE(provider.state().value().size(), 2);
}

// computed_balance wins whenever present, even when it is 0 and balance_owed says 12.5.
// balance_owed is used only when computed_balance is absent, and a row with neither gives 0.
// hasEmail counts an empty string as present, and only a null value as absent.
void TestSuppliersLogic::tileFallsBackToStoredBalanceAndShowsEmailWhenPresent()
{
    QCOMPARE(supplierBalance(Row{{"balance_owed", 12.5}, {"computed_balance", 0.0}}), 0.0);
    QCOMPARE(supplierBalance(Row{{"balance_owed", 12.5}}), 12.5);
    QCOMPARE(supplierBalance(Row{{"name", "x"}}), 0.0);
    QVERIFY(hasEmail(Row{{"supplier_email", ""}}));
    QVERIFY(!hasEmail(Row{{"supplier_email", QVariant()}}));
}

void TestSuppliersLogic::detailBalanceEqualsListBalanceForPartPaidPurchase()
{
    TestEnv env;
    const QString supplier = makeSupplier("Alpha");
    buy(supplier, {{2, 50}}, 60);

    const SupplierHistory history = loadHistory(supplier);
    QCOMPARE(history.totalPurchased, 100.0);
    QCOMPARE(history.totalPaid, 60.0); // the payment row, not counted twice with amount_paid
    QCOMPARE(history.balance, 40.0);
    // The detail and list paths must agree on the same supplier, here both at 40.
    QCOMPARE(history.balance, loadSuppliersWithBalances(kBusiness).first().real("computed_balance"));
    QCOMPARE(history.purchases.size(), 1);
    QCOMPARE(history.purchases[0].amountPaid, 60.0);
    // purchaseBalance is total less amountPaid: 100 - 60 = 40.
    QCOMPARE(purchaseBalance(history.purchases[0]), 40.0);

    // Overpaid: never below 0.
    fixture::addSupplierPayment({.business = kBusiness, .party = supplier, .amount = 100});
    // Paying 100 against 40 owed would give -60, which is clamped to 0.
    QCOMPARE(loadHistory(supplier).balance, 0.0);

    // A supplier with no purchases or payments gets empty lists and a zero balance, not an error.
    const SupplierHistory none = loadHistory(makeSupplier("Empty"));
    QVERIFY(none.purchases.isEmpty() && none.payments.isEmpty());
    QCOMPARE(none.balance, 0.0);
}

// The seed is a January purchase of 10, a February purchase of 30 (20 + 2 × 5, reference PO-7), an
// undated purchase of 1, and a deleted one of 99. Purchases come out newest first, with the
// undated one last, and the deleted one is left out. 10 + 30 + 1 = 41 purchased. The payments are
// 5, dated 10 Feb with no method, and 7, dated 10 Jan, so 12 is paid, and the 5 lists first as the
// newer.
void TestSuppliersLogic::detailListsPurchasesAndPaymentsNewestFirst()
{
    TestEnv env;
    const QString supplier = makeSupplier("Alpha");
    buy(supplier, {{1, 10}}, 0, "2024-01-01T09:00:00.000");
    const QString later = buy(supplier, {{1, 20}, {2, 5}}, 0, "2024-02-01T09:00:00.000", "PO-7");
    const QString undated = buy(supplier, {{1, 1}}, 0);
    db().execute("UPDATE purchases SET purchase_date=NULL WHERE id=?", {undated});
    const QString deleted = buy(supplier, {{1, 99}}, 0);
    db().execute("UPDATE purchases SET is_deleted=1 WHERE id=?", {deleted});
    // A line whose unit row is missing is left out; a deleted line too.
    db().execute("UPDATE purchase_items SET product_unit_id='missing' WHERE purchase_id=? AND line_total=10", {later});
    fixture::addSupplierPayment({.business = kBusiness, .party = supplier, .amount = 5});
    // This update has no WHERE clause, but at this point only the payment of 5 exists; the 7 is
    // added afterwards.
    db().execute("UPDATE supplier_payments SET payment_date='2024-02-10T00:00:00.000', payment_method=NULL, notes='x'");
    fixture::addSupplierPayment({.business = kBusiness, .party = supplier, .amount = 7});
    db().execute("UPDATE supplier_payments SET payment_date='2024-01-10T00:00:00.000' WHERE amount=7");

    const SupplierHistory history = loadHistory(supplier);
    QCOMPARE(history.purchases.size(), 3);
    // The total stays 30 even though the line with the missing unit is dropped from items, so
    // totals do not depend on which lines can be shown.
    QCOMPARE(history.purchases[0].total, 30.0);
    QCOMPARE(history.purchases[0].referenceNo, std::optional<QString>("PO-7"));
    QCOMPARE(history.purchases[0].items.size(), 1);
    // The line that remains carries a non-empty batch number.
    QCOMPARE(history.purchases[0].items[0].text("batch_number").isEmpty(), false);
    QCOMPARE(history.purchases[1].total, 10.0);
    QVERIFY(!history.purchases[2].purchaseDate);
    QCOMPARE(history.payments.size(), 2);
    QCOMPARE(history.payments[0].real("amount"), 5.0);
    // A payment with no stored method is reported as "Cash".
    QCOMPARE(shared::methodOf(history.payments[0]), QStringLiteral("Cash"));
    QCOMPARE(history.totalPurchased, 41.0);
    QCOMPARE(history.totalPaid, 12.0);
    QCOMPARE(history.balance, 41.0 - 12.0);

    // The detail's rows: the purchases with their lines, then the payments,
    // each id once across both kinds.
    const Rows rows = historyRows(history);
    // Three purchases plus two payments give five rows; ids are prefixed with "purchase:" or
    // "payment:", so the two kinds cannot collide.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0].text("id"), "purchase:" + later);
    // The title joins the date as day, short month and year with "  ·  Ref:" and the reference,
    // when there is one.
    QCOMPARE(rows[0].text("title"), QStringLiteral("Purchase \u2014 01 Feb 2024  \u00b7  Ref: PO-7"));
    QCOMPARE(rows[0].value("lines").toList().size(), 1);
    // The 12 paid on account settles the oldest first: the undated 1, the
    // 10 of January, then 1 of February's 30.
    QCOMPARE(rows[0].real("owing"), 29.0);
    QCOMPARE(rows[1].real("owing"), 0.0);
    QCOMPARE(rows[2].real("owing"), 0.0);
    QCOMPARE(rows[3].text("kind"), QStringLiteral("payment"));
    QCOMPARE(rows[3].text("id"), "payment:" + history.payments[0].text("id"));
}

void TestSuppliersLogic::quantitiesAndHeadings()
{
    QCOMPARE(itemQuantity(Row{{"qty", 3.0}, {"unit_name", "box"}}), QStringLiteral("3 box"));
    QCOMPARE(itemQuantity(Row{{"qty", 2.5}, {"unit_name", "kg"}}), QStringLiteral("2.50 kg"));
    PurchaseDetail purchase;
    purchase.purchaseDate = "2024-03-05T14:07:00.000";
    QCOMPARE(purchaseHeading(purchase), QStringLiteral("Purchase \u2014 05 Mar 2024"));
    purchase.referenceNo = "PO-7";
    purchase.purchaseDate.reset();
    QCOMPARE(purchaseHeading(purchase), QStringLiteral("Purchase \u2014 \u2014  \u00b7  Ref: PO-7"));
}

// Four purchases are seeded. February's 100 has 60 paid, so 40 is due; January's 50 is unpaid. One
// has 0.005 left, under a cent, and one is paid in full. Only the first two are offered, oldest
// first by date. The label shows the reference only when there is one, followed by the amount due
// with two decimals.
void TestSuppliersLogic::openPurchasesAreOldestFirstAndAboveOneCent()
{
    TestEnv env;
    const QString supplier = makeSupplier("Alpha");
    const QString newer = buy(supplier, {{1, 100}}, 60, "2024-02-01T09:00:00.000", "PO-2");
    const QString older = buy(supplier, {{1, 50}}, 0, "2024-01-01T09:00:00.000");
    buy(supplier, {{1, 100}}, 99.995); // 0.005 outstanding: not offered
    buy(supplier, {{1, 100}}, 100);    // paid

    const Rows open = loadOpenPurchases(supplier);
    QCOMPARE(open.size(), 2);
    QCOMPARE(open[0].text("id"), older);
    QCOMPARE(open[1].text("id"), newer);
    QCOMPARE(outstandingText(open[1]), QStringLiteral("40.00"));
    QCOMPARE(openPurchaseLabel(open[1]), QStringLiteral("01 Feb 2024 \u00b7 PO-2 \u2014 Le 40.00 due"));
    QCOMPARE(openPurchaseLabel(open[0]), QStringLiteral("01 Jan 2024 \u2014 Le 50.00 due"));
    QVERIFY(loadOpenPurchases(makeSupplier("Paid up")).isEmpty());
}

// Each row pays against a purchase of 100 with 60 already paid, so 40 is due. 15 raises
// amount_paid to 75, and 40.00 raises it to 100. 40.0009 is beyond the due amount by less than
// 0.001, so it is accepted, and amount_paid stops at 100.
void TestSuppliersLogic::paymentAppliedToPurchaseRaisesItAndQueuesBoth_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<double>("paidAfter");
    QTest::newRow("part of what is due") << "15" << 75.0;
    QTest::newRow("exactly what is due") << "40.00" << 100.0;
    QTest::newRow("within a tenth of a cent beyond") << "40.0009" << 100.0;
}

// One payment, whether part or full, must land as a single transaction: one change signal, and one
// stored payment row. The queue then holds, in order, the payment insert, an update of the
// purchase's amount_paid, and an update of the supplier's balance_owed. The notes field is passed
// as blank spaces.
void TestSuppliersLogic::paymentAppliedToPurchaseRaisesItAndQueuesBoth()
{
    QFETCH(QString, amount);
    QFETCH(double, paidAfter);
    TestEnv env;
    signIn();
    const QString supplier = makeSupplier("Alpha");
    const QString purchase = buy(supplier, {{2, 50}}, 60);
    QSignalSpy counter(&dbChangeProvider(), &Notifier::changed);

    const Result<Row, shared::PaymentError> payment =
        recordPayment(supplierRow(supplier), purchase, amount, "Mobile Money", "  ");
    QVERIFY2(payment, qPrintable(payment.errorText()));
    QCOMPARE(amountPaid(purchase), paidAfter);
    QCOMPARE(counter.count(), 1); // one transaction

    const Row stored = db().queryOne("SELECT * FROM supplier_payments WHERE id=?", {payment.value().text("id")});
    QCOMPARE(stored.text("purchase_id"), purchase);
    // The payment row keeps the full amount typed, 40.0009 included, while amount_paid above is
    // capped at the purchase total.
    QCOMPARE(stored.real("amount"), amount.toDouble()); // recorded in full
    QCOMPARE(amountPaid(purchase), std::min(100.0, 60 + amount.toDouble()));
    QCOMPARE(stored.text("payment_method"), QStringLiteral("Mobile Money"));
    // Notes of only spaces are stored as null.
    QVERIFY(stored.isNull("notes"));
    QCOMPARE(stored.text("business_id"), kBusiness);
    QCOMPARE(stored.text("payment_date"), nowTimestamp());

    const QList<QueuedRow> queued = queue();
    QCOMPARE(queued.size(), 3);
    QCOMPARE(queued[0].table, QStringLiteral("supplier_payments"));
    QCOMPARE(queued[0].operation, QStringLiteral("INSERT"));
    QCOMPARE(queued[0].payload.toJson(), payment.value().toJson());
    QCOMPARE(queued[1].table, QStringLiteral("purchases"));
    QCOMPARE(queued[1].operation, QStringLiteral("UPDATE"));
    QCOMPARE(queued[1].recordId, purchase);
    // The purchase update carries only amount_paid, its id and updated_at, so other columns edited
    // elsewhere are not overwritten.
    QCOMPARE(queued[1].payload.columns(), (QStringList{"amount_paid", "id", "updated_at"}));
    QCOMPARE(queued[1].payload.real("amount_paid"), paidAfter);
    QCOMPARE(queued[1].payload.text("updated_at"), nowTimestamp());
    QCOMPARE(queued[2].table, QStringLiteral("suppliers"));
    QCOMPARE(queued[2].operation, QStringLiteral("UPDATE"));
    QCOMPARE(queued[2].payload.columns(), (QStringList{"balance_owed", "business_id", "id", "updated_at"}));
    // The stored balance_owed is what the balance rule says.
    QCOMPARE(ShopFixture::balanceOwed(supplier), amount == "15" ? 25.0 : 0.0);
    QCOMPARE(ShopFixture::queueMismatch(queued), QString());
}

// A purchase takes no more than is due on it: the extra is refused, or
// recorded on account as the user chooses; the payments against the purchase
// never exceed what it says was paid.
void TestSuppliersLogic::paymentBeyondThePurchase()
{
    TestEnv env;
    signIn();
    const QString supplier = makeSupplier("Alpha");
    const QString other = buy(supplier, {{1, 100}}, 0);
    const QString purchase = buy(supplier, {{2, 50}}, 60);
    Q_UNUSED(other);
    // The queue is emptied after seeding, so only rows written by the payments below are counted.
    ShopFixture::clearQueue();

    const Result<Row, shared::PaymentError> refused = recordPayment(supplierRow(supplier), purchase, "50", "Cash", {});
    QVERIFY2(!refused, "a payment beyond the purchase was taken");
    QCOMPARE(refused.errorText(),
             QStringLiteral("This purchase has Le 40.00 due. Lower the amount, or record the "
                            "extra Le 10.00 as a payment on account."));
    QCOMPARE(refused.error().excess.value_or(0), 10.0);
    QCOMPARE(amountPaid(purchase), 60.0);
    QVERIFY(queue().isEmpty());
    QCOMPARE(shared::onAccountLabel(10), QStringLiteral("Record Le 10.00 on account"));

    const Result<Row, shared::PaymentError> payment =
        recordPayment(supplierRow(supplier), purchase, "50", "Cash", {}, shared::Excess::onAccount);
    QVERIFY2(payment, qPrintable(payment.errorText()));
    QCOMPARE(payment.value().real("amount"), 40.0);
    QCOMPARE(amountPaid(purchase), 100.0);
    const Rows onAccount =
        db().query("SELECT * FROM supplier_payments WHERE supplier_id=? AND purchase_id IS NULL", {supplier});
    QCOMPARE(onAccount.size(), 1);
    QCOMPARE(onAccount[0].real("amount"), 10.0);
    QCOMPARE(
        ShopFixture::queueSummary(queue()),
        (QStringList{"supplier_payments INSERT", "purchases UPDATE", "supplier_payments INSERT", "suppliers UPDATE"}));
    QCOMPARE(ShopFixture::queueMismatch(queue()), QString());
    // 100 of goods still owed, less the 10 on account.
    QCOMPARE(loadHistory(supplier).balance, 90.0);
    QCOMPARE(ShopFixture::balanceOwed(supplier), 90.0);
}

// A payment with no purchase leaves every purchase's amount_paid alone and queues only the payment
// insert and the supplier update. Its notes are trimmed, so " paid " is stored as "paid". The
// prefill goes from the 40.00 owed to 0.00 once 40 is paid on account.
void TestSuppliersLogic::generalPaymentQueuesOnlyThePayment()
{
    TestEnv env;
    signIn();
    const QString supplier = makeSupplier("Alpha");
    const QString purchase = buy(supplier, {{2, 50}}, 60);
    QCOMPARE(balancePrefill(supplier), QStringLiteral("40.00"));

    const Result<Row, shared::PaymentError> payment =
        recordPayment(supplierRow(supplier), std::nullopt, "40", "Cash", " paid ");
    QVERIFY2(payment, qPrintable(payment.errorText()));
    QVERIFY(payment.value().isNull("purchase_id"));
    QCOMPARE(payment.value().text("notes"), QStringLiteral("paid"));
    QCOMPARE(amountPaid(purchase), 60.0);
    QCOMPARE(ShopFixture::queueSummary(queue()), QStringList({"supplier_payments INSERT", "suppliers UPDATE"}));
    QCOMPARE(balancePrefill(supplier), QStringLiteral("0.00"));
    QCOMPARE(loadHistory(supplier).balance, 0.0);
}

// Each of these must be refused before anything is stored: empty, zero, negative, letters, a comma
// thousands separator, and an infinite value.
void TestSuppliersLogic::unreadableOrNonPositiveAmountsWriteNothing_data()
{
    QTest::addColumn<QString>("amount");
    QTest::newRow("empty") << "";
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-5";
    QTest::newRow("letters") << "abc";
    QTest::newRow("thousands separator") << "1,250.00";
    QTest::newRow("infinite") << "inf";
}

void TestSuppliersLogic::unreadableOrNonPositiveAmountsWriteNothing()
{
    QFETCH(QString, amount);
    TestEnv env;
    signIn();
    const QString supplier = makeSupplier("Alpha");
    const QString purchase = buy(supplier, {{2, 50}}, 60);
    const int before = rowsIn("supplier_payments");
    const Result<Row, shared::PaymentError> refused =
        recordPayment(supplierRow(supplier), purchase, amount, "Cash", {});
    QVERIFY(!refused);
    // An empty error text marks a refusal the form handles itself without a message, unlike the
    // over-payment case, which explains itself.
    QVERIFY(refused.errorText().isEmpty()); // the form says nothing
    QCOMPARE(rowsIn("supplier_payments"), before);
    QCOMPARE(amountPaid(purchase), 60.0);
    QCOMPARE(rowsIn("sync_queue"), 0);
}

// A payment can fail to raise the purchase in two ways: the purchase was voided after it was
// offered, or the purchase UPDATE fails on disk.
void TestSuppliersLogic::paymentThatCannotRaiseThePurchaseWritesNothing_data()
{
    QTest::addColumn<bool>("voided");
    QTest::newRow("purchase voided meanwhile") << true;
    QTest::newRow("raise fails on disk") << false;
}

// In both cases the payment row must not stay behind. The payment count, the purchase's
// amount_paid and the sync queue all end as they began, so the insert and the raise succeed or
// fail together.
void TestSuppliersLogic::paymentThatCannotRaiseThePurchaseWritesNothing()
{
    QFETCH(bool, voided);
    TestEnv env;
    signIn();
    const QString supplier = makeSupplier("Alpha");
    const QString purchase = buy(supplier, {{2, 50}}, 60);
    if (voided)
        db().execute("UPDATE purchases SET is_deleted=1 WHERE id=?", {purchase});
    else
        ShopFixture::failWrites("purchases", "UPDATE", "disk full");
    const int before = rowsIn("supplier_payments");
    if (voided) {
        const Result<Row, shared::PaymentError> refused =
            recordPayment(supplierRow(supplier), purchase, "10", "Cash", {});
        QCOMPARE(refused.errorText(),
                 QStringLiteral("This purchase is no longer open. Choose another or record a general payment."));
    } else {
        const Result<Row, shared::PaymentError> failed =
            recordPayment(supplierRow(supplier), purchase, "10", "Cash", {});
        // A disk failure is reported as a Storage error, with the underlying message passed
        // through.
        QCOMPARE(failed.error().kind, ErrorKind::Storage);
        QVERIFY2(failed.errorText().contains("disk full"), qPrintable(failed.errorText()));
    }
    QCOMPARE(rowsIn("supplier_payments"), before);
    QCOMPARE(amountPaid(purchase), 60.0);
    QCOMPARE(rowsIn("sync_queue"), 0);
}

// With no business selected, even a general payment is refused with a message, and no payment row
// is created.
void TestSuppliersLogic::paymentNeedsABusiness()
{
    TestEnv env;
    signIn(std::nullopt);
    const QString supplier = makeSupplier("Alpha");
    QCOMPARE(recordPayment(supplierRow(supplier), std::nullopt, "10", "Cash", {}).errorText(),
             QStringLiteral("No business is selected."));
    QCOMPARE(rowsIn("supplier_payments"), 0);
}

// The name and email are trimmed, and a phone of only spaces is stored as null. The new row starts
// at balance_owed 0 and is queued once, as an INSERT matching the returned row exactly. It also
// raises exactly one change signal.
void TestSuppliersLogic::addQueuesTheInsertedRowAndFindsDuplicates()
{
    TestEnv env;
    const QString deleted = makeSupplier("Old Name");
    db().execute("UPDATE suppliers SET is_deleted=1 WHERE id=?", {deleted});
    QSignalSpy counter(&dbChangeProvider(), &Notifier::changed);

    const Row row = addSupplier(kBusiness, {"  Acme Foods ", "   ", " orders@acme.example "}).value();
    QCOMPARE(counter.count(), 1);
    QCOMPARE(row.text("name"), QStringLiteral("Acme Foods"));
    QVERIFY(row.isNull("phone"));
    QCOMPARE(row.text("supplier_email"), QStringLiteral("orders@acme.example"));
    QCOMPARE(row.columns(),
             (QStringList{"id", "business_id", "name", "phone", "supplier_email", "balance_owed", "created_at",
                          "updated_at", "is_deleted"}));
    const QList<QueuedRow> queued = queue();
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued[0].operation, QStringLiteral("INSERT"));
    QCOMPARE(queued[0].payload.toJson(), row.toJson());
    QCOMPARE(queued[0].payload.real("balance_owed"), 0.0);

    // Duplicate lookup trims the name and ignores case, so "  ACME foods" matches "Acme Foods". It
    // skips deleted suppliers, and suppliers of other businesses.
    const std::optional<Row> match = findDuplicate(kBusiness, "  ACME foods");
    QVERIFY(match);
    QCOMPARE(duplicateMessage(*match),
             QStringLiteral("A supplier named \"Acme Foods\" already exists.\n\nAdd anyway?"));
    QVERIFY(!findDuplicate(kBusiness, "old name"));     // deleted
    QVERIFY(!findDuplicate("other-biz", "Acme Foods")); // another business
    // An empty business id is refused before any write, so the queue still holds only the earlier
    // insert.
    QCOMPARE(addSupplier(QString(), {"Orphan", {}, {}}).errorText(), QStringLiteral("No business is selected."));
    QCOMPARE(queue().size(), 1);
}

// The edit starts from a row with phone "076", an email, balance_owed 12 and a fixed created_at. A
// trimmed name replaces the old one, and an empty phone and an email of spaces both clear to null.
// balance_owed and created_at stay as they were, and only updated_at moves to now.
void TestSuppliersLogic::editWritesAndQueuesOnlyTheFormsColumns()
{
    TestEnv env;
    const QString id = makeSupplier("Acme", "076", "a@x.example");
    db().execute("UPDATE suppliers SET balance_owed=12, created_at='2020-01-01T00:00:00.000' WHERE id=?", {id});
    const Row before = supplierRow(id);
    // draftFor copies the stored values into the form draft, so the phone shows as "076".
    const SupplierDraft draft = draftFor(before);
    QCOMPARE(draft.phone, QStringLiteral("076"));

    const Row payload = updateSupplier(kBusiness, before, {" Acme Ltd ", "", "  "}).value();
    const Row after = supplierRow(id);
    QCOMPARE(after.text("name"), QStringLiteral("Acme Ltd"));
    QVERIFY(after.isNull("phone") && after.isNull("supplier_email"));
    QCOMPARE(after.text("updated_at"), nowTimestamp());
    QCOMPARE(after.real("balance_owed"), 12.0);
    QCOMPARE(after.text("created_at"), QStringLiteral("2020-01-01T00:00:00.000"));

    const QList<QueuedRow> queued = queue();
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued[0].operation, QStringLiteral("UPDATE"));
    // The returned payload holds every form column plus id, business_id, updated_at and
    // is_deleted, which differs from the narrower queued payload checked below.
    QCOMPARE(payload.columns(),
             (QStringList{"id", "business_id", "name", "phone", "supplier_email", "updated_at", "is_deleted"}));
    // Only the changed columns travel, with the row's id and time.
    QCOMPARE(queued[0].payload.columns(), (QStringList{"id", "name", "phone", "supplier_email", "updated_at"}));
    QCOMPARE(queued[0].payload.text("name"), QStringLiteral("Acme Ltd"));
    QCOMPARE(queued[0].payload.text("updated_at"), nowTimestamp());
}

// Two suppliers are refused: one whose purchase is fully paid, and the walk-in supplier created by
// ensureWalkIns. deleteSupplier must pass on DeleteGuard's own error text, leave is_deleted at 0,
// and write no audit entry.
void TestSuppliersLogic::deleteRefusalsCarryTheGuardsReason()
{
    TestEnv env;
    const UserSession session = signIn();
    const QString paidUp = makeSupplier("Paid Up");
    buy(paidUp, {{1, 100}}, 100);
    QVERIFY(WalkInService::instance().ensureWalkIns(kBusiness));
    const Row walkIn = db().queryOne("SELECT * FROM suppliers WHERE name='Walk-in Supplier'");
    QVERIFY(!walkIn.isEmpty());

    for (const Row& supplier : {supplierRow(paidUp), walkIn}) {
        const Result<void> check = DeleteGuard::instance().checkSupplier(supplier.text("id"));
        QVERIFY(!check);
        const Result<void> deleted = deleteSupplier(supplier, session);
        QVERIFY(!deleted);
        QCOMPARE(deleted.errorText(), check.errorText());
        QCOMPARE(supplierRow(supplier.text("id")).integer("is_deleted"), 0);
    }
    QCOMPARE(db().scalar("SELECT COUNT(*) FROM audit_log WHERE action='Supplier deleted'").toInt(), 0);
}

// Deletion only sets is_deleted and a new updated_at, so the row stays and the list no longer
// shows it. One audit entry records the action, entity type, id, name, business and the signed-in
// username. The queue holds a single UPDATE that the summary marks "retired", with just id,
// is_deleted and updated_at.
void TestSuppliersLogic::deleteMarksDeletedWritesAuditAndQueuesTheDeletion()
{
    TestEnv env;
    const UserSession session = signIn();
    const QString id = makeSupplier("Spare");
    QCOMPARE(deleteQuestion(supplierRow(id)), QStringLiteral("Delete \"Spare\"? This cannot be undone."));
    QVERIFY(deleteSupplier(supplierRow(id), session));

    const Row after = supplierRow(id);
    QCOMPARE(after.integer("is_deleted"), 1);
    QCOMPARE(after.text("updated_at"), nowTimestamp());
    QVERIFY(loadSuppliersWithBalances(kBusiness).isEmpty());
    const Row audit = db().queryOne("SELECT * FROM audit_log");
    QCOMPARE(audit.text("action"), QStringLiteral("Supplier deleted"));
    QCOMPARE(audit.text("entity_type"), QStringLiteral("supplier"));
    QCOMPARE(audit.text("entity_id"), id);
    QCOMPARE(audit.text("entity_name"), QStringLiteral("Spare"));
    QCOMPARE(audit.text("business_id"), kBusiness);
    QCOMPARE(audit.text("username"), QStringLiteral("ama"));
    // Queued with it, so a pull never brings the supplier back.
    const QList<QueuedRow> queued = queue();
    QCOMPARE(ShopFixture::queueSummary(queued), QStringList{"suppliers UPDATE retired"});
    QCOMPARE(queued[0].recordId, id);
    QCOMPARE(queued[0].payload.columns(), (QStringList{"id", "is_deleted", "updated_at"}));
    QCOMPARE(queued[0].payload.integer("is_deleted"), 1);
}

// Balances here: Part Paid owes 40, Big owes 500, Settled has 0.005 left, and Nothing owes 0. Only
// Big and Part Paid are selected, with Big (500) ahead of Part Paid (40). Each row carries exactly
// id, name, email and balance.
void TestSuppliersLogic::batchSelectsByTheBalanceRule()
{
    TestEnv env;
    const QString partPaid = makeSupplier("Part Paid");
    buy(partPaid, {{1, 100}}, 60); // owes 40; total - paid - payments would say 0
    const QString big = makeSupplier("Big");
    buy(big, {{1, 500}}, 0);
    const QString settled = makeSupplier("Settled");
    buy(settled, {{1, 100}}, 99.995);
    makeSupplier("Nothing");

    const Rows owed = suppliersOwed(kBusiness);
    QCOMPARE(owed.size(), 2);
    QCOMPARE(owed[0].text("id"), big);
    QCOMPARE(owed[0].columns(), (QStringList{"id", "name", "email", "balance"}));
    QCOMPARE(owed[1].text("id"), partPaid);
    QCOMPARE(owed[1].real("balance"), 40.0);
}

// Seven owed rows produce a plural count line, but only the first five rows are shown, ending at
// id "4". A single row gives the singular "supplier". The failed-request message likewise switches
// between singular and plural.
void TestSuppliersLogic::batchSummaryCountsAndShowsFirstFive()
{
    Rows seven;
    for (int i = 0; i < 7; ++i)
        seven.append(Row{{"id", QString::number(i)}, {"balance", 70.0 - i}});
    const BatchSummary many = summarizeBatch(seven);
    QCOMPARE(many.countLine, QStringLiteral("7 suppliers with outstanding balances."));
    QCOMPARE(many.shown.size(), 5);
    QCOMPARE(many.shown.last().text("id"), QStringLiteral("4"));
    QCOMPARE(summarizeBatch(seven.mid(0, 1)).countLine, QStringLiteral("1 supplier with outstanding balances."));
    QCOMPARE(failedRequestsMessage(1), QStringLiteral("1 payment request could not be sent."));
    QCOMPARE(failedRequestsMessage(2), QStringLiteral("2 payment requests could not be sent."));
}

// The pause between batch sends is cut to 1 ms to keep the test quick, and set back to 300 ms at
// the end.
void TestSuppliersLogic::batchSkipsFailedRequestsAndCountsThem()
{
    TestEnv env;
    shared::setBatchPause(std::chrono::milliseconds(1));
    const QString owing = makeSupplier("Owing Co");
    buy(owing, {{1, 80}}, 0);
    const QString other = makeSupplier("Other Co");
    buy(other, {{1, 30}}, 0);

    // With no email addresses on file, each request is offered for sharing with no recipient. The
    // PDF is named after the supplier, with the space turned into an underscore: "Owing Co" gives
    // PaymentRequest_Owing_Co.pdf. Owing Co (80) comes first.
    shared::BatchOutcome outcome = waitTask(sendPaymentRequests(suppliersOwed(kBusiness), "Kola Traders"));
    QCOMPARE(outcome.sent, 2);
    QCOMPARE(outcome.failed, 0);
    QCOMPARE(env.share().offers().size(), 2);
    QVERIFY(env.share().offers()[0].path.endsWith("PaymentRequest_Owing_Co.pdf"));
    QVERIFY(env.share().offers()[0].recipient.isEmpty());

    // With addresses: each request goes on its own to its own supplier.
    db().execute("UPDATE suppliers SET supplier_email=? WHERE id=?", {"owing@co.example", owing});
    db().execute("UPDATE suppliers SET supplier_email=? WHERE id=?", {"other@co.example", other});
    // The recorded shares are cleared, so the counts below cover only this second run.
    env.share().clear();
    QCOMPARE(waitTask(sendPaymentRequests(suppliersOwed(kBusiness), "Kola Traders")).sent, 2);
    QCOMPARE(env.share().made().size(), 2);
    QCOMPARE(env.share().made()[0].recipient, QStringLiteral("owing@co.example"));
    QCOMPARE(env.share().made()[0].paths.size(), 1);
    QVERIFY(env.share().made()[0].paths.first().endsWith("PaymentRequest_Owing_Co.pdf"));
    QCOMPARE(env.share().made()[1].recipient, QStringLiteral("other@co.example"));
    QCOMPARE(env.share().made()[1].paths.size(), 1);
    QVERIFY(env.share().made()[1].paths.first().endsWith("PaymentRequest_Other_Co.pdf"));

    env.share().clear();
    // With sharing set to fail, both requests are skipped and counted as failed, and none counts
    // as sent; the batch still finishes and reports its outcome.
    env.share().failWith("share sheet unavailable");
    outcome = waitTask(sendPaymentRequests(suppliersOwed(kBusiness), "Kola Traders"));
    QCOMPARE(outcome.sent, 0);
    QCOMPARE(outcome.failed, 2);
    shared::setBatchPause(std::chrono::milliseconds(300));
}

// QTEST_MAIN creates a QApplication.
QTEST_MAIN(TestSuppliersLogic)
#include "tst_suppliers_logic.moc"
