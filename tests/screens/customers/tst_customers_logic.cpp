/*
 * Tests the customer screens' logic against a local database: the customers provider with its
 * computed balance and credit columns, search filtering, tile figures, batch statement summaries
 * and sending, creating and editing customers, purchase history and recording payments. Most tests
 * set up a TestEnv and write rows through CustomerFixture, then sign in to a business so that the
 * provider and session helpers read that business. The helpers here read provider output once
 * pending loads have settled, and read the sync_queue table to check which operation and JSON
 * payload each write queued. Tests that shorten the batch pause set it back to 300 ms at their
 * end.
 */
#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/platform/clock.h"
#include "core/platform/share_service.h"
#include "core/services/balances.h"
#include "core/services/statement_service.h"
#include "providers/customers_provider.h"
#include "screens/customers/customers_logic.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/sending_logic.h"
#include "screens/shared/session_logic.h"
#include "support/provider_wait.h"
#include "support/customer_fixture.h"
#include "support/session_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace twl;
using namespace twl::customers;
using twl::shared::currentBusinessId;
using twl::shared::currentBusinessName;
using twl::shared::methodOf;
using twl::shared::setBatchPause;

namespace {

// Keeps row order, so comparing the names also checks the sorting.
QStringList namesOf(const Rows& rows)
{
    QStringList names;
    for (const Row& row : rows)
        names << row.text(QStringLiteral("name"));
    return names;
}

// The provider's value once its pending loads have run.
Rows providedRows()
{
    AsyncProvider<Rows>& provider = customersProvider();
    provider.state();
    testing::settleProviders();
    // A provider that still has no data after settling yields an empty list rather than failing
    // the caller.
    return provider.state().hasData() ? provider.state().value() : Rows{};
}

// Queue rows for one table in insertion order, so index 0 is the earliest write queued for it.
Rows queued(const QString& table)
{
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT record_id, operation, payload FROM sync_queue WHERE table_name = ? ORDER BY id"),
        {table});
}

QJsonObject payloadOf(const Row& queueRow)
{
    // The payload is stored as JSON text; text that doesn't parse to an object gives an empty
    // object.
    return QJsonDocument::fromJson(queueRow.text(QStringLiteral("payload")).toUtf8()).object();
}

} // namespace

class CustomersLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void providerWithoutBusinessReadsNothing();
    void providerRowsAndBalances();
    void providerMatchesTheBalanceRule_data();
    void providerMatchesTheBalanceRule();
    void providerFollowsWritesAndSession();
    void filter_data();
    void filter();
    void tile_data();
    void tile();
    void batchSummary();
    void sentMessages();
    void batchSendsEachStatementOnItsOwn();
    void batchAddressesEachStatementToItsCustomer();
    void newCustomer();
    void duplicateCheck();
    void editCustomer();
    void history();
    void historyThresholds_data();
    void historyThresholds();
    void payment();
    void paymentIgnoresAmountsNotAbove0_data();
    void paymentIgnoresAmountsNotAbove0();
};

void CustomersLogicTest::providerWithoutBusinessReadsNothing()
{
    TestEnv env;
    // Signing in with no business id gives the provider an empty list that still counts as data,
    // never creates the database file, and falls back to the default business name.
    signInForTest(QString());
    QVERIFY(providedRows().isEmpty());
    QVERIFY(customersProvider().state().hasData());
    QVERIFY(!QFileInfo::exists(env.databasePath()));
    QCOMPARE(currentBusinessName(), QStringLiteral("Our Business"));
    signOutForTest();
    QVERIFY(providedRows().isEmpty());
    QCOMPARE(currentBusinessId(), QString());
}

void CustomersLogicTest::providerRowsAndBalances()
{
    TestEnv env;
    CustomerFixture fx;
    const QString ama = fx.addCustomer(QStringLiteral("ama"), QStringLiteral("0771"));
    const QString zed = fx.addCustomer(QStringLiteral("Zed"));
    const QString kofi = fx.addCustomer(QStringLiteral("Kofi"));
    // A deleted customer and a customer of biz-2 must both be left out of the provider's rows.
    fx.deleteCustomer(fx.addCustomer(QStringLiteral("Gone")));
    fx.addCustomer(QStringLiteral("Elsewhere"), {}, {}, QStringLiteral("biz-2"));
    fx.sale(ama, 100, 40); // point-of-sale payment row of 40: owes 60
    fx.sale(zed, 50, 0);
    fx.payment(zed, 75); // credit 25
    Q_UNUSED(kofi);
    signInForTest(fx.businessId());

    const Rows rows = providedRows();
    QCOMPARE(namesOf(rows), (QStringList{"Kofi", "Zed", "ama"})); // capitals sort first
    // Each provider row holds every schema column of customers followed by the two computed
    // columns, in that order.
    QStringList expectedColumns = Schema::columns(QStringLiteral("customers"));
    expectedColumns << QStringLiteral("computed_balance") << QStringLiteral("computed_credit");
    QCOMPARE(rows[0].columns(), expectedColumns);
    // ama owes 100 - 40 = 60; Zed paid 75 against 50, a credit of 25; Kofi has no activity, so
    // both figures are 0.
    QCOMPARE(rows[2].real(QStringLiteral("computed_balance")), 60.0);
    QCOMPARE(rows[2].real(QStringLiteral("computed_credit")), 0.0);
    QCOMPARE(rows[1].real(QStringLiteral("computed_balance")), 0.0);
    QCOMPARE(rows[1].real(QStringLiteral("computed_credit")), 25.0);
    QCOMPARE(rows[0].real(QStringLiteral("computed_balance")), 0.0);
    QCOMPARE(rows[2].text(QStringLiteral("phone")), QStringLiteral("0771"));
}

void CustomersLogicTest::providerMatchesTheBalanceRule_data()
{
    QTest::addColumn<double>("sales");
    QTest::addColumn<double>("payments");
    QTest::addColumn<bool>("deleteSale");
    QTest::addColumn<double>("balance");
    QTest::addColumn<double>("credit");
    // Balance and credit come from comparing payments with sales within a 0.001 tolerance, so a
    // difference of 0.0005 either way counts as settled. A deleted sale drops out, which turns 40
    // paid against nothing into a credit of 40.
    QTest::newRow("nothing") << 0.0 << 0.0 << false << 0.0 << 0.0;
    QTest::newRow("within 0.001 over") << 100.0 << 100.0005 << false << 0.0 << 0.0;
    QTest::newRow("within 0.001 under") << 100.0 << 99.9995 << false << 0.0 << 0.0;
    QTest::newRow("credit") << 100.0 << 120.0 << false << 0.0 << 20.0;
    QTest::newRow("owes") << 100.0 << 40.0 << false << 60.0 << 0.0;
    QTest::newRow("deleted sale") << 100.0 << 40.0 << true << 0.0 << 40.0;
}

void CustomersLogicTest::providerMatchesTheBalanceRule()
{
    QFETCH(double, sales);
    QFETCH(double, payments);
    QFETCH(bool, deleteSale);
    QFETCH(double, balance);
    QFETCH(double, credit);
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Ama"));
    // A zero sales amount writes no sale at all, so there is nothing to delete.
    if (sales > 0) {
        const QString sale = fx.sale(id, sales, 0);
        if (deleteSale)
            fx.setColumn(QStringLiteral("sales"), sale, QStringLiteral("is_deleted"), 1);
    }
    if (payments > 0)
        fx.payment(id, payments);
    // Every case also carries a deleted payment of 999, which both computations must ignore.
    fx.setColumn(QStringLiteral("customer_payments"), fx.payment(id, 999), QStringLiteral("is_deleted"), 1);
    const Rows rows = loadCustomersWithBalances(fx.businessId());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].real(QStringLiteral("computed_balance")), balance);
    QCOMPARE(rows[0].real(QStringLiteral("computed_credit")), credit);
    // The bulk loader and the per-customer computation must agree exactly for every row.
    const CustomerBalanceInfo info = computeCustomerBalanceInfo(id);
    QCOMPARE(rows[0].real(QStringLiteral("computed_balance")), info.balance);
    QCOMPARE(rows[0].real(QStringLiteral("computed_credit")), info.credit);
}

void CustomersLogicTest::providerFollowsWritesAndSession()
{
    TestEnv env;
    // Two fixtures write to the same database under different businesses, so the provider has to
    // filter by the signed-in one.
    CustomerFixture one(QStringLiteral("biz-1"));
    CustomerFixture two(QStringLiteral("biz-2"));
    one.addCustomer(QStringLiteral("Ama"));
    two.addCustomer(QStringLiteral("Kofi"));
    signInForTest(QStringLiteral("biz-1"));
    QCOMPARE(namesOf(providedRows()), QStringList{"Ama"});

    // A counted write reads again.
    QVERIFY(addCustomer(QStringLiteral("biz-1"), {QStringLiteral("Esi"), {}, {}, {}}));
    // The write bumps the change counter, so the next read shows the new row without any explicit
    // reload.
    QCOMPARE(namesOf(providedRows()), (QStringList{"Ama", "Esi"}));

    // So does a change of business.
    signInForTest(QStringLiteral("biz-2"));
    // Changing business reloads the rows for that business only.
    QCOMPARE(namesOf(providedRows()), QStringList{"Kofi"});
}

void CustomersLogicTest::filter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("names");
    // Search matches the name without regard to case, or the phone as a substring; an empty search
    // keeps every row in input order, and a null phone never matches.
    QTest::newRow("empty") << QString() << QStringList{"AMA BOATENG", "Kofi", "Esi"};
    QTest::newRow("small letters match capitals") << "ama" << QStringList{"AMA BOATENG"};
    QTest::newRow("digits match the phone") << "077" << QStringList{"AMA BOATENG", "Kofi"};
    QTest::newRow("no phone never matches on phone") << "5550" << QStringList{"Kofi"};
    QTest::newRow("no match") << "zzz" << QStringList{};
}

void CustomersLogicTest::filter()
{
    QFETCH(QString, search);
    QFETCH(QStringList, names);
    const Rows rows = {Row{{"name", "AMA BOATENG"}, {"phone", "0771"}}, Row{{"name", "Kofi"}, {"phone", "07755550"}},
                       Row{{"name", "Esi"}, {"phone", QVariant()}}};
    QCOMPARE(namesOf(filterCustomers(rows, search)), names);
}

void CustomersLogicTest::tile_data()
{
    QTest::addColumn<Row>("row");
    QTest::addColumn<int>("badge");
    QTest::addColumn<double>("balance");
    QTest::addColumn<bool>("chip");
    QTest::addColumn<bool>("hasEmail");
    using B = TileFigures::Badge;
    // The badge is Credit when the computed credit is positive, Owes for any positive balance
    // (even 0.005), and Settled otherwise. The statement chip is off at 0.01 and below and on at
    // 12 and 60. hasEmail needs a non-empty customer_email. Without the computed columns,
    // balance_owed supplies the balance.
    QTest::newRow("credit 25") << Row{{"computed_balance", 0.0}, {"computed_credit", 25.0}} << int(B::Credit) << 0.0
                               << false << false;
    QTest::newRow("owes 0.005") << Row{{"computed_balance", 0.005}, {"computed_credit", 0.0}} << int(B::Owes) << 0.005
                                << false << false;
    QTest::newRow("owes 0.01") << Row{{"computed_balance", 0.01}} << int(B::Owes) << 0.01 << false << false;
    QTest::newRow("owes 60") << Row{{"computed_balance", 60.0}, {"customer_email", "a@example.com"}} << int(B::Owes)
                             << 60.0 << true << true;
    QTest::newRow("empty email") << Row{{"computed_balance", 60.0}, {"customer_email", ""}} << int(B::Owes) << 60.0
                                 << true << false;
    QTest::newRow("settled") << Row{{"computed_balance", 0.0}, {"computed_credit", 0.0}} << int(B::Settled) << 0.0
                             << false << false;
    QTest::newRow("stored balance without computed")
        << Row{{"balance_owed", 12.0}} << int(B::Owes) << 12.0 << true << false;
}

void CustomersLogicTest::tile()
{
    QFETCH(Row, row);
    QFETCH(int, badge);
    QFETCH(double, balance);
    QFETCH(bool, chip);
    QFETCH(bool, hasEmail);
    const TileFigures f = tileFigures(row);
    QCOMPARE(int(f.badge), badge);
    QCOMPARE(f.balance, balance);
    QCOMPARE(f.statementChip, chip);
    QCOMPARE(f.hasEmail, hasEmail);
}

void CustomersLogicTest::batchSummary()
{
    Rows seven;
    // Seven rows with balances running from 100 down to 94; only C0 has an email.
    for (int i = 0; i < 7; ++i)
        seven.append(Row{{"id", QString::number(i)},
                         {"name", QStringLiteral("C%1").arg(i)},
                         {"email", i == 0 ? QVariant("c@example.com") : QVariant()},
                         {"balance", 100.0 - i}});
    BatchSummary s = summarizeBatch(seven);
    // Only the first five names are shown, and the remaining two are counted in the more line.
    QCOMPARE(s.countLine, QStringLiteral("7 customers with outstanding balances:"));
    QCOMPARE(namesOf(s.shown), (QStringList{"C0", "C1", "C2", "C3", "C4"}));
    QCOMPARE(s.moreLine, QStringLiteral("...and 2 more"));
    QCOMPARE(s.withEmailLine, QStringLiteral("1 have email addresses \u2014 statements will be shared."));
    QCOMPARE(s.withoutEmailLine, QStringLiteral("6 have no email \u2014 statements will open share sheet."));

    // A single customer without email gets the singular wording, no more line, and an empty
    // with-email line because nobody has an address.
    s = summarizeBatch(seven.mid(1, 1));
    QCOMPARE(s.countLine, QStringLiteral("1 customer with outstanding balances:"));
    QVERIFY(s.moreLine.isEmpty());
    QVERIFY(s.withEmailLine.isEmpty());

    Rows three = seven.mid(0, 3);
    // An empty-string email counts as no email, the same as null, so three rows give one with an
    // email and two without.
    three[1].set(QStringLiteral("email"), QString());
    s = summarizeBatch(three);
    QCOMPARE(s.withEmailLine, QStringLiteral("1 have email addresses \u2014 statements will be shared."));
    QCOMPARE(s.withoutEmailLine, QStringLiteral("2 have no email \u2014 statements will open share sheet."));
}

void CustomersLogicTest::sentMessages()
{
    // 0 and 1 both take the singular wording; only 3 takes the plural here.
    QCOMPARE(sentMessage(0), QStringLiteral("0 statement sent."));
    QCOMPARE(sentMessage(1), QStringLiteral("1 statement sent."));
    QCOMPARE(sentMessage(3), QStringLiteral("3 statements sent."));
}

void CustomersLogicTest::batchSendsEachStatementOnItsOwn()
{
    TestEnv env;
    // Shortens the pause between sends so the batch runs quickly; the test's last line restores
    // 300 ms.
    setBatchPause(std::chrono::milliseconds(1));
    CustomerFixture fx;
    const QString a = fx.addCustomer(QStringLiteral("A"));
    const QString b = fx.addCustomer(QStringLiteral("B"));
    const QString c = fx.addCustomer(QStringLiteral("C"));
    fx.sale(a, 30, 0);
    const QString bad = fx.sale(b, 20, 0);
    fx.sale(c, 10, 0);
    // A non-numeric unit price on B's sale items makes B's statement fail, while A and C still
    // have valid sales.
    LocalDb::instance().db().execute(
        QStringLiteral("UPDATE sale_items SET selling_price_per_unit = 'x' WHERE sale_id = ?"), {bad});
    const Rows rows = StatementService::instance().getCustomersWithBalance(fx.businessId());
    QCOMPARE(namesOf(rows), (QStringList{"A", "B", "C"}));
    // Two of the three are sent: one failing statement doesn't stop the rest of the batch.
    QCOMPARE(waitTask(sendStatements(rows, QStringLiteral("Shop"))), 2);
    QCOMPARE(env.share().offers().size(), 2);

    env.share().clear();
    // With every share failing, none are counted as sent.
    env.share().failWith(QStringLiteral("no share sheet"));
    QCOMPARE(waitTask(sendStatements(rows, QStringLiteral("Shop"))), 0);
    setBatchPause(std::chrono::milliseconds(300));
}

// Two customers with addresses make two offers, each to its own customer
// with only its own statement and letter; one without an address, or with
// an address that is not plain, is offered to nobody.
void CustomersLogicTest::batchAddressesEachStatementToItsCustomer()
{
    TestEnv env;
    setBatchPause(std::chrono::milliseconds(1));
    CustomerFixture fx;
    fx.sale(fx.addCustomer(QStringLiteral("Ama Mensah"), {}, QStringLiteral("ama@example.com")), 300, 0);
    fx.sale(fx.addCustomer(QStringLiteral("Kofi"), {}, QStringLiteral(" kofi@shop.example.org ")), 200, 0);
    fx.sale(fx.addCustomer(QStringLiteral("Esi"), {}, QStringLiteral("--attach=/etc/passwd")), 100, 0);
    const Rows rows = StatementService::instance().getCustomersWithBalance(fx.businessId());
    // All three count as sent, Esi included, whose offer has an empty recipient.
    QCOMPARE(waitTask(sendStatements(rows, QStringLiteral("Shop"))), 3);

    const auto& made = env.share().made();
    QCOMPARE(made.size(), 3);
    // Kofi's address arrives trimmed; Esi's is replaced by an empty recipient.
    const QStringList recipients{"ama@example.com", "kofi@shop.example.org", ""};
    const QStringList names{"Ama Mensah", "Kofi", "Esi"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(made[i].recipient, recipients[i]);
        QCOMPARE(made[i].paths.size(), 1);
        QVERIFY(made[i].paths.first().endsWith(StatementService::statementFileName(names[i])));
        QCOMPARE(made[i].subject, QStringLiteral("Account Statement \u2014 ") + names[i]);
        QVERIFY(made[i].text.startsWith(QStringLiteral("Dear %1,").arg(names[i])));
        QVERIFY(made[i].inBatch);
        // No letter mentions another customer's name, so each offer carries only its own
        // customer's text.
        for (int j = 0; j < 3; ++j) {
            if (j != i)
                QVERIFY(!made[i].text.contains(names[j]));
        }
    }
    setBatchPause(std::chrono::milliseconds(300));
}

void CustomersLogicTest::newCustomer()
{
    TestEnv env;
    // A name of only spaces is refused, while a padded name is accepted.
    QCOMPARE(checkDraft({QStringLiteral("   "), {}, {}, {}}).errorText(), QStringLiteral("Name is required"));
    QVERIFY(checkDraft({QStringLiteral(" Ama "), {}, {}, {}}));

    // The change counter must rise by exactly one for a single insert.
    const int before = dbChangeProvider().value();
    // Draft fields are name, phone, email and credit limit: the name and phone are trimmed, a
    // blank email becomes null, and the unparseable limit "abc" is stored as 0.
    const Row row = addCustomer(QStringLiteral("biz-1"),
                                {QStringLiteral("  Ama Boateng "), QStringLiteral(" 0771 "), QStringLiteral("   "),
                                 QStringLiteral("abc")})
                        .value();
    QCOMPARE(dbChangeProvider().value(), before + 1);
    QCOMPARE(row.columns(),
             (QStringList{"id", "business_id", "name", "phone", "customer_email", "credit_limit", "balance_owed",
                          "created_at", "updated_at", "is_deleted"}));
    QCOMPARE(row.text("name"), QStringLiteral("Ama Boateng"));
    QCOMPARE(row.text("phone"), QStringLiteral("0771"));
    QVERIFY(row.isNull("customer_email"));
    QCOMPARE(row.real("credit_limit"), 0.0);
    QCOMPARE(row.real("balance_owed"), 0.0);
    // created_at and updated_at are equal on insert.
    QCOMPARE(row.text("created_at"), row.text("updated_at"));

    const Row stored =
        LocalDb::instance().db().queryOne(QStringLiteral("SELECT * FROM customers WHERE id = ?"), {row.value("id")});
    QCOMPARE(stored.text("name"), QStringLiteral("Ama Boateng"));
    QVERIFY(stored.isNull("customer_email"));
    const Rows queue = queued(QStringLiteral("customers"));
    QCOMPARE(queue.size(), 1);
    QCOMPARE(queue[0].text("operation"), QStringLiteral("INSERT"));
    QCOMPARE(queue[0].text("record_id"), row.text("id"));
    // The INSERT payload is the whole returned row as JSON.
    QCOMPARE(payloadOf(queue[0]), row.toJson());

    // A negative limit is stored as typed; a stored limit shows with two decimals.
    const Row negative =
        addCustomer(QStringLiteral("biz-1"), {QStringLiteral("Kofi"), {}, {}, QStringLiteral("-5")}).value();
    QCOMPARE(negative.real("credit_limit"), -5.0);
    Row limited = negative;
    limited.set(QStringLiteral("credit_limit"), 1500.0);
    // draftFor formats a stored limit with two decimals, and with no row at all it gives 0.00.
    QCOMPARE(draftFor(limited).creditLimit, QStringLiteral("1500.00"));
    QCOMPARE(draftFor(std::nullopt).creditLimit, QStringLiteral("0.00"));
}

void CustomersLogicTest::duplicateCheck()
{
    TestEnv env;
    CustomerFixture fx;
    // Stored with a trailing space, yet the lookup for " ama" still finds it, so case and
    // surrounding spaces are ignored on both sides.
    fx.addCustomer(QStringLiteral("Ama "));
    fx.deleteCustomer(fx.addCustomer(QStringLiteral("Kofi")));
    fx.addCustomer(QStringLiteral("Esi"), {}, {}, QStringLiteral("biz-2"));

    const std::optional<Row> match = findDuplicate(fx.businessId(), QStringLiteral(" ama"));
    QVERIFY(match);
    // The message quotes the stored name exactly as stored, trailing space included.
    QCOMPARE(duplicateMessage(*match), QStringLiteral("A customer named \"Ama \" already exists.\n\nAdd anyway?"));
    QVERIFY(!findDuplicate(fx.businessId(), QStringLiteral("kofi"))); // deleted
    QVERIFY(!findDuplicate(fx.businessId(), QStringLiteral("Esi")));  // another business
    // Matching is on the whole name, so a longer name such as Amah doesn't match Ama.
    QVERIFY(!findDuplicate(fx.businessId(), QStringLiteral("Amah")));
}

void CustomersLogicTest::editCustomer()
{
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Ama"), QStringLiteral("0771"), QStringLiteral("a@example.com"));
    fx.addCustomer(QStringLiteral("Kofi"));
    const Row existing =
        LocalDb::instance().db().queryOne(QStringLiteral("SELECT * FROM customers WHERE id = ?"), {id});
    // balance_owed is changed directly after existing was read, and the clock moves on a minute so
    // that the new updated_at must differ.
    fx.setColumn(QStringLiteral("customers"), id, QStringLiteral("balance_owed"), 7.0);
    env.clock().advanceSecs(60);

    const int before = dbChangeProvider().value();
    // The draft renames the customer to Kofi, clears the phone, pads the email and sets a limit of
    // 250; another customer already named Kofi doesn't block the update.
    const Row saved = updateCustomer(fx.businessId(), existing,
                                     {QStringLiteral(" Kofi "), QStringLiteral(""), QStringLiteral(" k@example.com "),
                                      QStringLiteral("250")})
                          .value();
    QCOMPARE(dbChangeProvider().value(), before + 1);
    // The saved row is the old row with the new name only.
    Row expected = existing;
    expected.set(QStringLiteral("name"), QStringLiteral("Kofi"));
    QCOMPARE(saved, expected);

    const Row stored = LocalDb::instance().db().queryOne(QStringLiteral("SELECT * FROM customers WHERE id = ?"), {id});
    QCOMPARE(stored.text("name"), QStringLiteral("Kofi"));
    QVERIFY(stored.isNull("phone"));
    QCOMPARE(stored.text("customer_email"), QStringLiteral("k@example.com"));
    QCOMPARE(stored.real("credit_limit"), 250.0);
    // balance_owed written outside the edit survives, so the update touches only the draft's
    // columns and the timestamp.
    QCOMPARE(stored.real("balance_owed"), 7.0);
    QCOMPARE(stored.text("created_at"), existing.text("created_at"));
    // updated_at moves forward after the one-minute clock advance, while created_at is kept.
    QVERIFY(stored.text("updated_at") > existing.text("updated_at"));

    const Rows queue = queued(QStringLiteral("customers"));
    QCOMPARE(queue.size(), 1);
    QCOMPARE(queue[0].text("operation"), QStringLiteral("UPDATE"));
    // Only the changed columns travel, with the row's id and time.
    const Row payload{{"id", id},
                      {"name", "Kofi"},
                      {"phone", QVariant()},
                      {"customer_email", "k@example.com"},
                      {"credit_limit", 250.0},
                      {"updated_at", stored.text("updated_at")}};
    QCOMPARE(payloadOf(queue[0]), payload.toJson());

    // An edit that changes nothing queues nothing.
    QVERIFY(
        updateCustomer(fx.businessId(), stored,
                       {QStringLiteral("Kofi"), QString(), QStringLiteral("k@example.com"), QStringLiteral("250")}));
    QCOMPARE(queued(QStringLiteral("customers")).size(), 1);
}

void CustomersLogicTest::history()
{
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Ama"));
    // A customer with no sales gives an empty history with zero totals.
    QCOMPARE(loadHistory(id).sales.size(), 0);
    const CustomerHistory empty = loadHistory(id);
    QCOMPARE(empty.invoiced, 0.0);
    QCOMPARE(empty.balance, 0.0);
    QVERIFY(empty.payments.isEmpty());

    const FixtureProduct rice = fx.addProduct(QStringLiteral("Rice"), QStringLiteral("box"), 12);
    // The older sale is 2 boxes of rice at 100, a total of 200 with nothing paid; its date is then
    // set to an earlier day.
    const QString older = fx.sale(id, {{rice, true, 2, 100}}, 0);
    fx.setColumn(QStringLiteral("sales"), older, QStringLiteral("sale_date"),
                 QStringLiteral("2024-01-01T09:00:00.000"));
    env.clock().advanceSecs(60);
    // The newer sale totals 50 with 10 paid at the sale by Mobile Money, which appears among the
    // payments.
    const QString newer = fx.sale(id, 50, 10, QStringLiteral("Mobile Money"));
    Q_UNUSED(newer);
    env.clock().advanceSecs(60);
    fx.payment(id, 30, QVariant(), QStringLiteral("cash in hand"));
    // A deleted sale of 1000 must neither be listed nor counted in the totals.
    const QString voided = fx.sale(id, 1000, 0);
    fx.setColumn(QStringLiteral("sales"), voided, QStringLiteral("is_deleted"), 1);

    const CustomerHistory h = loadHistory(id);
    QCOMPARE(h.sales.size(), 2);
    QCOMPARE(h.sales[0].total, 50.0); // newest first
    QCOMPARE(h.sales[0].amountPaid, 10.0);
    QCOMPARE(h.sales[1].saleDate, QStringLiteral("2024-01-01T09:00:00.000"));
    QCOMPARE(h.sales[1].items.size(), 1);
    const Row line = h.sales[1].items[0];
    QCOMPARE(line.columns(), (QStringList{"product_name", "unit_name", "qty_sold", "unit_price", "line_amount"}));
    QCOMPARE(line.text("product_name"), QStringLiteral("Rice"));
    QCOMPARE(line.text("unit_name"), QStringLiteral("box"));
    QCOMPARE(line.real("qty_sold"), 2.0);
    QCOMPARE(line.real("unit_price"), 100.0);
    QCOMPARE(line.real("line_amount"), 200.0);
    // Two payments: the direct 30 and the 10 paid at the point of sale.
    QCOMPARE(h.payments.size(), 2);
    QCOMPARE(h.payments[0].real("amount"), 30.0); // newest first
    // methodOf gives Cash for the direct payment and Mobile Money for the one taken at the sale.
    QCOMPARE(methodOf(h.payments[0]), QStringLiteral("Cash"));
    QCOMPARE(h.payments[0].text("notes"), QStringLiteral("cash in hand"));
    QCOMPARE(methodOf(h.payments[1]), QStringLiteral("Mobile Money"));
    // Invoiced is 200 + 50 = 250, paid is 30 + 10 = 40, and the balance is 250 - 40 = 210, with no
    // credit.
    QCOMPARE(h.invoiced, 250.0);
    QCOMPARE(h.totalPaid, 40.0);
    QCOMPARE(h.balance, 210.0);
    QCOMPARE(h.credit, 0.0);
}

void CustomersLogicTest::historyThresholds_data()
{
    QTest::addColumn<double>("paid");
    QTest::addColumn<double>("balance");
    QTest::addColumn<double>("credit");
    // Against a sale of 100, paying 40 owes 60, paying 130 leaves 30 credit, and 0.0005 over or
    // under settles to zero on both figures.
    QTest::newRow("owes 60") << 40.0 << 60.0 << 0.0;
    QTest::newRow("credit 30") << 130.0 << 0.0 << 30.0;
    QTest::newRow("0.0005 over") << 100.0005 << 0.0 << 0.0;
    QTest::newRow("0.0005 under") << 99.9995 << 0.0 << 0.0;
}

void CustomersLogicTest::historyThresholds()
{
    QFETCH(double, paid);
    QFETCH(double, balance);
    QFETCH(double, credit);
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Ama"));
    fx.sale(id, 100, 0);
    fx.payment(id, paid);
    const CustomerHistory h = loadHistory(id);
    QCOMPARE(h.balance, balance);
    QCOMPARE(h.credit, credit);
}

void CustomersLogicTest::payment()
{
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Ama"));
    const Row customer{{"id", id}, {"name", "Ama"}};
    // The prefill is the balance with two decimals: 0.00 with nothing owed, and 60.00 after a sale
    // of 100 with 40 paid.
    QCOMPARE(balancePrefill(id), QStringLiteral("0.00"));
    fx.sale(id, 100, 40);
    QCOMPARE(balancePrefill(id), QStringLiteral("60.00"));

    // With no business selected, the payment is refused with a message.
    signInForTest(QString());
    QCOMPARE(recordPayment(customer, QStringLiteral("10"), QStringLiteral("Cash"), {}).errorText(),
             QStringLiteral("No business is selected."));

    signInForTest(fx.businessId());
    env.clock().advanceSecs(60);
    const int before = dbChangeProvider().value();
    // The amount is trimmed before parsing, and notes of only spaces are stored as null.
    const Result<Row> row =
        recordPayment(customer, QStringLiteral(" 100 "), QStringLiteral("Cash"), QStringLiteral("   "));
    QVERIFY2(row, qPrintable(row.errorText()));
    QCOMPARE(dbChangeProvider().value(), before + 1);
    QCOMPARE(row.value().columns(),
             (QStringList{"id", "business_id", "customer_id", "sale_id", "amount", "payment_method", "notes",
                          "payment_date", "created_at", "updated_at", "is_deleted"}));
    QVERIFY(row.value().isNull("sale_id"));
    QVERIFY(row.value().isNull("notes"));
    QCOMPARE(row.value().text("business_id"), fx.businessId());
    QCOMPARE(row.value().real("amount"), 100.0);
    // payment_date, created_at and updated_at all carry the same time.
    QCOMPARE(row.value().text("payment_date"), row.value().text("created_at"));
    QCOMPARE(row.value().text("payment_date"), row.value().text("updated_at"));
    const Rows queue = queued(QStringLiteral("customer_payments"));
    QCOMPARE(queue.size(), 2); // the point-of-sale payment, then this one
    QCOMPARE(queue[1].text("record_id"), row.value().text("id"));
    QCOMPARE(queue[1].text("operation"), QStringLiteral("INSERT"));
    QCOMPARE(payloadOf(queue[1]), row.value().toJson());

    // 100 against 60 leaves a credit of 40.
    const CustomerBalanceInfo info = computeCustomerBalanceInfo(id);
    QCOMPARE(info.balance, 0.0);
    QCOMPARE(info.credit, 40.0);
    // The newest payment is listed first, so the 100 just recorded comes ahead of the
    // point-of-sale payment.
    QCOMPARE(loadHistory(id).payments.first().real("amount"), 100.0);
}

void CustomersLogicTest::paymentIgnoresAmountsNotAbove0_data()
{
    QTest::addColumn<QString>("amount");
    // Zero, negative, non-numeric, empty and nan amounts must all be refused without a message.
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-5";
    QTest::newRow("not a number") << "ten";
    QTest::newRow("empty") << "";
    QTest::newRow("nan") << "nan";
}

void CustomersLogicTest::paymentIgnoresAmountsNotAbove0()
{
    QFETCH(QString, amount);
    TestEnv env;
    signInForTest(QStringLiteral("biz-1"));
    const int before = dbChangeProvider().value();
    const Result<Row> refused = recordPayment(Row{{"id", "c1"}, {"name", "Ama"}}, amount, QStringLiteral("Cash"), {});
    QVERIFY(!refused);
    QVERIFY(refused.errorText().isEmpty()); // the form says nothing
    QCOMPARE(dbChangeProvider().value(), before);
    // No payment row is written, and the fresh environment starts with none.
    QCOMPARE(LocalDb::instance().db().scalar(QStringLiteral("SELECT COUNT(*) FROM customer_payments")).toInt(), 0);
}

QTEST_MAIN(CustomersLogicTest) // statements need the GUI application for their fonts
#include "tst_customers_logic.moc"
