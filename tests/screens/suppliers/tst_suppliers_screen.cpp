/*
 * Qt Test cases for the suppliers screen, driven through its real widgets in a shown main window.
 * Most tests build a TestEnv, set a session with signIn, seed suppliers and purchases through
 * fixtures, and only then build a Page, so the screen's first load already sees that data. Each
 * test clicks tiles, buttons and dialog choices, then checks tile texts, the stack of open
 * overlays, database rows and the sync queue. Page reaches widgets by object name, searching only
 * inside the topmost overlay. Failures are forced with ShopFixture::failWrites or the share
 * double's failWith, set before the click that should hit them.
 */
#include "app/routes.h"
#include "app/twl_app.h"
#include "core/database/db_notifier.h"
#include "widgets/router/router_provider.h"
#include "core/security/secure_storage.h"
#include "core/database/local_db.h"
#include "core/platform/share_service.h"
#include "core/services/delete_guard.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/shared/sending_logic.h"
#include "screens/suppliers/suppliers_screen.h"
#include "support/screenshots.h"
#include "support/ledger_fixture.h"
#include "support/shop_fixture.h"
#include "support/supplier_fixture.h"
#include "support/session_fixture.h"
#include "support/task_wait.h"
#include "support/list_helpers.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/amount_field.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/role_gate.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace twl;
using namespace twl::testing;
using testing::findButton;

namespace {

// Business id given to every seeded row and to the default session, so the screen, scoped to the
// signed-in business, lists these rows.
const QString kBusiness = QStringLiteral("b1");

SqlDb& db()
{
    return LocalDb::instance().db();
}

// Replaces the auth state with a fixed user in the given role; passing std::nullopt as businessId
// gives a session with no business, as the empty-view test needs.
void signIn(const QString& role = QStringLiteral("Admin"), const std::optional<QString>& businessId = kBusiness)
{
    UserSession session;
    session.id = "u1";
    session.username = "ama";
    session.role = role;
    session.businessId = businessId;
    session.businessName = QStringLiteral("Kamara Stores");
    authProvider().set(AuthState{session});
}

// Creates the supplier through the fixture, then always overwrites both contact columns; the list
// test relies on the default {} meaning no address, while an empty string still shows the Email
// chip.
QString addSupplier(const QString& name, const QVariant& phone = {}, const QVariant& email = {})
{
    const QString id = fixture::addSupplier(kBusiness, name);
    db().execute("UPDATE suppliers SET phone=?, supplier_email=? WHERE id=?", {phone, email, id});
    return id;
}

// The page inside a main window, as the application shows it.
struct Page {
    // The window owns the screen once setCentralWidget runs, so destroying the window at the end
    // of a test also deletes the screen.
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    SuppliersScreen* screen = new SuppliersScreen;

    Page()
    {
        window->setCentralWidget(screen);
        window->resize(1000, 760);
        window->show();
        // A window that is not exposed only logs a warning, and the test goes on to its own
        // checks.
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
        // Processes pending events once, so the screen's first load has started before a test
        // looks at the list.
        QTest::qWait(0);
    }

    RecordListView* list() const { return screen->list(); }
    int count() const { return list()->count(); }
    // Finds the tile whose "name" part equals the name; the index is invalid when no tile matches,
    // and the click helpers below then fail.
    QModelIndex tile(const QString& name) const { return tileWith(list(), "name", name); }
    QString text(const QString& name, const QString& part) const { return list()->tileText(tile(name), part); }
    // A failed QVERIFY here records the failure and returns from this helper, not from the test
    // that called it.
    void clickPart(const QString& name, const QString& part) const { QVERIFY(clickTilePart(list(), tile(name), part)); }
    void open(const QString& name) const { QVERIFY(clickTile(list(), tile(name))); }

    Overlay* top() const { return Overlay::topmost(screen); }
    // Overlays still listed but already closed are skipped, so 0 means no sheet or dialog is open
    // and 2 means a form over the detail.
    int layers() const
    {
        int open = 0;
        for (Overlay* layer : Overlay::openLayers(screen))
            open += layer->isClosed() ? 0 : 1;
        return open;
    }

    // Looks only in the topmost overlay, so a lower layer's widget with the same name is never
    // returned; null when no overlay is open.
    template <typename T>
    T* inTop(const QString& name) const
    {
        Overlay* layer = top();
        return layer ? layer->findChild<T*>(name) : nullptr;
    }

    void save(const QString& file) const { QVERIFY(testing::saveScreenshot(window.get(), file)); }

    // The supplier detail on top once its history (read off the UI thread)
    // has been shown `reads` times; null when it is not.
    QWidget* detail(int reads = 1) const
    {
        QWidget* detail = inTop<QWidget>("SupplierDetail");
        // historyLoads counts every load since the detail opened, so after a write the caller
        // passes 2 to wait for the reload; gives up after 10 seconds.
        if (!detail || !QTest::qWaitFor([&] { return detail->property("historyLoads").toInt() >= reads; }, 10000))
            return nullptr;
        settleList();
        return detail;
    }

    // A named text of every history tile of the detail, top to bottom.
    static QStringList history(const QWidget* detail, const QString& part)
    {
        // An empty list when the detail has no HistoryRows view.
        auto* rows = detail->findChild<RecordListView*>("HistoryRows");
        return rows ? tileTexts(rows, part) : QStringList();
    }
};

// Used for payment amounts, whose order among themselves the tests do not fix.
QStringList sorted(QStringList texts)
{
    texts.sort();
    return texts;
}

void click(QWidget* widget)
{
    // A null widget fails the check and returns before any click is sent.
    QVERIFY(widget);
    // Clicks the centre, so the press lands inside the widget whatever its size.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

} // namespace

class TestSuppliersScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        AppTheme::apply(*qApp);
        // Shortens the shared sending pause to 1 ms, so the batch test's two sends finish quickly.
        shared::setBatchPause(std::chrono::milliseconds(1));
    }

    void listShowsWhatIsOwedAndFilters();
    void withoutBusinessShowsTheEmptyView();
    void refusedToTheSalesRole();
    void addingAskesAboutADuplicateName();
    void failedSaveShowsTheFailureAndEndsTheBusyState();
    void detailOfPartPaidPurchaseAndPaymentAppliedToIt();
    void failedPaymentShowsTheFailureAndKeepsTheForm();
    void deleteShowsTheGuardsRefusalOrDeletes();
    void batchAsksThenSendsEveryRequest();
    void batchWithNobodyOwedSaysSo();
    void failedSingleRequestIsShown();
};

void TestSuppliersScreen::listShowsWhatIsOwedAndFilters()
{
    TestEnv env;
    signIn();
    const QString kola = addSupplier("Kola Wholesale", "076 123 456");
    // Owed is the line total less what was paid: 4 × 25 = 100, less 60, gives "Owe: Le 40.00";
    // Coastal owes 50 × 25 = 1,250 with nothing paid, and Bintu, with no purchase, shows
    // "Settled".
    fixture::buyFrom(kBusiness, kola, {{4, 25}}, 60);
    addSupplier("Bintu Farms", "+232 30 555", "orders@bintu.example");
    const QString coastal = addSupplier("Coastal Oils", {}, "");
    fixture::buyFrom(kBusiness, coastal, {{50, 25}}, 0);
    Page page;

    QTRY_COMPARE(page.count(), 3);
    QCOMPARE(page.text("Kola Wholesale", "figure"), QStringLiteral("Owe: Le 40.00"));
    QCOMPARE(page.text("Coastal Oils", "figure"), QStringLiteral("Owe: Le 1,250.00"));
    QCOMPARE(page.text("Bintu Farms", "figure"), QStringLiteral("Settled"));
    QCOMPARE(page.text("Bintu Farms", "chip"), QStringLiteral("Email"));
    QCOMPARE(page.text("Coastal Oils", "chip"), QStringLiteral("Email")); // an empty address still counts
    QCOMPARE(page.text("Kola Wholesale", "chip"), QString());
    page.save("suppliers_list.png");

    auto* search = page.screen->findChild<SearchField*>("SupplierSearch");
    // The search is trimmed and ignores case: "  KOLA " becomes "KOLA" and still matches "Kola
    // Wholesale".
    QTest::keyClicks(search, "  KOLA ");
    QCOMPARE(page.screen->searchText(), QStringLiteral("KOLA"));
    QTRY_COMPARE(page.count(), 1);
    search->clear();
    // "30 5" matches only Bintu's phone "+232 30 555", so the search also covers phone numbers.
    QTest::keyClicks(search, "30 5");
    QTRY_COMPARE(page.count(), 1);
    QVERIFY(page.tile("Bintu Farms").isValid());
    search->clear();
    // With no match the view switches to Empty, and the Add Supplier button is still offered.
    QTest::keyClicks(search, "zzz");
    auto* view = page.screen->findChild<AsyncView*>();
    QTRY_COMPARE(view->mode(), AsyncView::Mode::Empty);
    QVERIFY(findButton(page.screen, "Add Supplier"));
}

void TestSuppliersScreen::withoutBusinessShowsTheEmptyView()
{
    TestEnv env;
    // The supplier exists, but the session has no business, so nothing is listed and the
    // SuppliersEmpty widget shows.
    addSupplier("Kola Wholesale");
    signIn("Account", std::nullopt);
    Page page;
    auto* view = page.screen->findChild<AsyncView*>();
    QTRY_COMPARE(view->mode(), AsyncView::Mode::Empty);
    QVERIFY(page.screen->findChild<QWidget*>("SuppliersEmpty")->isVisibleTo(page.window.get()));
}

void TestSuppliersScreen::refusedToTheSalesRole()
{
    TestEnv env;
    waitTask(SecureStorage::instance().markSetUp());
    addSupplier("Kola Wholesale");
    installAppRoutes();
    TwlApp window;
    window.followRouter();
    window.show();

    // A Sales user lands on /business-home; /suppliers then shows a refusing RoleGate that never
    // builds a SuppliersScreen, and its Back button leaves the route.
    signInForTest(kBusiness, "Kamara Stores", "Sales");
    QTRY_COMPARE(routerProvider().router().location(), QString("/business-home"));
    routerProvider().router().go("/suppliers");
    QTRY_COMPARE(routerProvider().router().location(), QString("/suppliers"));
    auto* gate = qobject_cast<RoleGate*>(routerProvider().router().currentPage());
    QVERIFY(gate && !gate->isAllowed());
    QVERIFY(!gate->findChild<SuppliersScreen*>());
    QAbstractButton* back = findButton(gate, "Back");
    QVERIFY(back);
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_VERIFY(routerProvider().router().location() != QString("/suppliers"));

    // Under Admin the same route gives an allowing gate whose content lists the one seeded
    // supplier.
    signInForTest(kBusiness, "Kamara Stores", "Admin");
    QTRY_COMPARE(routerProvider().router().location(), QString("/business-home"));
    routerProvider().router().go("/suppliers");
    QTRY_VERIFY(qobject_cast<RoleGate*>(routerProvider().router().currentPage()));
    gate = qobject_cast<RoleGate*>(routerProvider().router().currentPage());
    QVERIFY(gate->isAllowed());
    QTRY_COMPARE(gate->content()->findChild<RecordListView*>()->count(), 1);
    signOutForTest();
}

void TestSuppliersScreen::addingAskesAboutADuplicateName()
{
    TestEnv env;
    signIn();
    addSupplier("Kola Wholesale");
    Page page;
    // Read before any action, so the check after saving proves exactly one refresh was signalled.
    const int refreshBefore = listRefreshProvider().value();

    click(page.screen->findChild<QPushButton*>("AddSupplierFab"));
    QTRY_VERIFY(page.inTop<QLineEdit>("SupplierNameField"));
    auto* save = page.inTop<BusyButton>("SaveSupplier");
    QCOMPARE(save->text(), QStringLiteral("Add Supplier"));

    // An empty name does nothing: the button never goes busy and the sheet stays the only layer.
    click(save); // a name of blanks only is ignored
    QVERIFY(!save->isBusy());
    QCOMPARE(page.layers(), 1);

    // The duplicate check trims and ignores case, so " kola WHOLESALE " matches "Kola Wholesale",
    // but the name is stored trimmed with its own case.
    QTest::keyClicks(page.inTop<QLineEdit>("SupplierNameField"), " kola WHOLESALE ");
    click(save);
    QTRY_VERIFY(page.top()->objectName() == "DuplicateDialog");
    QVERIFY(
        page.inTop<QLabel>("DuplicateMessage")->text().contains("A supplier named \"Kola Wholesale\" already exists."));
    // Cancel closes only the dialog: the sheet stays open, the button is no longer busy, and no
    // supplier is written.
    click(qobject_cast<DialogPanel*>(page.top())->button("Cancel"));
    QTRY_COMPARE(page.layers(), 1);
    QTRY_VERIFY(!save->isBusy());
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM suppliers"), 1);

    click(save);
    QTRY_VERIFY(page.top()->objectName() == "DuplicateDialog");
    // Add Anyway saves and closes everything: one queued INSERT, one refresh, and a second tile.
    click(qobject_cast<DialogPanel*>(page.top())->button("Add Anyway"));
    QTRY_COMPARE(page.layers(), 0);
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM suppliers WHERE name='kola WHOLESALE'"), 1);
    QCOMPARE(ShopFixture::queueSummary(ShopFixture::queue()), QStringList{"suppliers INSERT"});
    QCOMPARE(listRefreshProvider().value(), refreshBefore + 1);
    QTRY_COMPARE(page.count(), 2);
}

void TestSuppliersScreen::failedSaveShowsTheFailureAndEndsTheBusyState()
{
    TestEnv env;
    signIn();
    const QString id = addSupplier("Kola Wholesale");
    Page page;
    QTRY_COMPARE(page.count(), 1);
    // The edit part opens the same sheet, filled with the current name and labelled "Save
    // Changes".
    page.clickPart("Kola Wholesale", "edit");
    QTRY_VERIFY(page.inTop<QLineEdit>("SupplierNameField"));
    QCOMPARE(page.inTop<QLineEdit>("SupplierNameField")->text(), QStringLiteral("Kola Wholesale"));
    auto* save = page.inTop<BusyButton>("SaveSupplier");
    QCOMPARE(save->text(), QStringLiteral("Save Changes"));

    // Armed before the click, so this supplier UPDATE fails with "disk full"; the error box shows
    // it, the busy state ends, the sheet stays, and the stored name is unchanged.
    ShopFixture::failWrites("suppliers", "UPDATE", "disk full");
    page.inTop<QLineEdit>("SupplierNameField")->setText("Kola Ltd");
    click(save);
    auto* error = page.inTop<FormErrorBox>("FormErrorBox");
    QTRY_VERIFY(error && error->isVisible());
    QVERIFY(error->error().contains("disk full"));
    QVERIFY(!save->isBusy());
    QCOMPARE(page.layers(), 1);
    QCOMPARE(ShopFixture::row("suppliers", id).text("name"), QStringLiteral("Kola Wholesale"));
}

void TestSuppliersScreen::detailOfPartPaidPurchaseAndPaymentAppliedToIt()
{
    TestEnv env;
    signIn();
    const QString kola = addSupplier("Kola Wholesale", "076 123 456");
    // Purchase PO-7 is 4 × 25 = 100 with 60 paid, leaving 40; the January purchase is 2.5 × 20 =
    // 50, paid in full. Totals are 150 purchased and 60 + 50 = 110 paid.
    const QString purchase = fixture::buyFrom(kBusiness, kola, {{4, 25}}, 60, "2024-02-01T09:00:00.000", "PO-7");
    fixture::buyFrom(kBusiness, kola, {{2.5, 20}}, 50, "2024-01-10T09:00:00.000");
    Page page;
    QTRY_COMPARE(page.count(), 1);
    QCOMPARE(page.text("Kola Wholesale", "figure"), QStringLiteral("Owe: Le 40.00"));

    page.open("Kola Wholesale");
    QWidget* detail = page.detail();
    QVERIFY(detail);
    // The same figure as the list: the payment made with the purchase counts once.
    QCOMPARE(page.inTop<QLabel>("SupplierBalance")->text(), QStringLiteral("Le 40.00"));
    QCOMPARE(page.inTop<QLabel>("SupplierTotals")->text(),
             QStringLiteral("Total Purchased: Le 150.00  \u00b7  Payments: Le 110.00"));
    // The purchases newest first, then the payments (the two made with them).
    QCOMPARE(Page::history(detail, "title"),
             (QStringList{"Purchase \u2014 01 Feb 2024  \u00b7  Ref: PO-7", "Purchase \u2014 10 Jan 2024",
                          "Payment \u2014 Cash", "Payment \u2014 Cash"}));
    QCOMPARE(Page::history(detail, "total").mid(0, 2), (QStringList{"Le 100.00", "Le 50.00"}));
    QCOMPARE(Page::history(detail, "paid").mid(0, 2), (QStringList{"Paid: Le 60.00", "Paid: Le 50.00"}));
    QCOMPARE(Page::history(detail, "balance").mid(0, 2), (QStringList{"Balance: Le 40.00", "Balance: Le 0.00"}));
    QVERIFY2(Page::history(detail, "lines").at(1).contains("2.50 bag @ Le 20.00 Le 50.00"),
             qPrintable(Page::history(detail, "lines").at(1)));
    QVERIFY(Page::history(detail, "lines").at(1).contains("Batch: "));
    QCOMPARE(sorted(Page::history(detail, "amount").mid(2)), (QStringList{"Le 50.00", "Le 60.00"}));
    page.save("supplier_detail.png");
    const QWidget* summary = detail->findChild<QWidget*>("SupplierSummary");

    click(page.inTop<QPushButton>("OpenPaymentForm"));
    QTRY_COMPARE(page.layers(), 2);
    auto* amount = page.inTop<AmountField>("PaymentAmount");
    // The payment form opens with the whole balance, 40.00, as its amount.
    QCOMPARE(amount->text(), QStringLiteral("40.00"));
    auto* invoice = page.inTop<QComboBox>("ApplyToInvoice");
    QVERIFY(invoice->isVisibleTo(page.window.get()));
    // The January purchase, fully paid, is not offered; only PO-7, with its 40 due, follows the
    // general choice.
    QCOMPARE(invoice->count(), 2); // general, and the one purchase still open
    QCOMPARE(invoice->itemText(1), QStringLiteral("01 Feb 2024 \u00b7 PO-7 \u2014 Le 40.00 due"));
    amount->clear();
    QTest::keyClicks(amount, "15");
    invoice->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only on user choice, so it is
    // emitted by hand; choosing the purchase resets the typed 15 to its 40.00 due.
    Q_EMIT invoice->activated(1);
    QCOMPARE(amount->text(), QStringLiteral("40.00"));
    amount->clear();
    QTest::keyClicks(amount, "50");

    // 50 against 40 due: refused, with the choice of the extra on account.
    click(page.inTop<BusyButton>("RecordPaymentButton"));
    QCOMPARE(page.layers(), 2);
    QCOMPARE(page.top()->findChild<FormErrorBox*>()->error(),
             QStringLiteral("This purchase has Le 40.00 due. Lower the amount, or record the extra Le 10.00 as a "
                            "payment on account."));
    auto* onAccount = page.inTop<QPushButton>("OnAccountButton");
    QVERIFY(onAccount && onAccount->isVisible());
    QCOMPARE(onAccount->text(), QStringLiteral("Record Le 10.00 on account"));
    // The refusal writes nothing: PO-7 still has 60 paid.
    QCOMPARE(ShopFixture::row("purchases", purchase).real("amount_paid"), 60.0);
    page.save("supplier_payment_on_account.png");

    // Taking the offer applies 40 to PO-7, so amount_paid goes from 60 to 100, and records the
    // other 10 separately; the four queued writes are checked in exact order.
    click(onAccount);
    QTRY_COMPARE(page.layers(), 1); // only the payment form closes
    QCOMPARE(ShopFixture::row("purchases", purchase).real("amount_paid"), 100.0);
    QCOMPARE(
        ShopFixture::queueSummary(ShopFixture::queue()),
        (QStringList{"supplier_payments INSERT", "purchases UPDATE", "supplier_payments INSERT", "suppliers UPDATE"}));
    // The detail shows the write in place.
    detail = page.detail(2);
    QVERIFY(detail);
    // The same summary widget object is still there, so the detail is updated in place rather than
    // rebuilt.
    QCOMPARE(detail->findChild<QWidget*>("SupplierSummary"), summary);
    QCOMPARE(page.inTop<QLabel>("SupplierBalance")->text(), QStringLiteral("Le 0.00"));
    // With nothing owed, the button that opens the payment form is hidden.
    QVERIFY(!page.inTop<QPushButton>("OpenPaymentForm")->isVisibleTo(detail));
    QCOMPARE(Page::history(detail, "balance").first(), QStringLiteral("Balance: Le 0.00"));
    // The two new payments, 10 and 40, join the 50 and 60 made with the purchases.
    QCOMPARE(sorted(Page::history(detail, "amount").mid(2)),
             (QStringList{"Le 10.00", "Le 40.00", "Le 50.00", "Le 60.00"}));
    QTRY_COMPARE(page.text("Kola Wholesale", "figure"), QStringLiteral("Settled"));
    // The hidden button gave up the focus to the sheet: Esc still closes it.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus && (focus == page.top() || page.top()->isAncestorOf(focus)));
    QTest::keyClick(focus, Qt::Key_Escape);
    QTRY_COMPARE(page.layers(), 0);
}

void TestSuppliersScreen::failedPaymentShowsTheFailureAndKeepsTheForm()
{
    TestEnv env;
    signIn();
    const QString kola = addSupplier("Kola Wholesale");
    // Nothing paid, so there is an open balance and the form's button is offered.
    fixture::buyFrom(kBusiness, kola, {{4, 25}}, 0);
    Page page;
    QTRY_COMPARE(page.count(), 1);
    page.open("Kola Wholesale");
    QVERIFY(page.detail());
    click(page.inTop<QPushButton>("OpenPaymentForm"));
    QTRY_COMPARE(page.layers(), 2);

    ShopFixture::failWrites("supplier_payments", "INSERT", "disk full");
    auto* save = page.inTop<BusyButton>("RecordPaymentButton");
    click(save);
    auto* error = page.inTop<FormErrorBox>("FormErrorBox");
    QTRY_VERIFY(error && error->isVisible());
    QVERIFY(error->error().contains("disk full"));
    QVERIFY(!save->isBusy());
    QCOMPARE(page.layers(), 2);
    // The seeding fixtures leave the queue empty, so zero rows proves the failed insert queued
    // nothing.
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sync_queue"), 0);
}

void TestSuppliersScreen::deleteShowsTheGuardsRefusalOrDeletes()
{
    TestEnv env;
    signIn();
    const QString paidUp = addSupplier("Paid Up");
    // Paid Up owes nothing, yet its purchase of 1 × 100 makes the delete guard refuse; the dialog
    // shows the guard's own reason text.
    fixture::buyFrom(kBusiness, paidUp, {{1, 100}}, 100);
    const QString spare = addSupplier("Spare");
    Page page;
    QTRY_COMPARE(page.count(), 2);

    page.clickPart("Paid Up", "delete");
    QTRY_VERIFY(page.top() && page.top()->objectName() == "CannotDeleteDialog");
    const QString reason = DeleteGuard::instance().checkSupplier(paidUp).errorText();
    QVERIFY(!reason.isEmpty());
    QCOMPARE(page.inTop<QLabel>("CannotDeleteReason")->text(), reason);
    click(qobject_cast<DialogPanel*>(page.top())->button("OK"));
    QTRY_COMPARE(page.layers(), 0);

    page.clickPart("Spare", "delete");
    QTRY_VERIFY(page.top() && page.top()->objectName() == "ConfirmDialog");
    QCOMPARE(qobject_cast<DialogPanel*>(page.top())->titleLabel()->text(), QStringLiteral("Delete Supplier"));
    click(qobject_cast<DialogPanel*>(page.top())->button("Cancel"));
    QTRY_COMPARE(page.layers(), 0);
    // Cancel leaves the supplier undeleted.
    QCOMPARE(ShopFixture::row("suppliers", spare).integer("is_deleted"), 0);

    page.clickPart("Spare", "delete");
    QTRY_VERIFY(page.top() && page.top()->objectName() == "ConfirmDialog");
    click(qobject_cast<DialogPanel*>(page.top())->button("Delete"));
    // Deleting sets is_deleted instead of removing the row, writes one audit entry, and queues an
    // UPDATE for the server.
    QTRY_COMPARE(ShopFixture::row("suppliers", spare).integer("is_deleted"), 1);
    QTRY_COMPARE(page.count(), 1);
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM audit_log WHERE action='Supplier deleted'"), 1);
    // The deletion is queued for the server.
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sync_queue WHERE table_name='suppliers' AND operation='UPDATE' "
                                "AND record_id=?",
                                {spare}),
             1);
}

void TestSuppliersScreen::batchAsksThenSendsEveryRequest()
{
    TestEnv env;
    signIn();
    fixture::buyFrom(kBusiness, addSupplier("Small Co"), {{1, 30}}, 0);
    // Small Co owes 30 and Big Co owes 500 − 100 = 400; Nobody Owed owes nothing, so the dialog
    // counts 2.
    fixture::buyFrom(kBusiness, addSupplier("Big Co"), {{1, 500}}, 100);
    addSupplier("Nobody Owed");
    Page page;
    QTRY_COMPARE(page.count(), 3);

    click(findButton(page.screen, "Send Batch Statements"));
    QTRY_VERIFY(page.top() && page.top()->objectName() == "BatchDialog");
    QCOMPARE(page.inTop<QLabel>("BatchCount")->text(), QStringLiteral("2 suppliers with outstanding balances."));
    click(qobject_cast<DialogPanel*>(page.top())->button("Send Statements"));
    QTRY_COMPARE(env.share().offers().size(), 2);
    // One PDF is offered per owed supplier, Big Co's first; spaces in the name become underscores
    // in the file name.
    QVERIFY(env.share().offers()[0].path.endsWith("PaymentRequest_Big_Co.pdf"));
    QVERIFY(env.share().offers()[1].path.endsWith("PaymentRequest_Small_Co.pdf"));
}

void TestSuppliersScreen::batchWithNobodyOwedSaysSo()
{
    TestEnv env;
    signIn();
    addSupplier("Nobody Owed");
    Page page;
    click(findButton(page.screen, "Send Batch Statements"));
    // With nobody owed, only a snack bar appears and no dialog opens.
    QTRY_COMPARE(testing::lastSnack(page.screen), QStringLiteral("No outstanding supplier balances."));
    QCOMPARE(page.layers(), 0);
}

void TestSuppliersScreen::failedSingleRequestIsShown()
{
    TestEnv env;
    signIn();
    fixture::buyFrom(kBusiness, addSupplier("Agro Ltd", {}, "a@agro.example"), {{1, 30}}, 0);
    Page page;
    QTRY_COMPARE(page.count(), 1);
    // The email chip shares the payment request straight away.
    page.clickPart("Agro Ltd", "email");
    QTRY_COMPARE(env.share().offers().size(), 1);
    QCOMPARE(page.layers(), 0); // the chip does not open the detail

    // Makes the next share fail, and the screen reports it in a snack bar with a fixed prefix.
    env.share().failWith("no share sheet");
    page.clickPart("Agro Ltd", "email");
    QTRY_VERIFY(testing::lastSnack(page.screen).startsWith("Payment request failed: "));
}

// QTEST_MAIN builds a widget application here, as these tests show real windows.
QTEST_MAIN(TestSuppliersScreen)
#include "tst_suppliers_screen.moc"
