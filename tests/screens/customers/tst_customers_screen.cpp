/*
 * Drives the customers screen through a real, signed-in application window and checks what users
 * see and what ends up in the local database. Each test builds its data with fixtures inside a
 * fresh TestEnv and only then constructs Screen, because a direct write made after the first read
 * is not shown until a refresh. The helpers click, type and then call settle() so that provider
 * work and overlay changes have finished before any assertion runs. Overlays such as sheets,
 * dialogs and the detail are inspected through the window's overlay stack. rowCount reads tables
 * directly to prove what was or was not stored.
 */
#include "app/twl_app.h"
#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/share_service.h"
#include "widgets/theme/app_theme.h"
#include "providers/customers_provider.h"
#include "screens/customers/customer_form.h"
#include "screens/customers/customers_logic.h"
#include "screens/customers/customers_screen.h"
#include "screens/shared/sending_logic.h"
#include "support/screenshots.h"
#include "support/customer_fixture.h"
#include "support/fakes/folder_will_not_open.h"
#include "support/ledger_fixture.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/list_helpers.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/amount_field.h"
#include "widgets/async_view.h"
#include "widgets/form.h"
#include "widgets/method_chooser.h"
#include "widgets/overlay.h"
#include "widgets/pill.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace twl;
using namespace twl::testing;

namespace {

// A signed-in window showing the customers screen.
struct Screen {
    // Signs in before the app is built so the window starts with that business id. An empty id
    // gives a window with no business, as withoutBusiness uses. The fixed size gives every test
    // the same layout, and waiting for exposure plus settle() lets the first list read finish
    // before tests assert.
    explicit Screen(const QString& businessId = QStringLiteral("biz-1"))
    {
        signInForTest(businessId);
        window = std::make_unique<TwlApp>();
        window->resize(1100, 820);
        screen = new CustomersScreen;
        window->setPage(screen);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    static void settle()
    {
        // Runs pending provider work, then pumps the event loop in five short rounds of at most 5
        // ms each. This delivers signals queued by that work, such as list refreshes and overlays
        // opening, before the caller inspects the UI.
        testing::settleProviders();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // All tile helpers below read through this list, so they see only what the current search
    // filter leaves.
    RecordListView* list() const { return screen->list(); }

    // The tile of the customer named `name`.
    QModelIndex tile(const QString& name) const { return tileWith(list(), QStringLiteral("name"), name); }
    // The tile is looked up by name on every call, so it follows re-sorting and refreshes. part
    // picks one named text of the tile, such as "figure", "chip" or "email".
    QString text(const QString& name, const QString& part) const { return list()->tileText(tile(name), part); }

    // The text of the label under `root` with this object or accessible name.
    static QString label(const QWidget* root, const QString& name)
    {
        // Every QLabel under root is tried, matching either name, and the first match in
        // findChildren order wins. An empty result means no label matched, which a test expecting
        // an empty text cannot tell apart from an empty label.
        for (const QLabel* l : root->findChildren<QLabel*>()) {
            if (l->objectName() == name || l->accessibleName() == name)
                return l->text();
        }
        return QString();
    }

    // Tile names in list order, which the tests use to check both sorting and filtering.
    QStringList names() const { return tileTexts(list(), QStringLiteral("name")); }

    // top() is null when no overlay is open. layers() is 0 when everything is closed, 1 with a
    // sheet or detail open, and 2 with a dialog or form over it.
    Overlay* top() const { return Overlay::topmost(window.get()); }
    int layers() const { return int(Overlay::openLayers(window.get()).size()); }

    // The customer detail on top once its history (read off the UI thread)
    // has been shown `reads` times; null when it is not.
    QWidget* detail(int reads = 1) const
    {
        // Only the topmost overlay is searched, so a form open over the detail hides the detail
        // from this helper. History is loaded off the UI thread, and the detail raises
        // historyLoads after each load. Waiting up to ten seconds for the count to reach reads is
        // how detailAndPayment waits for the reread after a payment instead of reading old rows.
        QWidget* detail = top() ? top()->findChild<QWidget*>(QStringLiteral("CustomerDetail")) : nullptr;
        if (!detail || !QTest::qWaitFor([&] { return detail->property("historyLoads").toInt() >= reads; }, 10000))
            return nullptr;
        // A final settle lets the label updates that follow the load run before the caller reads
        // them.
        settle();
        return detail;
    }

    // Whether the widget of this name is there and shown.
    static bool shown(const QWidget* root, const QString& name)
    {
        // isVisibleTo judges visibility relative to root, so the result holds even if root itself
        // is hidden. A missing widget counts as not shown.
        const QWidget* widget = root->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(root);
    }

    // A named text of every history tile, top to bottom.
    static QStringList history(const QWidget* detail, const QString& part)
    {
        // An absent history list gives an empty list rather than a null dereference.
        auto* rows = detail->findChild<RecordListView*>(QStringLiteral("HistoryRows"));
        return rows ? tileTexts(rows, part) : QStringList();
    }

    std::unique_ptr<TwlApp> window;
    CustomersScreen* screen = nullptr;
};

void click(QWidget* widget)
{
    // A null widget fails the check before any click is sent. The click lands at (8, 8) inside the
    // widget rather than at its center, and the helper settles afterwards.
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, 8));
    Screen::settle();
}

void typeInto(QWidget* root, const QString& objectName, const QString& text)
{
    // Replaces the text the way a user would: select all, delete, then type, so the field's
    // editing signals fire as for real input. The helper does not settle; callers click or settle
    // afterwards.
    auto* field = root->findChild<QLineEdit*>(objectName);
    QVERIFY2(field, qPrintable(objectName));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// A click as the window system delivers it, through the window and its
// mouse grab.
void windowClick(QWidget* window, QWidget* widget, const QPoint& at)
{
    // The click goes to the QWindow at the widget's point mapped into window coordinates, so Qt
    // routes it by position through any overlay or mouse grab in the way. QTest::mouseClick on the
    // widget itself would hand the event straight to that widget instead.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, at));
    Screen::settle();
}

// The kind of the snack bar shown now, or -1.
int rowCount(const QString& table)
{
    // Counts rows straight from the database, bypassing providers, so tests can prove a save wrote
    // or wrote nothing. The table name is pasted into the SQL text, so only literal table names
    // from the tests belong here.
    return LocalDb::instance().db().scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

} // namespace

// Each private slot is one test. A slot ending in _data feeds rows to the test of the same name.
class CustomersScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Applies the app theme once for all tests so widgets and screenshots look as they do in
        // the app. The batch pause is cut to 1 ms to keep the batch reminder test fast.
        AppTheme::apply(*qApp);
        shared::setBatchPause(std::chrono::milliseconds(1));
    }

    void listShowsBalances();
    void searchFilters();
    void withoutBusiness();
    void addCustomer();
    void duplicateNeedsConfirmation();
    void editCustomer();
    void failedSaveIsShown();
    void failedQueueWriteSavesNothing();
    void onCreatedGetsTheNewRow();
    void detailAndPayment();
    void paymentIgnoresZero();
    void settledDetail();
    void batchReminder();
    void statementChip();
    void statementSavedButNotShown();
    void statementChipRightAfterTheDetail_data();
    void statementChipRightAfterTheDetail();
    void refreshReadsAgain();
    void tabFollowsThePage_data();
    void tabFollowsThePage();
};

void CustomersScreenTest::listShowsBalances()
{
    // Each customer covers one figure style. A sale of 100 with 40 paid owes 60.00. A sale of 50
    // unpaid with a payment of 75 is in credit by 25.00. One customer has no activity, one has a
    // sub-cent debt and one has a large debt.
    TestEnv env;
    CustomerFixture fx;
    const QString aminata = fx.addCustomer(QStringLiteral("Aminata Kamara"), QStringLiteral("076 123 456"),
                                           QStringLiteral("aminata@example.com"));
    fx.sale(aminata, 100, 40);
    const QString ibrahim = fx.addCustomer(QStringLiteral("Ibrahim Sesay"), QStringLiteral("077 555 010"));
    fx.sale(ibrahim, 50, 0);
    fx.payment(ibrahim, 75);
    fx.addCustomer(QStringLiteral("Fatmata Conteh"));
    const QString mohamed = fx.addCustomer(QStringLiteral("Mohamed Bangura"), {}, QString());
    fx.sale(mohamed, 0.005, 0);
    const QString hawa = fx.addCustomer(QStringLiteral("Hawa Turay"), QStringLiteral("030 700 700"), QString());
    fx.sale(hawa, 1250, 0);

    Screen s;
    // Names come out sorted alphabetically, not in the order they were added.
    QCOMPARE(s.names(),
             (QStringList{"Aminata Kamara", "Fatmata Conteh", "Hawa Turay", "Ibrahim Sesay", "Mohamed Bangura"}));
    auto figure = [&](const QString& name) { return s.text(name, QStringLiteral("figure")); };
    auto chip = [&](const QString& name) { return s.text(name, QStringLiteral("chip")); };
    QCOMPARE(figure("Aminata Kamara"), QStringLiteral("Le 60.00"));
    // A customer with an email gets the Email chip and one with only a phone gets Share. The
    // customer in credit gets no chip.
    QCOMPARE(chip("Aminata Kamara"), QStringLiteral("Email"));
    QCOMPARE(s.text("Aminata Kamara", "email"), QStringLiteral("aminata@example.com"));
    QCOMPARE(figure("Ibrahim Sesay"), QStringLiteral("Credit Le 25.00"));
    QCOMPARE(chip("Ibrahim Sesay"), QString());
    QCOMPARE(figure("Fatmata Conteh"), QStringLiteral("Settled"));
    QCOMPARE(figure("Mohamed Bangura"), QStringLiteral("Le 0.01")); // owes 0.005: a pill but no chip
    QCOMPARE(chip("Mohamed Bangura"), QString());
    QCOMPARE(s.text("Mohamed Bangura", "email"), QString());
    // The sub-cent debt's figure rounds to 0.01, yet its statement part has an empty rectangle, so
    // there is nothing to click.
    QVERIFY(s.list()->partRect(s.tile("Mohamed Bangura"), QStringLiteral("statement")).isEmpty());
    QCOMPARE(chip("Hawa Turay"), QStringLiteral("Share"));
    QVERIFY(findButton(s.window.get(), QStringLiteral("Add Customer")));

    // The screenshot is only checked for having been written; its content is not compared.
    QVERIFY(testing::saveScreenshot(s.window.get(), QStringLiteral("customers_list.png")));
}

void CustomersScreenTest::searchFilters()
{
    TestEnv env;
    CustomerFixture fx;
    fx.addCustomer(QStringLiteral("AMINATA KAMARA"), QStringLiteral("0761"));
    fx.addCustomer(QStringLiteral("Ibrahim"), QStringLiteral("0775"));
    fx.addCustomer(QStringLiteral("Fatmata"));
    Screen s;
    auto* search = s.screen->findChild<QLineEdit*>(QStringLiteral("CustomerSearch"));
    // Trimming plus case-insensitive matching: "  amin " becomes "amin" and finds the all-capitals
    // name.
    QTest::keyClicks(search, QStringLiteral("  amin "));
    Screen::settle();
    QCOMPARE(s.screen->searchText(), QStringLiteral("amin"));
    QCOMPARE(s.names(), QStringList{"AMINATA KAMARA"});

    // Phone numbers match too: "07" finds both customers whose numbers start with 07 and skips the
    // one without a phone.
    typeInto(s.screen, QStringLiteral("CustomerSearch"), QStringLiteral("07"));
    Screen::settle();
    QCOMPARE(s.names(), (QStringList{"AMINATA KAMARA", "Ibrahim"}));

    typeInto(s.screen, QStringLiteral("CustomerSearch"), QStringLiteral("zzz"));
    Screen::settle();
    // With no match the async view switches to Empty, which offers the add-first button.
    auto* view = s.screen->findChild<AsyncView*>();
    QCOMPARE(view->mode(), AsyncView::Mode::Empty);
    QVERIFY(findButton(s.screen, QStringLiteral("Add First Customer")));
    QVERIFY(s.screen->findChild<QWidget*>("CustomersEmpty")->isVisibleTo(s.screen));
}

void CustomersScreenTest::withoutBusiness()
{
    TestEnv env;
    // Without a business there is nothing to list, and the batch button answers with a snack
    // instead of a dialog.
    Screen s{QString()};
    QCOMPARE(s.screen->findChild<AsyncView*>()->mode(), AsyncView::Mode::Empty);
    findButton(s.screen, QStringLiteral("Send Batch Reminders"))->click();
    Screen::settle();
    QCOMPARE(testing::lastSnack(s.window.get()), QStringLiteral("No customers have outstanding balances."));
}

void CustomersScreenTest::addCustomer()
{
    TestEnv env;
    Screen s;
    // Read before saving so the test can check that one save causes exactly one list refresh.
    const int refreshes = listRefreshProvider().value();
    findButton(s.screen, QStringLiteral("Add Customer"))->click();
    Screen::settle();
    QVERIFY(qobject_cast<Sheet*>(s.top()));
    QWidget* form = s.top()->findChild<QWidget*>(QStringLiteral("CustomerForm"));
    QVERIFY(form);
    QCOMPARE(Screen::label(form, QStringLiteral("FormTitle")), QStringLiteral("Add Customer"));
    // A new form starts with a zero credit limit shown to two decimals.
    QCOMPARE(form->findChild<QLineEdit*>("CreditLimitField")->text(), QStringLiteral("0.00"));

    // A blank name is refused.
    QTest::keyClicks(form->findChild<QLineEdit*>("NameField"), QStringLiteral("   "));
    // Spaces alone count as a blank name: the error shows and no row is written.
    click(form->findChild<QPushButton*>("SaveButton"));
    QCOMPARE(form->findChild<FormErrorBox*>()->error(), QStringLiteral("Name is required"));
    QCOMPARE(rowCount("customers"), 0);

    // Surrounding spaces are trimmed on save, as the stored name and phone show.
    typeInto(form, QStringLiteral("NameField"), QStringLiteral("  Esi Koroma "));
    typeInto(form, QStringLiteral("PhoneField"), QStringLiteral(" 079 111 222 "));
    typeInto(form, QStringLiteral("CreditLimitField"), QStringLiteral("1500"));
    // Return in the last field triggers the save without the save button being clicked.
    QTest::keyClick(form->findChild<QLineEdit*>("CreditLimitField"), Qt::Key_Return); // the done key saves
    Screen::settle();
    QCOMPARE(s.layers(), 0);
    QCOMPARE(listRefreshProvider().value(), refreshes + 1);
    const Row stored = LocalDb::instance().db().queryOne(QStringLiteral("SELECT * FROM customers"));
    QCOMPARE(stored.text("name"), QStringLiteral("Esi Koroma"));
    QCOMPARE(stored.text("phone"), QStringLiteral("079 111 222"));
    // An email that was never typed is stored as NULL, not as an empty string.
    QVERIFY(stored.isNull("customer_email"));
    QCOMPARE(stored.real("credit_limit"), 1500.0);
    // The same save queues exactly one row for sync.
    QCOMPARE(rowCount("sync_queue"), 1);
    QCOMPARE(s.names(), QStringList{"Esi Koroma"});
}

void CustomersScreenTest::duplicateNeedsConfirmation()
{
    TestEnv env;
    CustomerFixture fx;
    // The stored name has a trailing space and the typed one differs in case, yet they are
    // flagged, so the check compares trimmed names without regard to case.
    fx.addCustomer(QStringLiteral("Ama "));
    Screen s;
    findButton(s.screen, QStringLiteral("Add Customer"))->click();
    Screen::settle();
    QWidget* form = s.top()->findChild<QWidget*>(QStringLiteral("CustomerForm"));
    typeInto(form, QStringLiteral("NameField"), QStringLiteral("ama"));
    click(form->findChild<QPushButton*>("SaveButton"));
    // Two layers: the confirmation dialog sits over the form sheet.
    QCOMPARE(s.layers(), 2);
    QCOMPARE(s.top()->objectName(), QStringLiteral("DuplicateDialog"));
    QCOMPARE(Screen::label(s.top(), QStringLiteral("DialogTitle")), QStringLiteral("Possible Duplicate"));
    // The message quotes the existing name exactly as stored, trailing space included.
    QCOMPARE(Screen::label(s.top(), QStringLiteral("DuplicateMessage")),
             QStringLiteral("A customer named \"Ama \" already exists.\n\nAdd anyway?"));

    findButton(s.top(), QStringLiteral("Cancel"))->click();
    Screen::settle();
    QCOMPARE(s.layers(), 1); // the form stays with what was typed
    QCOMPARE(form->findChild<QLineEdit*>("NameField")->text(), QStringLiteral("ama"));
    // Cancel must also clear the save button's busy state, otherwise the form could not be saved
    // again.
    QVERIFY(!form->findChild<BusyButton*>("SaveButton")->isBusy());
    QCOMPARE(rowCount("customers"), 1);

    // Saving again asks again; Add Anyway then writes the second customer and closes both layers.
    click(form->findChild<QPushButton*>("SaveButton"));
    findButton(s.top(), QStringLiteral("Add Anyway"))->click();
    Screen::settle();
    QCOMPARE(s.layers(), 0);
    QCOMPARE(rowCount("customers"), 2);
    // Both names sort together and each keeps its own spelling.
    QCOMPARE(s.names(), (QStringList{"Ama ", "ama"}));
}

void CustomersScreenTest::editCustomer()
{
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Ama"), QStringLiteral("0761"), QStringLiteral("ama@example.com"));
    // The limit is written straight into the row, and the form must show it as 1500.00.
    fx.setColumn(QStringLiteral("customers"), id, QStringLiteral("credit_limit"), 1500.0);
    fx.addCustomer(QStringLiteral("Kofi"));
    Screen s;
    // The edit part of a tile opens the form directly instead of the detail.
    QVERIFY(clickTilePart(s.list(), s.tile("Ama"), QStringLiteral("edit")));
    Screen::settle();
    QCOMPARE(s.layers(), 1); // the form, not the detail
    QWidget* form = s.top()->findChild<QWidget*>(QStringLiteral("CustomerForm"));
    QVERIFY(form);
    QCOMPARE(Screen::label(form, QStringLiteral("FormTitle")), QStringLiteral("Edit Customer"));
    QCOMPARE(form->findChild<QLineEdit*>("NameField")->text(), QStringLiteral("Ama"));
    QCOMPARE(form->findChild<QLineEdit*>("EmailField")->text(), QStringLiteral("ama@example.com"));
    QCOMPARE(form->findChild<QLineEdit*>("CreditLimitField")->text(), QStringLiteral("1500.00"));
    // In edit mode the save button reads Save Changes.
    QCOMPARE(findButton(form, QStringLiteral("Save Changes")), form->findChild<QPushButton*>("SaveButton"));

    typeInto(form, QStringLiteral("NameField"), QStringLiteral("Kofi")); // another customer's name: no question
    click(form->findChild<QPushButton*>("SaveButton"));
    QCOMPARE(s.layers(), 0);
    // Renaming to an existing name asks nothing, so two tiles now share it. The query by id
    // confirms the edited row was the one renamed.
    QCOMPARE(s.names(), (QStringList{"Kofi", "Kofi"}));
    QCOMPARE(
        LocalDb::instance().db().scalar(QStringLiteral("SELECT name FROM customers WHERE id = ?"), {id}).toString(),
        QStringLiteral("Kofi"));
}

void CustomersScreenTest::failedSaveIsShown()
{
    TestEnv env;
    Screen s;
    findButton(s.screen, QStringLiteral("Add Customer"))->click();
    Screen::settle();
    QWidget* form = s.top()->findChild<QWidget*>(QStringLiteral("CustomerForm"));
    typeInto(form, QStringLiteral("NameField"), QStringLiteral("Esi"));
    // Breaking the database file after the form is open makes the write fail at save time.
    fixture::makeDatabaseUnreadable(env.databasePath());
    click(form->findChild<QPushButton*>("SaveButton"));
    // The form stays open with its error. Both the button and the sheet leave their busy state so
    // the user can try again.
    QCOMPARE(s.layers(), 1);
    QVERIFY2(form->findChild<FormErrorBox*>()->error().startsWith(QStringLiteral("Save failed: ")),
             qPrintable(form->findChild<FormErrorBox*>()->error()));
    QVERIFY(!form->findChild<BusyButton*>("SaveButton")->isBusy());
    QVERIFY(!s.top()->isBusy());
}

// The customer and its row for the server commit together: when the queue
// refuses the row, the form says so and neither is written.
void CustomersScreenTest::failedQueueWriteSavesNothing()
{
    TestEnv env;
    Screen s;
    // Only INSERTs into sync_queue are refused, with a message that must reach the form's error
    // text. Both table counts of zero then show the customer insert was undone too.
    ShopFixture::failWrites(QStringLiteral("sync_queue"), QStringLiteral("INSERT"), QStringLiteral("queue refused"));
    findButton(s.screen, QStringLiteral("Add Customer"))->click();
    Screen::settle();
    QWidget* form = s.top()->findChild<QWidget*>(QStringLiteral("CustomerForm"));
    typeInto(form, QStringLiteral("NameField"), QStringLiteral("Esi"));
    click(form->findChild<QPushButton*>("SaveButton"));
    Screen::settle();
    QCOMPARE(s.layers(), 1);
    const QString error = form->findChild<FormErrorBox*>()->error();
    QVERIFY2(error.startsWith(QStringLiteral("Save failed: ")) && error.contains(QStringLiteral("queue refused")),
             qPrintable(error));
    QVERIFY(!form->findChild<BusyButton*>("SaveButton")->isBusy());
    QCOMPARE(rowCount("customers"), 0);
    QCOMPARE(rowCount("sync_queue"), 0);
    QVERIFY(s.names().isEmpty());
    QVERIFY(
        s.window->grab().save(QDir(TestEnv::outputDir()).filePath(QStringLiteral("customer_form_queue_refused.png"))));
}

void CustomersScreenTest::onCreatedGetsTheNewRow()
{
    TestEnv env;
    signInForTest(QStringLiteral("biz-1"));
    TwlApp window;
    window.resize(900, 700);
    window.show();
    std::optional<Row> created;
    // Opens the form without the customers screen, with nullopt for the customer to edit and a
    // callback to receive the result.
    openCustomerForm(&window, QStringLiteral("biz-1"), std::nullopt, [&](const Row& row) { created = row; });
    Overlay* sheet = Overlay::topmost(&window);
    QWidget* form = sheet->findChild<QWidget*>(QStringLiteral("CustomerForm"));
    typeInto(form, QStringLiteral("NameField"), QStringLiteral("Walk-up Buyer"));
    click(form->findChild<QPushButton*>("SaveButton"));
    // The callback receives the inserted row with its new id, and that row has no computed_balance
    // column.
    QVERIFY(created);
    QCOMPARE(created->text("name"), QStringLiteral("Walk-up Buyer"));
    QVERIFY(!created->text("id").isEmpty());
    QVERIFY(!created->contains("computed_balance"));
    // The sheet has closed by the time the callback has run and the click has settled.
    QVERIFY(Overlay::openLayers(&window).isEmpty());
}

void CustomersScreenTest::detailAndPayment()
{
    TestEnv env;
    CustomerFixture fx;
    const QString id = fx.addCustomer(QStringLiteral("Aminata Kamara"), QStringLiteral("076 123 456"));
    const FixtureProduct rice = fx.addProduct(QStringLiteral("Rice"), QStringLiteral("box"), 12);
    // One line of 2 boxes at 50.00 gives 100.00 invoiced. With 40.00 paid at the sale, 60.00 is
    // owed.
    fx.sale(id, {{rice, true, 2, 50}}, 40);
    Screen s;
    // Clicking the body of a tile opens the detail as the only layer.
    QVERIFY(clickTile(s.list(), s.tile("Aminata Kamara")));
    Screen::settle();
    QCOMPARE(s.layers(), 1);
    QWidget* detail = s.detail();
    QVERIFY(detail);
    QCOMPARE(Screen::label(detail, "BalanceHeading"), QStringLiteral("Balance Owed"));
    QCOMPARE(Screen::label(detail, "BalanceAmount"), QStringLiteral("Le 60.00"));
    QCOMPARE(Screen::label(detail, "BalanceTotals"),
             QStringLiteral("Invoiced: Le 100.00  \u00B7  Total Paid: Le 40.00"));
    // The sale, then its payment at the point of sale.
    QCOMPARE(Screen::history(detail, "title"),
             (QStringList{QStringLiteral("Sale \u2014 05 Mar 2024"), QStringLiteral("Payment \u2014 Cash")}));
    QCOMPARE(Screen::history(detail, "paid").first(), QStringLiteral("Paid: Le 40.00"));
    QCOMPARE(Screen::history(detail, "balance").first(), QStringLiteral("Balance: Le 60.00"));
    QCOMPARE(Screen::history(detail, "lines").first(), QStringLiteral("Rice 2 box @ Le 50.00 Le 100.00"));
    QCOMPARE(Screen::history(detail, "amount").last(), QStringLiteral("Le 40.00"));
    QVERIFY(findButton(detail, QStringLiteral("2 box")) == nullptr); // a label, not a button
    QVERIFY(detail->findChildren<QLabel*>().size() > 5);
    QVERIFY(s.window->grab().save(QDir(TestEnv::outputDir()).filePath(QStringLiteral("customer_detail.png"))));

    // Both counters are read now so that a single payment can be shown to raise each of them by
    // exactly one.
    const int refreshes = listRefreshProvider().value();
    const int changes = dbChangeProvider().value();
    // A write while the detail is open changes what it shows in place.
    const QWidget* balanceBox = detail->findChild<QWidget*>(QStringLiteral("BalanceBox"));
    // Moving the clock on two minutes gives the new payment a later time than the sale.
    env.clock().advanceSecs(120);
    click(detail->findChild<QPushButton*>(QStringLiteral("RecordPaymentButton")));
    QCOMPARE(s.layers(), 2);
    QWidget* form = s.top()->findChild<QWidget*>(QStringLiteral("CustomerPaymentForm"));
    QVERIFY(form);
    QCOMPARE(Screen::label(form, QStringLiteral("FormTitle")), QStringLiteral("Record Payment \u2014 Aminata Kamara"));
    auto* amount = form->findChild<AmountField*>(QStringLiteral("AmountField"));
    // The amount defaults to the full 60.00 owed and the method defaults to Cash.
    QCOMPARE(amount->text(), QStringLiteral("60.00"));
    QCOMPARE(form->findChild<MethodChooser*>()->method(), QStringLiteral("Cash"));
    QVERIFY(s.window->grab().save(QDir(TestEnv::outputDir()).filePath(QStringLiteral("customer_payment_form.png"))));

    // Paying 100 against 60 owed leaves 0.00 owed and 40.00 credit, which the checks below expect.
    typeInto(form, QStringLiteral("AmountField"), QStringLiteral("100"));
    form->findChild<MethodChooser*>()->setMethod(QStringLiteral("Mobile Money"));
    typeInto(form, QStringLiteral("NotesField"), QStringLiteral(" paid in town "));
    click(form->findChild<QPushButton*>(QStringLiteral("SaveButton")));

    QCOMPARE(s.layers(), 1); // only the form closed
    QCOMPARE(listRefreshProvider().value(), refreshes + 1);
    QCOMPARE(dbChangeProvider().value(), changes + 1);
    // Waits for the second history load; asking for one load would return at once with the old
    // rows.
    detail = s.detail(2);
    QVERIFY(detail);
    // The same BalanceBox widget is present, so the detail updates in place rather than being
    // rebuilt.
    QCOMPARE(detail->findChild<QWidget*>(QStringLiteral("BalanceBox")), balanceBox);
    QCOMPARE(Screen::label(detail, "BalanceHeading"), QStringLiteral("Settled"));
    QCOMPARE(Screen::label(detail, "BalanceAmount"), QStringLiteral("Le 0.00"));
    QCOMPARE(Screen::label(detail, "CreditAmount"), QStringLiteral("Le 40.00"));
    // With nothing owed, the payment button is hidden.
    QVERIFY(!Screen::shown(detail, "RecordPaymentButton"));
    // The sale, then the payments newest first; the payment on account
    // settles the sale.
    const QStringList titles = Screen::history(detail, "title");
    QCOMPARE(titles.size(), 3);
    QCOMPARE(titles[1], QStringLiteral("Payment \u2014 Mobile Money"));
    // Notes are stored trimmed.
    QCOMPARE(Screen::history(detail, "notes").at(1), QStringLiteral("paid in town"));
    QCOMPARE(Screen::history(detail, "balance").first(), QStringLiteral("Balance: Le 0.00"));
    // The list behind follows.
    QCOMPARE(s.text("Aminata Kamara", "figure"), QStringLiteral("Credit Le 40.00"));
}

void CustomersScreenTest::paymentIgnoresZero()
{
    TestEnv env;
    CustomerFixture fx;
    fx.sale(fx.addCustomer(QStringLiteral("Ama")), 60, 0);
    Screen s;
    QVERIFY(clickTile(s.list(), s.tile("Ama")));
    Screen::settle();
    QVERIFY(s.detail());
    click(s.top()->findChild<QPushButton*>(QStringLiteral("RecordPaymentButton")));
    QWidget* form = s.top()->findChild<QWidget*>(QStringLiteral("CustomerPaymentForm"));
    // A zero amount is refused: the form stays as the second layer, no payment row exists and the
    // button is not left busy.
    typeInto(form, QStringLiteral("AmountField"), QStringLiteral("0"));
    click(form->findChild<QPushButton*>(QStringLiteral("SaveButton")));
    QCOMPARE(s.layers(), 2);
    QCOMPARE(rowCount("customer_payments"), 0);
    QVERIFY(!form->findChild<BusyButton*>("SaveButton")->isBusy());
}

void CustomersScreenTest::settledDetail()
{
    TestEnv env;
    CustomerFixture fx;
    // A customer with no sales and no payments.
    fx.addCustomer(QStringLiteral("Ama"));
    Screen s;
    QVERIFY(clickTile(s.list(), s.tile("Ama")));
    Screen::settle();
    QWidget* detail = s.detail();
    QVERIFY(detail);
    QCOMPARE(Screen::label(detail, "BalanceHeading"), QStringLiteral("Settled"));
    QCOMPARE(Screen::label(detail, "BalanceAmount"), QStringLiteral("Le 0.00"));
    QCOMPARE(Screen::label(detail, "BalanceTotals"), QStringLiteral("Invoiced: Le 0.00  \u00B7  Total Paid: Le 0.00"));
    QCOMPARE(Screen::label(detail, "NoTransactions"), QStringLiteral("No transactions yet."));
    // With nothing owed and no credit, both the payment button and the credit box are hidden.
    QVERIFY(!Screen::shown(detail, "RecordPaymentButton"));
    QVERIFY(!Screen::shown(detail, "CreditBox"));
}

void CustomersScreenTest::batchReminder()
{
    TestEnv env;
    CustomerFixture fx;
    // Three customers owe 300, 200 and 100, and only one of them has an email. The fourth owes
    // nothing and stays out of the count.
    fx.sale(fx.addCustomer(QStringLiteral("Ama"), {}, QStringLiteral("ama@example.com")), 300, 0);
    fx.sale(fx.addCustomer(QStringLiteral("Kofi")), 200, 0);
    fx.sale(fx.addCustomer(QStringLiteral("Esi"), {}, QString()), 100, 0);
    fx.addCustomer(QStringLiteral("Paid Up"));
    Screen s;

    findButton(s.screen, QStringLiteral("Send Batch Reminders"))->click();
    Screen::settle();
    QCOMPARE(s.top()->objectName(), QStringLiteral("BatchReminderDialog"));
    QCOMPARE(Screen::label(s.top(), "BatchCount"), QStringLiteral("3 customers with outstanding balances:"));
    QCOMPARE(Screen::label(s.top(), "BatchWithEmail"),
             QStringLiteral("1 have email addresses \u2014 statements will be shared."));
    QCOMPARE(Screen::label(s.top(), "BatchWithoutEmail"),
             QStringLiteral("2 have no email \u2014 statements will open share sheet."));
    // No BatchMore label is created for this set of customers.
    QVERIFY(!s.top()->findChild<QLabel*>("BatchMore"));
    findButton(s.top(), QStringLiteral("Cancel"))->click();
    Screen::settle();
    // Cancel offers nothing to share.
    QVERIFY(env.share().offers().isEmpty());

    findButton(s.screen, QStringLiteral("Send Batch Reminders"))->click();
    Screen::settle();
    findButton(s.top(), QStringLiteral("Send Reminders"))->click();
    // Sending runs asynchronously, so QTRY waits for the final snack. There is one offer per owing
    // customer, and the first goes to the customer owing 300. Its text names the shop from the
    // signed-in session.
    QTRY_COMPARE(testing::lastSnack(s.window.get()), QStringLiteral("3 statements sent."));
    QCOMPARE(env.share().offers().size(), 3);
    QCOMPARE(env.share().offers()[0].subject, QStringLiteral("Account Statement \u2014 Ama"));
    QVERIFY(env.share().offers()[0].text.contains(QStringLiteral("from Kamara Stores.")));
}

void CustomersScreenTest::statementChip()
{
    TestEnv env;
    CustomerFixture fx;
    fx.sale(fx.addCustomer(QStringLiteral("Ama")), 300, 0);
    Screen s;
    // The statement part shares straight away without opening the detail.
    QVERIFY(clickTilePart(s.list(), s.tile("Ama"), QStringLiteral("statement")));
    Screen::settle();
    QCOMPARE(s.layers(), 0); // no detail
    QCOMPARE(env.share().offers().size(), 1);
    QCOMPARE(env.share().offers()[0].subject, QStringLiteral("Account Statement \u2014 Ama"));

    // A share failure shows as a snack carrying its message.
    env.share().failWith(QStringLiteral("no share sheet"));
    QVERIFY(clickTilePart(s.list(), s.tile("Ama"), QStringLiteral("statement")));
    Screen::settle();
    QCOMPARE(testing::lastSnack(s.window.get()), QStringLiteral("Statement failed: no share sheet"));
}

// The statement was written: that is a success, naming the file.
void CustomersScreenTest::statementSavedButNotShown()
{
    TestEnv env;
    // The share service is replaced before the screen is built so the screen uses this one.
    AppServices::setShareService(std::make_shared<FolderWillNotOpen>());
    CustomerFixture fx;
    fx.sale(fx.addCustomer(QStringLiteral("Ama")), 300, 0);
    Screen s;
    QVERIFY(clickTilePart(s.list(), s.tile("Ama"), QStringLiteral("statement")));
    // The expected file is Statement_ plus the customer name, in the documents folder, and it must
    // exist on disk.
    const QString path = QDir(env.documentsPath()).filePath(QStringLiteral("Statement_Ama.pdf"));
    QTRY_COMPARE(testing::lastSnack(s.window.get()), QStringLiteral("Statement saved to ") + path);
    QCOMPARE(snackKind(s.window.get()), int(SnackBar::Kind::Success));
    QVERIFY(QFile::exists(path));
}

void CustomersScreenTest::statementChipRightAfterTheDetail_data()
{
    // The two ways of closing the detail before the chip is clicked.
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("detail closed by Esc") << true;
    QTest::newRow("detail closed by a click above it") << false;
}

// The first click on the chip after the detail closed sends the statement.
void CustomersScreenTest::statementChipRightAfterTheDetail()
{
    QFETCH(bool, byEscape);
    TestEnv env;
    CustomerFixture fx;
    fx.sale(fx.addCustomer(QStringLiteral("Ama")), 300, 0);
    Screen s;
    // The window must be active for window-system clicks and Escape to reach it.
    s.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    QWidget* viewport = s.list()->viewport();
    // Clicks 6 pixels inside the tile's left edge at its vertical center, which opens the detail
    // as one layer.
    const QRect tile = s.list()->tileDelegate()->tileRect(s.list()->visualRect(s.tile("Ama")), s.tile("Ama"));
    windowClick(s.window.get(), viewport, QPoint(tile.left() + 6, tile.center().y()));
    QCOMPARE(s.layers(), 1);
    // Escape goes to whatever has focus. The other row clicks 8 pixels below the top of the
    // window, above the detail.
    if (byEscape)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        windowClick(s.window.get(), s.window.get(), QPoint(s.window->width() / 2, 8));
    Screen::settle();
    QCOMPARE(s.layers(), 0);

    // Routed through the window, so any grab or overlay left behind by the closed detail would
    // swallow it. One offer proves the very first click arrived.
    windowClick(s.window.get(), viewport, s.list()->partRect(s.tile("Ama"), QStringLiteral("statement")).center());
    QTRY_COMPARE(env.share().offers().size(), 1);
}

void CustomersScreenTest::refreshReadsAgain()
{
    TestEnv env;
    CustomerFixture fx;
    fx.addCustomer(QStringLiteral("Ama"));
    Screen s;
    fx.addCustomer(QStringLiteral("Kofi")); // written directly: no change counter
    Screen::settle();
    QCOMPARE(s.names(), QStringList{"Ama"});
    // Refresh raises the counter by one and rereads, picking up the direct write.
    const int refreshes = listRefreshProvider().value();
    findButton(s.screen, QStringLiteral("Refresh"))->click();
    Screen::settle();
    QCOMPARE(listRefreshProvider().value(), refreshes + 1);
    QCOMPARE(s.names(), (QStringList{"Ama", "Kofi"}));
}

// Generates main, which creates the QApplication and runs every slot declared in the class,
// including those defined below.
QTEST_MAIN(CustomersScreenTest)
// Tab walks the page top to bottom: the search field, then the list (or
// the empty view's button), then the floating "Add Customer" button.
void CustomersScreenTest::tabFollowsThePage_data()
{
    // Whether to add customers, and the object name expected to take focus after the search field.
    QTest::addColumn<bool>("withCustomers");
    QTest::addColumn<QString>("afterSearch");
    QTest::newRow("list") << true << QStringLiteral("RecordList");
    QTest::newRow("empty") << false << QStringLiteral("AddFirstCustomerButton");
}

void CustomersScreenTest::tabFollowsThePage()
{
    QFETCH(bool, withCustomers);
    QFETCH(QString, afterSearch);
    TestEnv env;
    CustomerFixture fx;
    // With customers the list takes focus; with none, the empty view's add-first button does.
    if (withCustomers) {
        fx.addCustomer(QStringLiteral("Aminata Kamara"));
        fx.addCustomer(QStringLiteral("Ibrahim Sesay"));
    }
    Screen s;
    s.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    auto* search = s.screen->findChild<QLineEdit*>(QStringLiteral("CustomerSearch"));
    // Focus is set with a Tab reason, and QTRY waits because focus only settles once the window is
    // active.
    search->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), search);

    QStringList walked;
    // Records the focused widget after each of two Tabs; an empty name marks that nothing has
    // focus.
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    QCOMPARE(walked, (QStringList{afterSearch, QStringLiteral("AddCustomerButton")}));
    // Two Backtabs must retrace the same path back to the search field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), search);
}

#include "tst_customers_screen.moc"
