// The window never waits on the database: a shop's round of the main
// screens, a sale rung up at the counter, a customer's payment and a purchase,
// with every statement stepped on the GUI thread noted. What providers and
// screens read runs on readers; what stays on the GUI thread is a short
// write (its own statements and the reads it checks itself with, inside its
// transaction) or one of the few reads listed below.

#include "core/database/local_db.h"
#include "core/database/sql_db.h"
#include "core/repositories/purchase_repository.h"
#include "screens/payments/payments_logic.h"
#include "support/add_item_views.h"
#include "screens/sales/new_sale_screen.h"
#include "support/counter_window.h"
#include "support/new_sale_views.h"
#include "support/list_helpers.h"
#include "support/rows.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/amount_field.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/method_chooser.h"
#include "widgets/theme/app_theme.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace twl;
namespace add_item = twl::testing::add_item;
using twl::testing::CounterWindow;
namespace new_sale = twl::testing::new_sale;

namespace {

// Reads that stay on the GUI thread, each a few rows found by key.
struct AllowedRead {
    const char* name;
    // Matched case-insensitively against the statement after simplified() has folded each run of
    // whitespace to one space, so a fragment must use single spaces; "AS gross_profit FROM (
    // SELECT s.id" matches that query however it is wrapped.
    const char* fragment; // a text the statement contains
    const char* reason;
};

// A read passes when its text contains any one fragment, so each fragment should be narrow; "WHERE
// id=?" lets through any statement carrying that exact text, whatever its table.
const AllowedRead kAllowed[] = {
    {"one row by its key", "WHERE id=?",
     "a write's own checks before its transaction, and the sheet a tap opens (the batch, its product and "
     "unit, the customer): one row each, through the primary key"},
    {"a product's units", "FROM product_units WHERE product_id=?",
     "the add-item sheet's unit choices for the batch tapped: a product's few units, by index"},
    {"pending changes", "FROM sync_queue GROUP BY table_name",
     "the sync indicator's counts of changes not yet sent: one grouped count of the queue, which every push "
     "empties, when a run ends"},
    {"sales history", "AS gross_profit FROM ( SELECT s.id",
     "the sales history's 200 newest sales: that list moves to windows read on a reader with its own change"},
    {"purchases list", "AS supplier_name FROM purchases p",
     "the purchases list's 100 newest purchases: that list moves to windows read on a reader with its own "
     "change"},
};

// Judges a statement only by its first word after leading whitespace: "  insert into x" is a
// write, but "WITH ... INSERT" and any SELECT are not.
bool isWrite(const QString& sql)
{
    // Static, so the pattern is compiled once and then shared by every call; \b keeps a longer
    // word that merely starts with a verb from matching.
    static const QRegularExpression verb(
        QStringLiteral("^\\s*(INSERT|UPDATE|DELETE|REPLACE|BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return verb.match(sql).hasMatch();
}

// The statements that are neither part of a write nor allowed, one a line.
QStringList strayReads(const QList<GuiStatement>& noted)
{
    // Kept in the order each statement first appears, so the failure message follows the path the
    // test took.
    QStringList stray;
    for (const GuiStatement& statement : noted) {
        // Anything run inside a transaction passes whatever its verb: these are the reads a write
        // makes to check itself.
        if (statement.inTransaction || isWrite(statement.sql))
            continue;
        // Simplifying before the check lets one statement sent with different line breaks or
        // indents count as a single stray entry.
        const QString sql = statement.sql.simplified();
        bool allowed = false;
        for (const AllowedRead& read : kAllowed)
            allowed = allowed || sql.contains(QLatin1String(read.fragment), Qt::CaseInsensitive);
        // A read repeated on each screen visit is listed once.
        if (!allowed && !stray.contains(sql))
            stray.append(sql);
    }
    return stray;
}

// A null widget fails the check and returns before mouseClick is reached.
void click(QWidget* widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton);
    // Settling after each click lets the next step see the window after the click's work has been
    // done.
    CounterWindow::settle();
}

void retype(QLineEdit* field, const QString& text)
{
    // Selecting all and pressing Backspace empties the field first, so the typed text replaces a
    // default such as a quantity instead of adding to it.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    CounterWindow::settle();
}

// Returns the first descendant, searched recursively by findChildren, whose dynamic property reads
// as the given string and which is visible within root; hidden rows are skipped. It returns
// nullptr when none matches, which click then reports as a failure.
QWidget* rowWithProperty(QWidget* root, const char* name, const QString& value)
{
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (child->property(name).toString() == value && child->isVisibleTo(root))
            return child;
    }
    return nullptr;
}

} // namespace

class TestGuiThreadReads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applied once, before any test runs, so each window the tests build uses the app theme.
    void initTestCase() { AppTheme::apply(*qApp); }

    // Checks the recorder itself: the fixture's read on this thread is noted, but the same kind of
    // read run through readInBackground is not.
    void noteSeesOnlyTheGuiThread()
    {
        TestEnv env;
        ShopFixture fx("b1");
        fx.addCustomer("Ama Mensah", "ama");
        GuiThreadStatements::start();
        ShopFixture::rows("SELECT id FROM customers");
        auto read =
            LocalDb::instance().readInBackground([](SqlDb& db) { return db.query("SELECT name FROM customers"); });
        // Waiting for the background read before stop() makes sure it ran while noting was on, so
        // it was left out because of its thread, not missed by timing.
        QCOMPARE(waitTask(std::move(read)).size(), 1);
        const QList<GuiStatement> noted = GuiThreadStatements::stop();
        // Exactly one statement: the background query added nothing.
        QCOMPARE(noted.size(), 1);
        QCOMPARE(noted.first().sql, QString("SELECT id FROM customers"));
        QVERIFY(!noted.first().inTransaction);
        // Off again: nothing more is noted.
        ShopFixture::rows("SELECT id FROM customers");
        GuiThreadStatements::start();
        QVERIFY(GuiThreadStatements::stop().isEmpty());
    }

    void aShopsRoundReadsNothingOnTheGuiThread()
    {
        TestEnv env;
        ShopFixture fx("b1");
        const QString rice = fx.addProduct("Rice", "piece", 3, "rice");
        const QString supplier = fx.addSupplier("Sesay Wholesale");
        const QString ama = fx.addCustomer("Ama Mensah", "ama");
        // A sale of 50 with 20 paid leaves Ama owing 30, so the customer and payment screens have
        // a balance to show.
        fixture::addSale({.customer = ama, .total = 50, .paid = 20}); // she owes 30
        const Result<QString> bought = PurchaseRepository::instance().createPurchase(
            "b1", {fx.purchaseLine(rice, fx.baseUnitOf(rice), 50, 2)}, QString("PURCH1"), supplier, 100);
        QVERIFY(bought);
        // Looked up before noting starts, so this test's own setup reads are not counted.
        const QString batch =
            ShopFixture::rows("SELECT id FROM batches WHERE purchase_id=?", {bought.value()}).first().text("id");

        GuiThreadStatements::start();
        // Built after start(), so the window's start-up reads are noted as well.
        CounterWindow w("Admin");
        const QStringList screens{"/customers", "/suppliers",          "/products",
                                  "/sales",     "/purchases",          "/payments/customer",
                                  "/users",     "/settings/audit-log", "/reports/inventory"};
        // Opening and closing each screen in turn covers the reads its providers make on opening;
        // the location check makes sure the path reached a real page.
        for (const QString& path : screens) {
            w.push(path);
            QVERIFY2(w.router().location() == path, qPrintable(path));
            w.router().back();
            CounterWindow::settle();
        }
        // The screens a cashier keeps under the counter stay in the stack.
        w.push("/customers");
        w.push("/sales");

        // A sale of five pieces at the counter.
        w.push("/sales/new");
        auto* counter = w.page<NewSaleScreen>();
        QVERIFY(counter);
        click(new_sale::addItemButton(counter));
        QWidget* sheet = add_item::sheet(w);
        QVERIFY(sheet);
        QVERIFY(
            testing::clickTile(add_item::batchList(sheet), testing::tileWith(add_item::batchList(sheet), "id", batch)));
        // Picks the base unit by its unitId property among the sheet's visible unit rows.
        click(rowWithProperty(sheet, "unitId", fx.baseUnitOf(rice)));
        retype(add_item::qtyField(sheet), "5");
        click(add_item::addButton(sheet));
        click(new_sale::proceedButton(counter));
        // The text is set and methodChosen is emitted by hand, as if the user had picked Cash.
        new_sale::methodChooser(counter)->setCurrentText("Cash");
        Q_EMIT new_sale::methodChooser(counter)->methodChosen("Cash");
        retype(new_sale::amountField(counter), "15");
        // 5 pieces at 3 each makes 15, and the 15 typed in pays it in full.
        QCOMPARE(new_sale::totalText(counter), QString("Le 15.00"));
        click(new_sale::saveButton(counter));
        auto* dialog = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(dialog);
        // Closing the dialog with "No Thanks" is followed by the return to /sales, checked next.
        click(dialog->button("No Thanks"));
        QTRY_COMPARE(w.router().location(), QString("/sales"));
        // 50 bought less 5 sold leaves 45.
        QCOMPARE(ShopFixture::batchStock(batch), 45.0);

        // A customer's payment and a purchase, written as their forms write them.
        const std::optional<UserSession> session = sessionProvider().value();
        QVERIFY(session);
        // Cash of 10 against the 30 Ama owes, recorded through the same function the payments form
        // uses.
        QVERIFY(payments::recordPayment(payments::PartyKind::customer, ShopFixture::row("customers", ama), "b1",
                                        {"10", "Cash", {}}, *session));
        // A second purchase of 10 pieces at 2, 20 paid, written while /customers and /sales are
        // still open.
        QVERIFY(PurchaseRepository::instance().createPurchase("b1", {fx.purchaseLine(rice, fx.baseUnitOf(rice), 10, 2)},
                                                              QString("PURCH2"), supplier, 20));
        CounterWindow::settle();
        // The two back steps close /sales and then /customers.
        w.router().back();
        CounterWindow::settle();
        w.router().back();
        CounterWindow::settle();
        const QList<GuiStatement> noted = GuiThreadStatements::stop();

        // Without any noted write the empty stray list below would prove nothing, since the
        // recorder might not have run at all.
        QVERIFY(!noted.isEmpty()); // the writes were seen
        const QStringList stray = strayReads(noted);
        // Each stray read is logged on its own line before the single failing check, so the log
        // lists all of them.
        for (const QString& sql : stray)
            qWarning().noquote() << "read on the GUI thread:" << sql;
        QVERIFY2(stray.isEmpty(), qPrintable("read on the GUI thread:\n" + stray.join('\n')));
    }
};

QTEST_MAIN(TestGuiThreadReads)
#include "tst_gui_thread_reads.moc"
