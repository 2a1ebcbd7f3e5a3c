/*
 * Qt Test suite that drives the products screen inside a real TwlApp window and checks both the
 * widgets and the rows written to the local database. Page signs a session in, builds and shows
 * the window, and gives each test lookups by object name, tile access, overlay and snack-bar
 * inspection, and an event-loop settle. Each test constructs TestEnv first, then seeds fixtures,
 * then builds the Page, so the screen's first load already sees the seeded rows. Failures are
 * forced with SQLite TEMP triggers that abort inserts or updates, and the tests then check that
 * busy states end and nothing is left half-written.
 */
#include "app/routes.h"
#include "app/twl_app.h"
#include "widgets/router/router_provider.h"
#include "core/security/secure_storage.h"
#include "core/database/local_db.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/products/product_form.h"
#include "screens/products/product_units_sheet.h"
#include "screens/products/products_logic.h"
#include "screens/products/products_screen.h"
#include "support/screenshots.h"
#include "support/products_fixture.h"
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
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace twl;
using namespace twl::products;
using namespace twl::testing;

namespace {

// Business id used by default for sign-in and for seeded products; rows seeded under any other id
// must not show on the screen.
const QString kBusiness = QStringLiteral("biz-1");

// Shorthand for the shared LocalDb connection, used for raw queries, scalar reads and installing
// temp triggers.
SqlDb& db()
{
    return LocalDb::instance().db();
}

// Sets the auth state directly, with no login flow. The role is passed through unchanged, so case
// matters: "admin" is a different role from "Admin". A nullopt businessId models a user with no
// business.
void signIn(const QString& role, const std::optional<QString>& businessId = kBusiness)
{
    UserSession session;
    session.id = "user-1";
    session.username = "ama";
    session.role = role;
    session.businessId = businessId;
    authProvider().set(AuthState{session});
}

// One test's window with the products page in it.
struct Page {
    // Signs in first, so the session is already in place when the window and the products screen
    // are created. If the window is never exposed, QVERIFY records the failure and returns early
    // from the constructor, skipping settle().
    explicit Page(const QString& role = "Admin", const std::optional<QString>& businessId = kBusiness)
    {
        signIn(role, businessId);
        window = std::make_unique<TwlApp>();
        window->resize(1280, 800);
        // Plain pointer; Page never deletes the screen itself, and it is only valid while the
        // window lives.
        screen = new ProductsScreen;
        window->setPage(screen);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    // Destroys the window before clearing the auth state, then processes pending events so work
    // queued during teardown runs before the next test starts.
    ~Page()
    {
        window.reset();
        authProvider().set(AuthState{});
        QApplication::processEvents();
    }

    // Settles the providers, then runs three event-loop passes with a 1 ms wait each, so work that
    // queues further work gets several chances to finish.
    static void settle()
    {
        testing::settleProviders();
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QTest::qWait(1);
        }
    }

    // Returns an empty list when the screen has no list, as happens when the role gate refuses, so
    // refused pages can be checked without a null dereference.
    QStringList tileNames() const { return screen->list() ? tileTexts(screen->list(), "name") : QStringList(); }

    QModelIndex tile(const QString& name) const { return tileWith(screen->list(), "name", name); }
    QString subtitle(const QString& name) const { return screen->list()->tileText(tile(name), "subtitle"); }
    // Clicks a named sub-part of a tile, such as "edit" or "delete"; the test fails if the click
    // cannot be made.
    void clickPart(const QString& name, const QString& part) const
    {
        QVERIFY(clickTilePart(screen->list(), tile(name), part));
    }

    // Searches the whole window tree by object name, so it also finds forms and sheets opened as
    // overlays; returns nullptr when nothing matches.
    template <typename T>
    T* find(const QString& name) const
    {
        return window->findChild<T*>(name);
    }

    // Topmost open overlay, or null when none is open; tests use null here to confirm a dialog has
    // closed.
    Overlay* top() const { return Overlay::topmost(window.get()); }

    // Requires the topmost overlay to be a DialogPanel, clicks its button with the given label,
    // then settles so the answer takes effect before the caller checks anything.
    void clickDialogButton(const QString& label)
    {
        auto* dialog = qobject_cast<DialogPanel*>(top());
        QVERIFY(dialog);
        QPushButton* button = dialog->button(label);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    QString snackText() const { return testing::lastSnack(window.get()); }

    std::unique_ptr<TwlApp> window;
    ProductsScreen* screen = nullptr;
};

// Clears the field and then sends real key clicks, so the text goes through the widget's own input
// handling. For example, "iron rod" typed into the product name reads back as "Iron Rod".
// AmountField is passed here too, as a QLineEdit.
void type(QLineEdit* field, const QString& text)
{
    QVERIFY(field);
    field->clear();
    QTest::keyClicks(field, text);
}

void saveShot(QWidget* window, const QString& name)
{
    QVERIFY(testing::saveScreenshot(window, name));
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the test of the same
// name, which QFETCH reads.
class TestProductsScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applies the app theme once before any test, so layout checks and screenshots use the themed
    // styles.
    void initTestCase() { AppTheme::apply(*qApp); }

    // Roles are matched exactly: only "Admin" and "Account" pass; lower case and the empty role
    // are refused.
    void onlyAccountAndAdminAreOffered_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("Admin") << "Admin" << true;
        QTest::newRow("Account") << "Account" << true;
        QTest::newRow("Sales") << "Sales" << false;
        QTest::newRow("lower-case admin") << "admin" << false;
        QTest::newRow("no role") << "" << false;
    }
    // A refused role gets no tiles, no "addProduct" button and a "RoleGateRefusal" label; an
    // allowed role sees the one seeded product.
    void onlyAccountAndAdminAreOffered()
    {
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        TestEnv env;
        fixture::addProduct(kBusiness, "Nails");
        Page page(role);
        QCOMPARE(page.screen->gate()->isAllowed(), allowed);
        QCOMPARE(page.tileNames().size(), allowed ? 1 : 0);
        QCOMPARE(page.find<QWidget>("addProduct") != nullptr, allowed);
        QCOMPARE(page.find<QLabel>("RoleGateRefusal") != nullptr, !allowed);
    }

    // Uses the real router instead of Page. A Sales user may navigate to /products, but the gate
    // refuses there and offers Back; an Admin then gets the list.
    void theRouteRefusesSalesAndLeadsBack()
    {
        TestEnv env;
        // Storage is marked set up and routes are installed before the window starts following the
        // router.
        waitTask(SecureStorage::instance().markSetUp());
        fixture::addProduct(kBusiness, "Nails");
        installAppRoutes();
        TwlApp window;
        window.followRouter();
        window.show();

        signInForTest(kBusiness, "Kamara Stores", "Sales");
        QTRY_COMPARE(routerProvider().router().location(), QString("/business-home"));
        routerProvider().router().go("/products");
        QTRY_COMPARE(routerProvider().router().location(), QString("/products"));
        auto* screen = qobject_cast<ProductsScreen*>(routerProvider().router().currentPage());
        QVERIFY(screen);
        QVERIFY(!screen->gate()->isAllowed());
        QVERIFY(!screen->list());
        QPushButton* back = nullptr;
        // Finds Back by its text; if several buttons say "Back", the last one found is used.
        for (QPushButton* button : screen->findChildren<QPushButton*>()) {
            if (button->text() == "Back")
                back = button;
        }
        QVERIFY(back && back->isVisibleTo(screen));
        QTest::mouseClick(back, Qt::LeftButton);
        // Only checks that the router left /products, not where it went.
        QTRY_VERIFY(routerProvider().router().location() != QString("/products"));

        signInForTest(kBusiness, "Kamara Stores", "Admin");
        QTRY_COMPARE(routerProvider().router().location(), QString("/business-home"));
        routerProvider().router().go("/products");
        // Waits for the routed page to be a ProductsScreen, then fetches it again, because the
        // pointer from the Sales visit belongs to the earlier page.
        QTRY_VERIFY(qobject_cast<ProductsScreen*>(routerProvider().router().currentPage()));
        screen = qobject_cast<ProductsScreen*>(routerProvider().router().currentPage());
        QVERIFY(screen->gate()->isAllowed());
        QTRY_COMPARE(screen->list()->count(), 1);
        signOutForTest();
    }

    // With no business id the list view is Empty even though a product exists for kBusiness, and
    // "Add First Product" opens a form in create mode.
    void withoutBusinessTheEmptyViewOffersTheFirstProduct()
    {
        TestEnv env;
        fixture::addProduct(kBusiness, "Nails");
        Page page("Account", std::nullopt);
        QCOMPARE(page.screen->listView()->mode(), AsyncView::Mode::Empty);
        auto* add = page.find<QPushButton>("addFirstProduct");
        QVERIFY(add && add->isVisible());
        QCOMPARE(add->text(), QString("Add First Product"));
        QTest::mouseClick(add, Qt::LeftButton);
        QVERIFY(page.find<ProductForm>("ProductForm"));
        QVERIFY(!page.find<ProductForm>("ProductForm")->isEdit());
    }

    // Names sort by byte value: 'C' and 'Z' come before 'a', so "Cement", "Zinc Sheet", "apple
    // nails". The "biz-2" product is left out.
    void listShowsProductsInByteOrder()
    {
        TestEnv env;
        fixture::addProduct(kBusiness, "apple nails", "Kg");
        fixture::addProduct(kBusiness, "Zinc Sheet", "Sheet");
        fixture::addProduct(kBusiness, "Cement", "Bag");
        fixture::addProduct("biz-2", "Paint", "Tin");
        Page page;
        QCOMPARE(page.tileNames(), (QStringList{"Cement", "Zinc Sheet", "apple nails"}));
        QCOMPARE(page.subtitle("Cement"), QString("Base unit: Bag  ·  tap to manage units"));
        saveShot(page.window.get(), "products_list.png");

        // A reload updates the rows in place: the current row stays on its product.
        page.screen->list()->setCurrentIndex(page.tile("Cement"));
        // "Bolts" sorts first and pushes Cement from row 0 to row 1; after Refresh the current
        // index must still be Cement's tile, not row 0.
        fixture::addProduct(kBusiness, "Bolts", "Piece");
        QTest::mouseClick(page.window->findChild<TitleBar*>()->button("Refresh"), Qt::LeftButton);
        QTRY_COMPARE(page.tileNames(), (QStringList{"Bolts", "Cement", "Zinc Sheet", "apple nails"}));
        QCOMPARE(page.screen->list()->currentIndex(), page.tile("Cement"));
    }

    // Create flow: the form opens at 0.75 of the sheet height. Two unit drafts are added, the
    // first is removed, and saving writes the base unit plus the surviving draft.
    void addingAProductWithAUnitDraft()
    {
        TestEnv env;
        Page page;
        QTest::mouseClick(page.find<QPushButton>("addProduct"), Qt::LeftButton);
        auto* form = page.find<ProductForm>("ProductForm");
        QVERIFY(form);
        QCOMPARE(Sheet::of(form)->heightLimits().initial, 0.75);
        type(form->findChild<QLineEdit*>("productName"), "iron rod");
        QCOMPARE(form->findChild<QLineEdit*>("productName")->text(), QString("Iron Rod"));
        type(form->findChild<QLineEdit*>("baseUnitName"), "Length");
        type(form->findChild<QLineEdit*>("basePrice"), "20");

        auto* addDraft = form->findChild<QPushButton*>("addDraft");
        QTest::mouseClick(addDraft, Qt::LeftButton);
        QTest::mouseClick(addDraft, Qt::LeftButton);
        QCOMPARE(form->draftCount(), 2);
        QList<QLineEdit*> names = form->findChildren<QLineEdit*>("draftName");
        QList<AmountField*> factors = form->findChildren<AmountField*>("draftFactor");
        // The factor placeholder names the base unit typed above it, here "Length".
        QCOMPARE(factors.first()->placeholderText(), QString("1 unit = ? Length"));
        type(names[0], "bundle");
        type(factors[0], "10");
        type(names[1], "ton");
        type(factors[1], "84");
        type(form->findChildren<AmountField*>("draftPrice")[1], "1500");
        // Removing the first draft keeps what was typed into the second.
        QTest::mouseClick(form->findChildren<QToolButton*>("removeDraft").first(), Qt::LeftButton);
        // The surviving draft is "ton" with factor 84 and price 1500; the "bundle" draft with
        // factor 10 is gone.
        QCOMPARE(form->draftCount(), 1);

        QTest::mouseClick(form->findChild<QPushButton*>("saveProduct"), Qt::LeftButton);
        Page::settle();
        QVERIFY(!page.find<ProductForm>("ProductForm"));
        QTRY_COMPARE(page.tileNames(), QStringList{"Iron Rod"});
        // Sorting by is_base_unit DESC puts the base unit in row 0, so row 1 is the draft.
        const Rows units = db().query("SELECT * FROM product_units ORDER BY is_base_unit DESC");
        QCOMPARE(units.size(), 2);
        QCOMPARE(units[0].real("selling_price"), 20.0);
        // Typed as "ton", stored as "Ton".
        QCOMPARE(units[1].text("unit_name"), QString("Ton"));
        QCOMPARE(units[1].real("conversion_factor"), 84.0);
        QCOMPARE(units[1].real("selling_price"), 1500.0);
        // This one save leaves three rows in sync_queue.
        QCOMPARE(fixture::count("SELECT COUNT(*) FROM sync_queue"), 3);
    }

    // Save with no product name is silently ignored; a draft with factor 0 shows a named error; a
    // database failure is reported in a snack bar and leaves the form usable.
    void formShowsRefusalsAndFailures()
    {
        TestEnv env;
        Page page;
        QTest::mouseClick(page.find<QPushButton>("addProduct"), Qt::LeftButton);
        auto* form = page.find<ProductForm>("ProductForm");
        auto* save = form->findChild<BusyButton*>("saveProduct");

        // Without a name nothing happens and nothing is said.
        type(form->findChild<QLineEdit*>("baseUnitName"), "Kg");
        QTest::mouseClick(save, Qt::LeftButton);
        // The form must show no error box text and no snack for a missing name.
        QVERIFY(form->findChild<FormErrorBox*>()->error().isEmpty());
        QVERIFY(page.snackText().isEmpty());

        type(form->findChild<QLineEdit*>("productName"), "Nails");
        QTest::mouseClick(form->findChild<QPushButton*>("addDraft"), Qt::LeftButton);
        type(form->findChild<QLineEdit*>("draftName"), "Box");
        type(form->findChild<AmountField*>("draftFactor"), "0");
        QTest::mouseClick(save, Qt::LeftButton);
        // The error quotes the draft's name, and no product row has been written.
        QCOMPARE(form->findChild<FormErrorBox*>()->error(),
                 QString("Conversion factor of \"Box\" must be a number above 0."));
        QVERIFY(!form->isSaving());
        QCOMPARE(fixture::count("SELECT COUNT(*) FROM products"), 0);

        type(form->findChild<AmountField*>("draftFactor"), "5");
        // The trigger is TEMP, so it exists only on this connection; every insert into
        // product_units now aborts with the message "disk is full".
        db().exec("CREATE TEMP TRIGGER fail_units BEFORE INSERT ON product_units "
                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
        QTest::mouseClick(save, Qt::LeftButton);
        Page::settle();
        // The snack bar shows the database message after "Error: ".
        QCOMPARE(page.snackText(), QString("Error: disk is full"));
        QVERIFY(page.find<ProductForm>("ProductForm"));
        QVERIFY(!form->isSaving());
        QVERIFY(save->isEnabled());
        // The trigger only blocks product_units, yet no product row may remain, so the product
        // insert must not survive a unit failure.
        QCOMPARE(fixture::count("SELECT COUNT(*) FROM products"), 0);
    }

    // The form opens as tall as it is, "Save Product" in view; with many
    // units it scrolls under a pinned save, and a refusal scrolls into view.
    void formFitsAndKeepsSaveInView_data() { testing::windowSizeRows(); }

    // Runs once per window size from windowSizeRows. With one draft the whole form fits with no
    // scroll range. With seven drafts it scrolls, but save stays visible at both ends. A refusal
    // scrolls the error box back into view.
    void formFitsAndKeepsSaveInView()
    {
        QFETCH(QSize, size);
        TestEnv env;
        Page page;
        // The window is resized and settled before the form opens, so the sheet is laid out for
        // this size.
        page.window->resize(size);
        Page::settle();
        QTest::mouseClick(page.find<QPushButton>("addProduct"), Qt::LeftButton);
        auto* form = page.find<ProductForm>("ProductForm");
        Sheet* sheet = Sheet::of(form);
        auto* save = form->findChild<QPushButton*>("saveProduct");
        // True when the widget lies wholly inside the sheet's visible area.
        auto shown = [sheet](QWidget* widget) { return testing::wholeInSheet(sheet, widget); };
        type(form->findChild<QLineEdit*>("productName"), "Iron Rod");
        type(form->findChild<QLineEdit*>("baseUnitName"), "Length");
        QTest::mouseClick(form->findChild<QPushButton*>("addDraft"), Qt::LeftButton);
        Page::settle();
        QTRY_VERIFY(shown(form->findChildren<AmountField*>("draftPrice").last()));
        QVERIFY(shown(save));
        QCOMPARE(sheet->scrollArea()->verticalScrollBar()->maximum(), 0);
        const QString tag = testing::sizeTag(size);
        saveShot(page.window.get(), "product_form_" + tag + ".png");

        // Six more drafts, seven in all, make the content taller than the sheet.
        for (int i = 0; i < 6; ++i)
            QTest::mouseClick(form->findChild<QPushButton*>("addDraft"), Qt::LeftButton);
        Page::settle();
        QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QVERIFY(shown(save));
        bar->setValue(bar->maximum());
        QVERIFY(shown(save));
        saveShot(page.window.get(), "product_form_long_" + tag + ".png");
        // A draft with a factor of 0: the refusal at the top comes into view.
        type(form->findChildren<QLineEdit*>("draftName").last(), "Box");
        type(form->findChildren<AmountField*>("draftFactor").last(), "0");
        // Scrolls to the bottom, away from the error box at the top, so the test shows that the
        // refusal itself scrolls the box into view.
        bar->setValue(bar->maximum());
        QTest::mouseClick(save, Qt::LeftButton);
        auto* error = form->findChild<FormErrorBox*>();
        QVERIFY(!error->error().isEmpty());
        QTRY_VERIFY(shown(error));
        saveShot(page.window.get(), "product_form_error_" + tag + ".png");
    }

    // Edit mode has no base price field and no draft button, and its save reads "Save Changes".
    // Renaming the base unit updates both the tile subtitle and the single product_units row.
    void editingRenamesTheBaseUnit()
    {
        TestEnv env;
        const QString id = fixture::addProduct(kBusiness, "Nails", "Kg");
        fixture::addUnit(kBusiness, id, "Kg", 1, 25, true);
        Page page;
        page.clickPart("Nails", "edit");
        auto* form = page.find<ProductForm>("ProductForm");
        QVERIFY(form && form->isEdit());
        QCOMPARE(form->findChild<QLineEdit*>("productName")->text(), QString("Nails"));
        QVERIFY(!form->findChild<QLineEdit*>("basePrice"));
        QVERIFY(!form->findChild<QPushButton*>("addDraft"));
        QCOMPARE(form->findChild<QPushButton*>("saveProduct")->text(), QString("Save Changes"));
        type(form->findChild<QLineEdit*>("baseUnitName"), "Kilogram");
        QTest::mouseClick(form->findChild<QPushButton*>("saveProduct"), Qt::LeftButton);
        QTRY_COMPARE(page.subtitle("Nails"), QString("Base unit: Kilogram  ·  tap to manage units"));
        QCOMPARE(db().scalar("SELECT unit_name FROM product_units").toString(), QString("Kilogram"));
    }

    // An empty answer stands for pressing Escape instead of clicking a button.
    void deletingAProduct_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("delete") << "Delete" << true;
        QTest::newRow("cancel") << "Cancel" << false;
        QTest::newRow("escape") << "" << false;
    }
    // The delete confirmation names the product. Only "Delete" removes it: its unit gets
    // is_deleted=1 and one audit_log row is written. Cancel and Escape change nothing. The dialog
    // must be gone in every case.
    void deletingAProduct()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        TestEnv env;
        const QString id = fixture::addProduct(kBusiness, "Nails", "Kg");
        fixture::addUnit(kBusiness, id, "Kg", 1, 25, true);
        Page page;
        page.clickPart("Nails", "delete");
        Page::settle();
        auto* dialog = qobject_cast<DialogPanel*>(page.top());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QString("Delete Product"));
        QCOMPARE(qobject_cast<QLabel*>(dialog->body())->text(), QString("Delete \"Nails\"? This cannot be undone."));
        if (answer.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            Page::settle();
        } else {
            page.clickDialogButton(answer);
        }
        QVERIFY(!page.top());
        QTRY_COMPARE(page.tileNames(), deleted ? QStringList{} : QStringList{"Nails"});
        QCOMPARE(fixture::count("SELECT COUNT(*) FROM product_units WHERE is_deleted=1"), deleted ? 1 : 0);
        QCOMPARE(fixture::count("SELECT COUNT(*) FROM audit_log"), deleted ? 1 : 0);
    }

    // A product with a stock batch gets a "Cannot Delete" dialog instead of a confirmation, and
    // stays undeleted after OK.
    void aProductWithHistoryCannotBeDeleted()
    {
        TestEnv env;
        const QString id = fixture::addProduct(kBusiness, "Nails", "Kg");
        fixture::addBatch(kBusiness, id, 3.4);
        Page page;
        page.clickPart("Nails", "delete");
        Page::settle();
        auto* dialog = qobject_cast<DialogPanel*>(page.top());
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("CannotDeleteDialog"));
        QCOMPARE(dialog->titleLabel()->text(), QString("Cannot Delete"));
        QVERIFY(
            qobject_cast<QLabel*>(dialog->body())->text().startsWith("Cannot delete: product has 3 units in stock"));
        page.clickDialogButton("OK");
        QVERIFY(!page.top());
        QCOMPARE(page.tileNames(), QStringList{"Nails"});
        QCOMPARE(fixture::count("SELECT COUNT(*) FROM products WHERE is_deleted=1"), 0);
    }

    // With both update and insert on product_units forced to fail, a unit price save and an
    // add-unit dialog must each end their busy state and stay usable.
    void unitsSheetFailuresEndTheBusyState()
    {
        TestEnv env;
        const QString id = fixture::addProduct(kBusiness, "Nails", "Kg");
        fixture::addUnit(kBusiness, id, "Kg", 1, 25, true);
        fixture::addUnit(kBusiness, id, "Box", 5, 110);
        Page page;
        // Clicking the tile itself, not a part of it, opens the units sheet.
        QVERIFY(clickTile(page.screen->list(), page.tile("Nails")));
        Page::settle();
        auto* sheet = page.find<ProductUnitsSheet>("ProductUnitsSheet");
        db().exec("CREATE TEMP TRIGGER fail_update BEFORE UPDATE ON product_units "
                  "BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
        db().exec("CREATE TEMP TRIGGER fail_insert BEFORE INSERT ON product_units "
                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");

        // The base unit is row 0, so row 1 is "Box".
        UnitEditRow* box = sheet->rows().at(1);
        type(box->findChild<QLineEdit*>("unitPrice"), "120");
        QTest::mouseClick(box->findChild<QToolButton*>("saveUnit"), Qt::LeftButton);
        // The snack is read straight after the click, with no settle in between.
        QCOMPARE(page.snackText(), QString("Error: database is locked"));
        QVERIFY(!box->isSaving());
        QVERIFY(box->findChild<QToolButton*>("saveUnit")->isVisibleTo(box));

        QTest::mouseClick(sheet->findChild<QPushButton*>("addUnit"), Qt::LeftButton);
        auto* dialog = qobject_cast<DialogPanel*>(page.top());
        type(dialog->findChild<QLineEdit*>("newUnitName"), "Crate");
        type(dialog->findChild<QLineEdit*>("newUnitFactor"), "40");
        QTest::mouseClick(dialog->button("Add"), Qt::LeftButton);
        Page::settle();
        // After the failed insert, the add dialog is still the topmost overlay, with Add enabled
        // and not busy, and nothing is queued for sync.
        QCOMPARE(page.top(), dialog);
        QVERIFY(dialog->button("Add")->isEnabled());
        QVERIFY(!dialog->isBusy());
        QCOMPARE(fixture::count("SELECT COUNT(*) FROM sync_queue"), 0);
    }

    // Full units-sheet pass: layout, price save with Enter, a delete refused for a unit in use, a
    // confirmed delete, an add with a refusal, and a base-unit rename that flows back to the
    // products tile.
    void unitsSheetRenamesPricesAddsAndDeletes()
    {
        TestEnv env;
        const QString id = fixture::addProduct(kBusiness, "Iron Rod", "Length");
        const QString tonId = fixture::addUnit(kBusiness, id, "Ton", 84, 1500);
        fixture::addUnit(kBusiness, id, "Length", 1, 20, true);
        fixture::addUnit(kBusiness, id, "Bundle", 10, 190);
        const QString halfId = fixture::addUnit(kBusiness, id, "Half", 0.5, 11);
        // The sale item uses "Ton", which makes that unit undeletable later.
        fixture::addSaleItem(fixture::addBatch(kBusiness, id, 100), tonId);
        Page page;

        QVERIFY(clickTile(page.screen->list(), page.tile("Iron Rod")));
        Page::settle();
        auto* sheet = page.find<ProductUnitsSheet>("ProductUnitsSheet");
        QVERIFY(sheet);
        QCOMPARE(Sheet::of(sheet)->heightLimits().initial, 0.6);
        QCOMPARE(sheet->findChild<QLabel*>("unitsSubtitle")->text(), QString("Base unit: Length"));
        QList<UnitEditRow*> rows = sheet->rows();
        // Row 0 is "Length" even though "Ton" was added first, so the base unit leads whatever the
        // insert order. The base row has no factor label.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0]->unit().text("unit_name"), QString("Length"));
        QVERIFY(!rows[0]->findChild<QLabel*>("unitFactor"));
        // The column headers stand over their columns.
        auto leftOf = [sheet](QWidget* widget) { return widget->mapTo(sheet, QPoint(0, 0)).x(); };
        for (auto* header : sheet->findChildren<QLabel*>()) {
            if (header->text() == "FACTOR")
                QCOMPARE(leftOf(header), leftOf(rows[1]->findChild<QLabel*>("unitFactor")));
            if (header->text() == "SELL PRICE")
                QCOMPARE(leftOf(header), leftOf(rows[1]->findChild<QLineEdit*>("unitPrice")));
        }
        auto* baseDelete = rows[0]->findChild<QToolButton*>("deleteUnit");
        QVERIFY(!baseDelete->isEnabled());
        QCOMPARE(baseDelete->toolTip(), QString("Base unit cannot be deleted"));
        UnitEditRow* ton = nullptr;
        UnitEditRow* half = nullptr;
        // Ton and Half are found by id, since the test assumes no order after row 0.
        for (UnitEditRow* row : rows) {
            if (row->unitId() == tonId)
                ton = row;
            if (row->unitId() == halfId)
                half = row;
        }
        // Factors show one decimal after a "×" prefix, for example 84 becomes "×84.0" and 0.5
        // becomes "×0.5"; prices show two decimals, 1500 becomes "1500.00".
        QCOMPARE(ton->findChild<QLabel*>("unitFactor")->text(), QString("×84.0"));
        QCOMPARE(half->findChild<QLabel*>("unitFactor")->text(), QString("×0.5"));
        QCOMPARE(ton->findChild<QLineEdit*>("unitPrice")->text(), QString("1500.00"));
        saveShot(page.window.get(), "product_units_sheet.png");

        // Enter in the price field saves the row.
        type(ton->findChild<QLineEdit*>("unitPrice"), "1600");
        QTest::keyClick(ton->findChild<QLineEdit*>("unitPrice"), Qt::Key_Return);
        // The new price is read from the database straight after the key press, with no settle.
        QCOMPARE(db().scalar("SELECT selling_price FROM product_units WHERE id=?", {tonId}).toDouble(), 1600.0);

        // The unit used by a sale line is refused with its uses.
        QTest::mouseClick(ton->findChild<QToolButton*>("deleteUnit"), Qt::LeftButton);
        Page::settle();
        // The refusal counts the unit's uses, here one sale item, and opens no dialog.
        QCOMPARE(page.snackText(), QString("\"Ton\" cannot be deleted — used in 1 sale item."));
        QVERIFY(!qobject_cast<DialogPanel*>(page.top()));

        // Typed but unsaved text stays on its own row when another row goes.
        type(ton->findChild<QLineEdit*>("unitName"), "Tonne");
        QTest::mouseClick(half->findChild<QToolButton*>("deleteUnit"), Qt::LeftButton);
        Page::settle();
        page.clickDialogButton("Delete");
        rows = sheet->rows();
        QCOMPARE(rows.size(), 3);
        for (UnitEditRow* row : rows) {
            const QString stored = row->unitId() == tonId ? QString("Tonne") : row->unit().text("unit_name");
            QCOMPARE(row->findChild<QLineEdit*>("unitName")->text(), stored);
        }
        // The deleted unit stays as a row with is_deleted=1.
        QCOMPARE(db().scalar("SELECT is_deleted FROM product_units WHERE id=?", {halfId}).toInt(), 1);

        // Adding a unit: a factor of 0 is refused in the dialog.
        QTest::mouseClick(sheet->findChild<QPushButton*>("addUnit"), Qt::LeftButton);
        auto* dialog = qobject_cast<DialogPanel*>(page.top());
        QVERIFY(dialog);
        // The add dialog's factor placeholder names the current base unit.
        QCOMPARE(dialog->findChild<QLineEdit*>("newUnitFactor")->placeholderText(), QString("1 unit = ? Length"));
        type(dialog->findChild<QLineEdit*>("newUnitName"), "Crate");
        type(dialog->findChild<QLineEdit*>("newUnitFactor"), "0");
        QTest::mouseClick(dialog->button("Add"), Qt::LeftButton);
        // A factor of 0 keeps the dialog open with an error; 40 is accepted, closes it, and brings
        // the row count back to 4.
        QCOMPARE(dialog->findChild<FormErrorBox*>()->error(), QString("Conversion factor must be a number above 0."));
        QCOMPARE(page.top(), dialog);
        type(dialog->findChild<QLineEdit*>("newUnitFactor"), "40");
        QTest::mouseClick(dialog->button("Add"), Qt::LeftButton);
        Page::settle();
        QVERIFY(!qobject_cast<DialogPanel*>(page.top()));
        QCOMPARE(sheet->rows().size(), 4);
        QCOMPARE(fixture::count("SELECT COUNT(*) FROM product_units WHERE unit_name='Crate'"), 1);

        // Renaming the base unit here renames the product's base unit: the
        // sheet's header and the products tile follow.
        type(rows[0]->findChild<QLineEdit*>("unitName"), "Piece");
        QTest::mouseClick(rows[0]->findChild<QToolButton*>("saveUnit"), Qt::LeftButton);
        QCOMPARE(sheet->findChild<QLabel*>("unitsSubtitle")->text(), QString("Base unit: Piece"));
        // After the sheet is finished with done(), the products tile must show the renamed base
        // unit.
        Sheet::of(sheet)->done();
        Page::settle();
        QTRY_COMPARE(page.subtitle("Iron Rod"), QString("Base unit: Piece  ·  tap to manage units"));
    }
};

// QTEST_MAIN creates the QApplication and runs every slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestProductsScreen)
#include "tst_products_screen.moc"
