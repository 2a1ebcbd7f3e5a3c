/*
 * Drives the purchases screens through the real main window and router. It covers the list with
 * its search and date chips, the new and edit purchase screen, the add-line sheet, the supplier
 * picker with quick add, the detail sheet with its void, and the role gate. The App fixture seeds
 * a small shop, shows a TwlApp that follows the router, signs in and waits for the business home,
 * then empties the sync queue before the test body runs. Helpers click and type as a user would
 * and call settle after every action, so each check reads the screen after providers and queued
 * events have run. Screens are found under the router's current page, and sheets and dialogs
 * through the topmost overlay.
 */
#include "app/routes.h"
#include "app/twl_app.h"
#include "core/database/local_db.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "widgets/router/router_provider.h"
#include "core/security/secure_storage.h"
#include "widgets/theme/app_theme.h"
#include "screens/purchases/add_line_sheet.h"
#include "screens/purchases/new_purchase_screen.h"
#include "screens/purchases/purchase_detail_sheet.h"
#include "screens/purchases/purchases_logic.h"
#include "screens/purchases/purchases_screen.h"
#include "screens/purchases/supplier_picker.h"
#include "support/screenshots.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/task_wait.h"
#include "support/list_helpers.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/amount_field.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/overlay.h"
#include "widgets/pill.h"
#include "widgets/role_gate.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

using namespace twl;

namespace {

// Lets providers finish, then runs six short rounds of event processing so the widgets update from
// their results.
void settle()
{
    testing::settleProviders();
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Fails the test if the widget is missing or disabled, naming its object name in the message, so a
// click never lands on a button the user could not press.
void click(QWidget* widget)
{
    QVERIFY(widget);
    QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
    QTest::mouseClick(widget, Qt::LeftButton);
    settle();
}

// Clears the field with select-all and Backspace, then types each key, so the field's edit
// handlers run as they would for a user. Typing an empty string only clears the field.
void type(QLineEdit* field, const QString& text)
{
    QVERIFY(field);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    settle();
}

// Keeps the named children that are shown within the window and orders them by their on-screen top
// edge, so index 0 is the topmost.
template <typename T = QWidget>
QList<T*> visible(const QWidget* root, const QString& objectName)
{
    QList<T*> found;
    for (T* w : root->findChildren<T*>(objectName)) {
        if (w->isVisibleTo(root->window()))
            found.append(w);
    }
    std::sort(found.begin(), found.end(),
              [](T* a, T* b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
    return found;
}

// An absent label reads as an empty string, which the following comparison then reports.
QString labelText(const QWidget* root, const QString& objectName)
{
    const auto* label = root->findChild<QLabel*>(objectName);
    return label ? label->text() : QString();
}

// A signed-in main window following the router, with a small shop: rice by
// the kg or the bag of 25, oil by the litre, and two suppliers.
struct App {
    // The role argument lets a test sign in as a role other than Admin.
    explicit App(const QString& role = QStringLiteral("Admin"))
    {
        waitTask(SecureStorage::instance().markSetUp());
        // The fixed ids passed here (rice, bag, oil, mensah, osei) let tests name these rows in
        // SQL and in edit paths. Mensah's stored balance of 1500 has no purchase behind it.
        rice = shop.addProduct("Rice", "kg", 0, "rice");
        bag = shop.addUnit(rice, "bag", 25, 0, "bag");
        oil = shop.addProduct("Oil", "litre", 0, "oil");
        mensah = shop.addSupplier("Mensah Traders", 1500, "mensah");
        shop.addSupplier("Osei Farms", 0, "osei");
        // The phone number lets the picker's search for "077" find Osei.
        LocalDb::instance().db().execute("UPDATE suppliers SET phone='077 555 123' WHERE id='osei'");

        installAppRoutes();
        window = std::make_unique<TwlApp>();
        window->resize(1100, 860);
        window->followRouter();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Signing in sends the router to the business home, which the next line waits for.
        signInForTest("b1", "Kamara Stores", role);
        QTRY_COMPARE(router().location(), QString("/business-home"));
        // The home makes the business's walk-in parties on its first frame;
        // the tests start after it, from an empty queue.
        QTRY_COMPARE(ShopFixture::count("SELECT COUNT(*) FROM suppliers WHERE name='Walk-in Supplier'"), 1);
        LocalDb::instance().db().exec("DELETE FROM sync_queue");
    }
    ~App()
    {
        window.reset();
        signOutForTest();
    }

    static AppRouter& router() { return routerProvider().router(); }

    // Waits until the router reports the path, then settles, so the new page has loaded.
    void go(const QString& path)
    {
        router().go(path);
        QTRY_COMPARE(router().location(), path);
        settle();
    }

    // The current page may wrap the screen, as a RoleGate does, so a screen inside it is searched
    // for too. Returns nullptr when no such screen exists.
    template <typename Screen>
    Screen* page() const
    {
        QWidget* current = router().currentPage();
        if (!current)
            return nullptr;
        if (auto* screen = qobject_cast<Screen*>(current))
            return screen;
        return current->findChild<Screen*>();
    }

    Overlay* top() const { return Overlay::topmost(window.get()); }
    // Returns the content of the topmost overlay only if that overlay is a Sheet holding Content.
    // With a dialog on top, or a different sheet, it returns nullptr.
    template <typename Content>
    Content* sheet() const
    {
        auto* s = qobject_cast<Sheet*>(top());
        return s ? qobject_cast<Content*>(s->content()) : nullptr;
    }

    // Fails unless the topmost overlay is a dialog, then presses the button with this label.
    void answerDialog(const QString& button)
    {
        auto* dialog = qobject_cast<DialogPanel*>(top());
        QVERIFY(dialog);
        click(dialog->button(button));
    }

    // In the add-line sheet: the product tile and the unit chip with these names.
    void addLine(const QString& product, const QString& unit, const QString& qty, const QString& cost)
    {
        auto* screen = page<NewPurchaseScreen>();
        QVERIFY(screen);
        click(screen->findChild<QPushButton*>("addItem"));
        auto* sheet = this->sheet<AddLineSheet>();
        QVERIFY(sheet);
        QVERIFY(testing::clickTile(sheet->productList(), testing::tileWith(sheet->productList(), "name", product)));
        // A unit chip shows the unit name on its first text line. If no chip matches, chip stays
        // null and click fails the test.
        Chip* chip = nullptr;
        for (Chip* c : visible<Chip>(sheet, "Chip")) {
            if (c->text().section('\n', 0, 0) == unit)
                chip = c;
        }
        click(chip);
        type(sheet->quantityField(), qty);
        type(sheet->costField(), cost);
        click(sheet->findChild<QPushButton*>("addToPurchase"));
    }

    static QModelIndex supplierTile(const SupplierPicker* picker, const QString& name)
    {
        return testing::tileWith(picker->list(), "name", name);
    }

    int tileCount() const
    {
        auto* screen = page<PurchasesScreen>();
        return screen ? screen->list()->count() : 0;
    }
    // Rows are counted in the list's visible order; a row past the end gives an empty text.
    QString tileText(int row, const QString& name) const
    {
        auto* screen = page<PurchasesScreen>();
        return screen && row < screen->list()->count()
            ? screen->list()->tileText(screen->list()->visibleIndex(row), name)
            : QString();
    }
    void openTile(int row) const
    {
        auto* screen = page<PurchasesScreen>();
        QVERIFY(screen && testing::clickTile(screen->list(), screen->list()->visibleIndex(row)));
    }

    // Fails the test when the screenshot cannot be saved.
    void shot(const QString& name) const { QVERIFY(testing::saveScreenshot(window.get(), name)); }

    ShopFixture shop;
    QString rice, bag, oil, mensah;
    std::unique_ptr<TwlApp> window;
};

} // namespace

class PurchasesScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applies the theme once for the whole run, before any window is built.
    void initTestCase() { AppTheme::apply(*qApp); }

    void buyEditAndRefuseAfterASale();
    void paidAboveTheTotalIsRefusedOrKeptOnAccount();
    void salesIsRefusedOnEveryRoute_data();
    void salesIsRefusedOnEveryRoute();
    void addLineSheet();
    void supplierPickerAndQuickAdd();
    void editRefusedWhenALineCannotBeLoaded();
    void detailSaysWhenItsItemsCannotBeRead();
    void voidRemovesThePurchase();
    void listFilterAndEmptyTexts();
};

// 650 typed for a purchase of 615: Save is refused with the message and the
// choice to record the 35 on account, which saves the purchase paid in full
// and the rest as a payment of no purchase.
void PurchasesScreenTest::paidAboveTheTotalIsRefusedOrKeptOnAccount()
{
    TestEnv env;
    App app;
    app.go("/purchases");
    click(app.page<PurchasesScreen>()->findChild<QPushButton*>("newPurchase"));
    QTRY_COMPARE(app.router().location(), QString("/purchases/new"));
    auto* screen = app.page<NewPurchaseScreen>();
    QVERIFY(screen);
    // 2 bags at 300 plus 5 litres at 3 make the total of 615.
    app.addLine("Rice", "bag", "2", "300");
    app.addLine("Oil", "litre", "5", "3");
    click(screen->findChild<QPushButton*>("proceedToPayment"));
    click(screen->supplierChip());
    auto* picker = app.sheet<SupplierPicker>();
    QVERIFY(picker);
    QVERIFY(testing::clickTile(picker->list(), app.supplierTile(picker, "Mensah Traders")));
    type(screen->payField(), "650");
    auto* onAccount = screen->findChild<QPushButton*>("OnAccountButton");
    QVERIFY(onAccount);
    // The on-account choice stays hidden until a save has been refused.
    QVERIFY(!onAccount->isVisibleTo(screen));

    click(screen->saveButton());
    QCOMPARE(screen->errorText(),
             QString("The amount paid, Le 650.00, is more than this purchase's total of Le 615.00. Lower the amount, "
                     "or record the extra Le 35.00 as a payment on account."));
    // The refused save writes no purchase.
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM purchases"), 0);
    QVERIFY(onAccount->isVisibleTo(screen));
    QCOMPARE(onAccount->text(), QString("Record Le 35.00 on account"));
    app.shot("new_purchase_paid_beyond.png");

    click(onAccount);
    QTRY_COMPARE(app.router().location(), QString("/purchases"));
    const Rows purchases = ShopFixture::rows("SELECT * FROM purchases");
    QCOMPARE(purchases.size(), 1);
    // The purchase records only its total as paid; the extra 35 becomes a separate payment with no
    // purchase.
    QCOMPARE(purchases[0].real("amount_paid"), 615.0);
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM supplier_payments WHERE purchase_id IS NULL AND amount=35"), 1);
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM supplier_payments WHERE purchase_id=? AND amount=615",
                                {purchases[0].text("id")}),
             1);
}

// Two lines in different units with a part payment, then the list, the
// detail, an edit while the stock is untouched, and a refused edit and void
// once a sale has used the stock.
void PurchasesScreenTest::buyEditAndRefuseAfterASale()
{
    TestEnv env;
    App app;
    app.go("/purchases");
    auto* list = app.page<PurchasesScreen>();
    QVERIFY(list);
    QCOMPARE(labelText(list, "purchasesEmptyText"), QString("No purchases yet"));

    click(list->findChild<QPushButton*>("newPurchase"));
    QTRY_COMPARE(app.router().location(), QString("/purchases/new"));
    auto* screen = app.page<NewPurchaseScreen>();
    QVERIFY(screen);
    // The default reference reads as PURCH followed by 2024-03-05 14:07:00, the same day the saved
    // tile shows.
    QCOMPARE(screen->referenceField()->text(), QString("PURCH20240305140700"));
    QCOMPARE(screen->supplierChipText(), QString("Select Supplier"));

    app.addLine("Rice", "bag", "2", "300");
    // The sheet closes after each line is added.
    QVERIFY(!app.sheet<AddLineSheet>());
    app.addLine("Oil", "litre", "5", "3");
    const QList<QWidget*> cards = visible(screen, "lineCard");
    QCOMPARE(cards.size(), 2);
    // 2 bags of 25 make 50 base units, and 600 over 50 gives 12 per base unit.
    QCOMPARE(labelText(cards[0], "lineBase"), QString("50.00 base units  ·  Cost/base: Le 12.00"));
    // 600 for the rice plus 15 for the oil.
    QCOMPARE(labelText(screen, "linesTotal"), QString("Le 615.00"));

    click(screen->findChild<QPushButton*>("proceedToPayment"));
    QVERIFY(screen->payField()->isVisibleTo(screen));
    // The payment starts at zero.
    QCOMPARE(screen->payField()->text(), QString("0.00"));
    // No supplier yet: saving stays off, with the hint.
    QVERIFY(!screen->saveButton()->isEnabled());
    QVERIFY(screen->saveHintLabel()->isVisibleTo(screen));
    QCOMPARE(screen->saveHintLabel()->text(), QString("Select a supplier"));

    click(screen->supplierChip());
    auto* picker = app.sheet<SupplierPicker>();
    QVERIFY(picker);
    const QModelIndex mensah = app.supplierTile(picker, "Mensah Traders");
    QVERIFY(mensah.isValid());
    // The stored balance_owed of 1500 comes with no purchase: by the balance
    // rule nothing is owed, so the tile says nothing.
    QCOMPARE(picker->list()->tileText(mensah, "owed"), QString());
    app.shot("supplier_picker.png");
    QVERIFY(testing::clickTile(picker->list(), mensah));
    QVERIFY(!app.sheet<SupplierPicker>());
    QCOMPARE(screen->supplierChipText(), QString("Mensah Traders"));
    QVERIFY(!screen->saveHintLabel()->isVisibleTo(screen));

    // The spaces around the reference are trimmed on save, as the stored INV-204 below shows.
    type(screen->referenceField(), "  INV-204  ");
    type(screen->payField(), "200");
    // 615 less the 200 paid leaves 415 owed to the supplier, so the save is labelled as a partial
    // payment.
    QCOMPARE(labelText(screen, "balanceToSupplier"), QString("Le 415.00"));
    QCOMPARE(screen->saveButton()->text(), QString("Save (Partial Payment)"));
    app.shot("new_purchase.png");

    click(screen->saveButton());
    QTRY_COMPARE(app.router().location(), QString("/purchases"));
    QCOMPARE(testing::lastSnack(app.window.get()), QString("Purchase saved."));

    // Stock per batch, at the cost per base unit; what is owed and paid.
    const Rows purchases = ShopFixture::rows("SELECT * FROM purchases WHERE supplier_id='mensah'");
    QCOMPARE(purchases.size(), 1);
    const QString id = purchases[0].text("id");
    QCOMPARE(purchases[0].text("reference_no"), QString("INV-204"));
    QCOMPARE(purchases[0].real("amount_paid"), 200.0);
    // ORDER BY rowid gives the batches in the order the lines were added, rice first.
    const Rows batches = ShopFixture::rows(
        "SELECT product_id, current_qty_base_unit, cost_per_base_unit FROM batches WHERE purchase_id=? "
        "AND is_deleted=0 ORDER BY rowid",
        {id});
    QCOMPARE(batches.size(), 2);
    QCOMPARE(batches[0].text("product_id"), app.rice);
    QCOMPARE(batches[0].real("current_qty_base_unit"), 50.0);
    // Each batch holds stock in base units: 50 kg of rice at 12 and 5 litres of oil at 3.
    QCOMPARE(batches[0].real("cost_per_base_unit"), 12.0);
    QCOMPARE(batches[1].text("product_id"), app.oil);
    QCOMPARE(batches[1].real("current_qty_base_unit"), 5.0);
    QCOMPARE(batches[1].real("cost_per_base_unit"), 3.0);
    // The stored figure is the balance rule's: the 1500 seeded without a
    // purchase behind it goes.
    QCOMPARE(ShopFixture::balanceOwed(app.mensah), 415.0);
    // The 200 paid is recorded as one supplier payment tied to the purchase.
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM supplier_payments WHERE purchase_id=? AND amount=200", {id}), 1);

    // The list tile and the detail.
    QTRY_COMPARE(app.tileCount(), 1);
    QCOMPARE(app.tileText(0, "supplier"), QString("Mensah Traders"));
    QCOMPARE(app.tileText(0, "reference"), QString("Ref: INV-204  ·  05 Mar 2024"));
    QCOMPARE(app.tileText(0, "total"), QString("Le 615.00"));
    QCOMPARE(app.tileText(0, "status"), QString("Owe: Le 415.00"));
    app.shot("purchases_list.png");
    app.openTile(0);
    auto* detail = app.sheet<PurchaseDetailSheet>();
    QVERIFY(detail);
    QCOMPARE(labelText(detail, "detailSupplier"), QString("Mensah Traders"));
    QCOMPARE(visible(detail, "purchaseItem").size(), 2);
    QStringList totals;
    for (QWidget* row : visible(detail, "totalsRow"))
        totals << labelText(row, "totalsValue");
    // Total, paid and balance owed, from top to bottom.
    QCOMPARE(totals, (QStringList{"Le 615.00", "Le 200.00", "Le 415.00"}));
    app.shot("purchase_detail.png");

    // An edit while the stock is untouched: paid in full.
    click(detail->editButton());
    // Editing closes the detail sheet and opens the edit route for this purchase's id.
    QTRY_COMPARE(app.router().location(), QString("/purchases/edit/") + id);
    QVERIFY(!app.sheet<PurchaseDetailSheet>());
    screen = app.page<NewPurchaseScreen>();
    QVERIFY(screen);
    QCOMPARE(screen->payField()->text(), QString("200.00"));
    QCOMPARE(screen->referenceField()->text(), QString("INV-204"));
    QCOMPARE(visible(screen, "lineCard").size(), 2);
    QCOMPARE(screen->saveButton()->text(), QString("Save Changes"));
    // Pay in full sets the field to the purchase total.
    click(screen->findChild<QPushButton*>("payFull"));
    QCOMPARE(screen->payField()->text(), QString("615.00"));
    click(screen->saveButton());
    QTRY_COMPARE(app.router().location(), QString("/purchases"));
    QCOMPARE(testing::lastSnack(app.window.get()), QString("Purchase updated."));

    // Paying the whole 615 clears the balance, and the tile then reads Paid.
    QCOMPARE(ShopFixture::balanceOwed(app.mensah), 0.0);
    QTRY_COMPARE(app.tileText(0, "status"), QString("Paid"));

    // A sale takes 1 kg of the rice batch: the lines stay as they are, the
    // payment may still change, and the void is refused.
    const QString riceBatch = ShopFixture::rows("SELECT id FROM batches WHERE purchase_id=? AND product_id='rice' "
                                                "AND is_deleted=0",
                                                {id})
                                  .first()
                                  .text("id");
    // Sells one base unit, 1 kg, for 20 in cash, taken from the rice batch.
    QVERIFY(SaleRepository::instance().createSale("b1", std::nullopt,
                                                  {app.shop.saleLine(riceBatch, app.shop.baseUnitOf(app.rice), 1, 20)},
                                                  "Cash", std::nullopt, 20, "u1"));
    app.openTile(0);
    click(app.sheet<PurchaseDetailSheet>()->editButton());
    QTRY_VERIFY(app.page<NewPurchaseScreen>());
    screen = app.page<NewPurchaseScreen>();
    // Only the payment changes here, and the save still goes through after stock has been sold.
    type(screen->payField(), "100");
    click(screen->saveButton());
    QTRY_COMPARE(app.router().location(), QString("/purchases"));
    QCOMPARE(ShopFixture::row("purchases", id).real("amount_paid"), 100.0);
    QCOMPARE(ShopFixture::row("batches", riceBatch).integer("is_deleted"), 0);
    // The rice batch stays, holding 50 − 1 = 49 kg.
    QCOMPARE(ShopFixture::batchStock(riceBatch), 49.0);

    app.openTile(0);
    detail = app.sheet<PurchaseDetailSheet>();
    click(detail->voidButton());
    // The sheet's buttons wait while the question is open.
    QVERIFY(!detail->editButton()->isEnabled() && !detail->voidButton()->isEnabled());
    app.answerDialog("Void Purchase");
    // The void is refused with the sold quantity in the message. The sheet stays open with its
    // void button enabled again, and the purchase remains.
    QTRY_COMPARE(
        testing::lastSnack(app.window.get()),
        QString("Cannot void this purchase: 1 kg has been sold since it was received. Void the related sales first."));
    QCOMPARE(app.sheet<PurchaseDetailSheet>(), detail);
    QVERIFY(detail->voidButton()->isEnabled());
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM purchases WHERE id=? AND is_deleted=0", {id}), 1);
}

void PurchasesScreenTest::salesIsRefusedOnEveryRoute_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("list") << "/purchases";
    QTest::newRow("new") << "/purchases/new";
    QTest::newRow("edit") << "/purchases/edit/p1";
}

void PurchasesScreenTest::salesIsRefusedOnEveryRoute()
{
    QFETCH(QString, path);
    TestEnv env;
    // Signs in as Sales rather than Admin.
    App app("Sales");
    app.go(path);
    // On every purchases route the router's page is a RoleGate that refuses this role, and no
    // purchases screen is built inside it, even for an edit id with no purchase behind it.
    auto* gate = qobject_cast<RoleGate*>(app.router().currentPage());
    QVERIFY(gate);
    QVERIFY(!gate->isAllowed());
    QVERIFY(!app.page<PurchasesScreen>() && !app.page<NewPurchaseScreen>());
}

void PurchasesScreenTest::addLineSheet()
{
    TestEnv env;
    App app;
    // Adds a rice unit with conversion factor 0, written directly to the table, to check that it
    // is offered but disabled.
    LocalDb::instance().db().execute(
        "INSERT INTO product_units (id, business_id, product_id, unit_name, conversion_factor, is_base_unit, "
        "is_deleted) VALUES ('broken', 'b1', 'rice', 'sack', 0, 0, 0)");
    app.shop.addProduct("Brick", "piece");
    app.shop.addProduct("Maize", "kg");
    app.go("/purchases/new");
    auto* screen = app.page<NewPurchaseScreen>();
    click(screen->findChild<QPushButton*>("addItem"));
    auto* sheet = app.sheet<AddLineSheet>();
    QVERIFY(sheet);
    // The sheet's initial height limit is 0.70.
    QCOMPARE(qobject_cast<Sheet*>(app.top())->heightLimits().initial, 0.70);
    QCOMPARE(sheet->quantityField()->text(), QString("1"));
    QVERIFY(sheet->costField()->text().isEmpty());

    RecordListView* products = sheet->productList();
    const auto productNames = [&] { return testing::tileTexts(products, "name"); };
    // Products are listed by name.
    QCOMPARE(productNames(), (QStringList{"Brick", "Maize", "Oil", "Rice"}));
    type(sheet->searchField(), "  ric ");
    // The search is trimmed and ignores case, so "ric" matches Brick as well as Rice.
    QCOMPARE(productNames(), (QStringList{"Brick", "Rice"}));

    // The last visible tile is Rice.
    QVERIFY(testing::clickTile(products, products->visibleIndex(products->count() - 1)));
    QList<Chip*> chips = visible<Chip>(sheet, "Chip");
    QStringList units;
    for (Chip* chip : chips)
        units << chip->text().replace('\n', ' ');
    // The base unit comes first, then the others, each shown with its conversion factor.
    QCOMPARE(units, (QStringList{"kg × 1.0", "bag × 25.0", "sack × 0.0"}));
    QVERIFY(!chips[2]->isEnabled()); // its factor is not above 0
    // The quantity field stays hidden until a unit is chosen.
    QVERIFY(!sheet->quantityField()->isVisibleTo(sheet));

    click(chips[1]);
    QCOMPARE(sheet->unit()->text("id"), app.bag);
    click(sheet->findChild<QPushButton*>("addToPurchase"));
    // With quantity 1 and no cost, adding the line is refused on the cost.
    QCOMPARE(sheet->error(), QString("Cost must be greater than zero."));

    type(sheet->quantityField(), "2");
    type(sheet->costField(), "30");
    // 2 bags × 25 = 50 base units, and 2 × 30 = 60 for the line.
    QCOMPARE(labelText(sheet, "lineBaseUnits"), QString("Base units: 50.00"));
    QCOMPARE(labelText(sheet, "lineTotal"), QString("Line total: Le 60.00"));
    app.shot("add_line_sheet.png");

    // Another product clears the unit; the typed figures stay.
    type(sheet->searchField(), "");
    // With the search cleared the tiles are Brick, Maize, Oil, Rice, so index 2 is Oil.
    QVERIFY(testing::clickTile(products, products->visibleIndex(2)));
    QCOMPARE(sheet->product()->text("name"), QString("Oil"));
    QVERIFY(!sheet->unit());
    QCOMPARE(sheet->quantityField()->text(), QString("2"));
    QCOMPARE(sheet->costField()->text(), QString("30"));

    // The first chip is Oil's base unit, the litre.
    click(visible<Chip>(sheet, "Chip").first());
    type(sheet->quantityField(), "0");
    type(sheet->costField(), "0");
    click(sheet->findChild<QPushButton*>("addToPurchase"));
    // With both values at zero the quantity error is reported first, and no line is added.
    QCOMPARE(sheet->error(), QString("Quantity must be greater than zero."));
    QVERIFY(visible(screen, "lineCard").isEmpty());

    type(sheet->quantityField(), "4");
    type(sheet->costField(), "2.5");
    click(sheet->findChild<QPushButton*>("addToPurchase"));
    QVERIFY(!app.sheet<AddLineSheet>());
    QCOMPARE(visible(screen, "lineCard").size(), 1);
    // 4 × 2.5 = 10.
    QCOMPARE(labelText(screen, "linesTotal"), QString("Le 10.00"));

    // A new opening starts afresh.
    click(screen->findChild<QPushButton*>("addItem"));
    QCOMPARE(app.sheet<AddLineSheet>()->quantityField()->text(), QString("1"));
    QVERIFY(!app.sheet<AddLineSheet>()->product());
}

void PurchasesScreenTest::supplierPickerAndQuickAdd()
{
    TestEnv env;
    App app;
    // 250 of oil bought from Osei, 100 paid, 50 more on the supplier form: the
    // picker shows what the suppliers list shows.
    const Result<QString> bought = PurchaseRepository::instance().createPurchase(
        "b1", {app.shop.purchaseLine(app.oil, "oil-base", 10, 25)}, std::nullopt, "osei", 100);
    QVERIFY(bought);
    // The 50 recorded for Osei with an empty purchase id brings what is owed to 250 − 100 − 50 =
    // 100.
    app.shop.addSupplierPaymentFor("osei", QString(), 50);
    // Clears the queue again, so the only entry checked later is the quick-add's insert.
    LocalDb::instance().db().exec("DELETE FROM sync_queue");
    app.go("/purchases/new");
    auto* screen = app.page<NewPurchaseScreen>();
    click(screen->supplierChip());
    auto* picker = app.sheet<SupplierPicker>();
    QCOMPARE(picker->list()->tileText(app.supplierTile(picker, "Osei Farms"), "owed"), QString("We owe: Le 100.00"));
    // Mensah's seeded 1500 has no purchase behind it, so no amount owed is shown.
    QVERIFY(picker->list()->tileText(app.supplierTile(picker, "Mensah Traders"), "owed").isEmpty());
    // The search also matches phone numbers.
    type(picker->searchField(), "077");
    QCOMPARE(picker->list()->count(), 1);
    QVERIFY(app.supplierTile(picker, "Osei Farms").isValid());

    click(picker->findChild<QPushButton*>("addNewSupplier"));
    auto* quickAdd = app.sheet<QuickAddSupplier>();
    QVERIFY(quickAdd);
    QCOMPARE(Overlay::openLayers(app.window.get()).size(), 1); // the picker has closed
    // A name of only spaces is refused and writes no supplier.
    type(quickAdd->nameField(), "   ");
    click(quickAdd->findChild<QPushButton*>("addSupplier"));
    QCOMPARE(quickAdd->error(), QString("Name is required"));
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM suppliers"), 3); // with the walk-in supplier

    // The name is saved trimmed and chosen at once, and a phone of only spaces is stored as NULL.
    type(quickAdd->nameField(), "  Bangura Wholesale ");
    type(quickAdd->phoneField(), "  ");
    click(quickAdd->findChild<QPushButton*>("addSupplier"));
    QVERIFY(!app.sheet<QuickAddSupplier>());
    QCOMPARE(screen->supplierChipText(), QString("Bangura Wholesale"));
    const Row added = ShopFixture::rows("SELECT * FROM suppliers WHERE name='Bangura Wholesale'").value(0);
    QVERIFY(added.isNull("phone"));
    // That insert is the only queued change.
    QCOMPARE(ShopFixture::queueSummary(ShopFixture::queue()), QStringList{"suppliers INSERT"});

    // The picker's next opening finds it.
    click(screen->supplierChip());
    QVERIFY(app.supplierTile(app.sheet<SupplierPicker>(), "Bangura Wholesale").isValid());
}

void PurchasesScreenTest::editRefusedWhenALineCannotBeLoaded()
{
    TestEnv env;
    App app;
    // 1 bag at 100 plus 2 litres at 5 make a total of 110, with nothing paid.
    const Result<QString> bought = PurchaseRepository::instance().createPurchase(
        "b1", {app.shop.purchaseLine(app.rice, app.bag, 1, 100), app.shop.purchaseLine(app.oil, "oil-base", 2, 5)},
        std::nullopt, app.mensah, 0);
    QVERIFY(bought);
    // Removing the oil product leaves one of the two lines unable to load.
    LocalDb::instance().db().execute("DELETE FROM products WHERE id='oil'");

    app.go("/purchases/edit/" + bought.value());
    auto* screen = app.page<NewPurchaseScreen>();
    QVERIFY(screen);
    QCOMPARE(screen->errorText(),
             QString("This purchase cannot be edited: 1 of its 2 lines could not be loaded "
                     "(its product or unit is not on this device)."));
    // Saving stays off with the same message as its hint, and the stored total is untouched.
    QVERIFY(!screen->saveButton()->isEnabled());
    QCOMPARE(screen->saveHintLabel()->text(), screen->errorText());
    QCOMPARE(ShopFixture::row("purchases", bought.value()).real("total_amount"), 110.0);
}

// A purchase whose lines cannot be read shows why, not an empty purchase.
void PurchasesScreenTest::detailSaysWhenItsItemsCannotBeRead()
{
    TestEnv env;
    App app;
    const Result<QString> bought = PurchaseRepository::instance().createPurchase(
        "b1", {app.shop.purchaseLine(app.rice, app.bag, 2, 100)}, std::nullopt, app.mensah, 50);
    QVERIFY(bought);
    app.go("/purchases");
    QTRY_COMPARE(app.tileCount(), 1);
    // The items table is dropped only after the list has shown the purchase, so only the detail's
    // read of the lines fails.
    LocalDb::instance().db().exec("DROP TABLE purchase_items");
    app.openTile(0);
    auto* detail = app.sheet<PurchaseDetailSheet>();
    QVERIFY(detail);
    QVERIFY(visible(detail, "purchaseItem").isEmpty());
    auto* error = detail->findChild<FormErrorBox*>("itemsError");
    QVERIFY(error && error->isVisibleTo(detail));
    // The message starts with a fixed prefix; the rest carries the read error.
    QVERIFY2(error->error().startsWith("This purchase's items could not be read: "), qPrintable(error->error()));
}

void PurchasesScreenTest::voidRemovesThePurchase()
{
    TestEnv env;
    App app;
    const Result<QString> bought = PurchaseRepository::instance().createPurchase(
        "b1", {app.shop.purchaseLine(app.rice, app.bag, 2, 100)}, std::nullopt, app.mensah, 50);
    QVERIFY(bought);
    // 2 bags at 100 make 200, less the 50 paid.
    QCOMPARE(ShopFixture::balanceOwed(app.mensah), 150.0);
    app.go("/purchases");
    QTRY_COMPARE(app.tileCount(), 1);
    // No reference was given, so the tile shows N/A.
    QCOMPARE(app.tileText(0, "reference"), QString("Ref: N/A  ·  05 Mar 2024"));

    app.openTile(0);
    auto* detail = app.sheet<PurchaseDetailSheet>();
    // Cancelling changes nothing.
    click(detail->voidButton());
    app.answerDialog("Cancel");
    QCOMPARE(app.sheet<PurchaseDetailSheet>(), detail);
    QVERIFY(detail->voidButton()->isEnabled());

    click(detail->voidButton());
    // A second void opens the same question, which is answered this time.
    auto* dialog = qobject_cast<DialogPanel*>(app.top());
    QCOMPARE(dialog->titleLabel()->text(), QString("Void Purchase"));
    app.answerDialog("Void Purchase");
    // Voiding closes the sheet, and the list then empties.
    QTRY_VERIFY(!app.sheet<PurchaseDetailSheet>());
    QTRY_VERIFY((app.tileCount() == 0));
    // The 50 paid stays, with nothing bought: nothing owed.
    QCOMPARE(ShopFixture::balanceOwed(app.mensah), 0.0);
    // Its batches are deleted and one audit entry records the void.
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM batches WHERE purchase_id=? AND is_deleted=0", {bought.value()}),
             0);
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM audit_log WHERE action='Purchase voided' AND entity_id=?",
                                {bought.value()}),
             1);
}

void PurchasesScreenTest::listFilterAndEmptyTexts()
{
    TestEnv env;
    App app;
    // One purchase of 1 bag at 10, paid in full, with reference PURCH-A.
    QVERIFY(PurchaseRepository::instance().createPurchase("b1", {app.shop.purchaseLine(app.rice, app.bag, 1, 10)},
                                                          "PURCH-A", app.mensah, 10));
    app.go("/purchases");
    auto* list = app.page<PurchasesScreen>();
    QTRY_COMPARE(app.tileCount(), 1);
    // The clear chip shows only while a date is set.
    QVERIFY(!list->findChild<Chip*>("clearChip")->isVisibleTo(list));

    // Reference search ignores case.
    type(list->searchField(), "purch-a");
    // Waits for the read started by the search before counting the tiles.
    QTRY_VERIFY(!list->isReading());
    QCOMPARE(app.tileCount(), 1);
    // The tile's date text is not searched, so "05 Mar" finds nothing and the empty text switches
    // to the filter wording.
    type(list->searchField(), "05 Mar");
    QTRY_VERIFY((app.tileCount() == 0));
    QCOMPARE(labelText(list, "purchasesEmptyText"), QString("No purchases match your filter"));
    type(list->searchField(), "");
    QTRY_COMPARE(app.tileCount(), 1);

    // Both bounds on the purchase's own day keep it in the list.
    list->setFromDate(QDate(2024, 3, 5));
    list->setToDate(QDate(2024, 3, 5));
    QTRY_VERIFY(!list->isReading());
    QCOMPARE(app.tileCount(), 1);
    QCOMPARE(list->findChild<Chip*>("fromChip")->text(), QString("05 Mar 2024"));
    QVERIFY(list->findChild<Chip*>("clearChip")->isVisibleTo(list));
    // A start date after the purchase day hides it.
    list->setFromDate(QDate(2024, 3, 6));
    QTRY_VERIFY((app.tileCount() == 0));
    // Clearing drops both dates, and the from chip returns to its From label.
    click(list->findChild<Chip*>("clearChip"));
    QTRY_COMPARE(app.tileCount(), 1);
    QCOMPARE(list->findChild<Chip*>("fromChip")->text(), QString("From"));
}

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(PurchasesScreenTest)
#include "tst_purchases_screen.moc"
