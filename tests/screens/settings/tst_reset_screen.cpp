// The reset page: who sees it, the cards with their counts, the
// confirmation dialog with a refused name, and a reset of this device that
// brings the walk-in parties back; screenshots of the page and the dialog.

#include "core/database/local_db.h"
#include "core/services/walk_in_service.h"
#include "core/sync/sync_service.h"
#include "widgets/theme/app_theme.h"
#include "screens/settings/reset_logic.h"
#include "screens/settings/reset_screen.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/form.h"
#include "widgets/overlay.h"
#include "widgets/snack_bar.h"
#include "support/ui_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace twl;
using namespace twl::settings;

namespace {

// Runs pending events first, so layout and painting are done before the widget is grabbed into the
// output directory.
void shoot(QWidget& widget, const QString& name)
{
    QCoreApplication::processEvents();
    widget.grab().save(TestEnv::outputDir() + "/" + name);
}

// Writes a live business row of account-1 straight into the local table. An invalid QVariant is
// stored as no address.
void addBusiness(const QString& id, const QString& name, const QVariant& address)
{
    LocalDb::instance().db().insert(
        "offline_businesses",
        Row{{"id", id}, {"account_id", "account-1"}, {"name", name}, {"address", address}, {"is_deleted", 0}});
}

// "Kamara Stores" with a product, two customers (one deleted), a supplier
// and a batch bought through its purchase; "Bright Traders" with nothing.
void recordShops()
{
    addBusiness("b1", "Kamara Stores", "12 Lumley Road, Freetown");
    // Bright Traders gets no address and, below, no records, so its card shows the no-data case.
    addBusiness("b2", "Bright Traders", QVariant());
    ShopFixture shop("b1");
    const QString product = shop.addProduct("Rice", "bag", 50);
    const QString customer = shop.addCustomer("Ama Owusu");
    const QString gone = shop.addCustomer("Kofi Mensah");
    // The customer is marked deleted after it is made, and the card still counts it.
    LocalDb::instance().db().execute("UPDATE customers SET is_deleted=1 WHERE id=?", {gone});
    shop.addSupplier("Mensah Supplies");
    shop.addBatch(product, 40, 30);
    // One queued UPDATE stands for a change not yet sent, which the this-device dialog warns will
    // be lost.
    SyncService::instance().enqueue("customers", customer, "UPDATE", Row{{"id", customer}, {"name", "Ama O."}});
}

// A null root gives null, so a lookup inside a card or dialog that is not there yields null
// instead of crashing.
template <typename T>
T* child(const QWidget* root, const QString& name)
{
    return root ? root->findChild<T*>(name) : nullptr;
}

// "<missing>" lets a failed comparison name the absent label instead of dereferencing null.
QString textOf(const QWidget* root, const QString& name)
{
    const QLabel* label = child<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<missing>");
}

// The card once its counts are read.
QWidget* loadedCard(const ResetScreen& screen, const QString& businessId)
{
    QWidget* card = nullptr;
    // Polls for up to 5 seconds, taking the ResetEverywhere button as the sign that the card has
    // its counts. The card is looked up again on every poll.
    const bool loaded = QTest::qWaitFor(
        [&] {
            card = screen.cardOf(businessId);
            return card && child<QPushButton>(card, "ResetEverywhere");
        },
        5000);
    QCoreApplication::processEvents(); // widgets added to a shown card show on the next turn
    // On a timeout the caller gets null, which its QVERIFY catches.
    return loaded ? card : nullptr;
}

// The figure beside a count line's label on the card.
QString countShown(const QWidget* card, const QString& label)
{
    // Assumes findChildren lists each figure right after its caption. The loop stops one short of
    // the end so labels[i + 1] is valid. A missing caption, as for a count of 0, gives an empty
    // text.
    const QList<QLabel*> labels = card->findChildren<QLabel*>();
    for (qsizetype i = 0; i + 1 < labels.size(); ++i) {
        if (labels[i]->text() == label)
            return labels[i + 1]->text();
    }
    return {};
}

// The page of the account holder over the two shops, shown.
std::unique_ptr<ResetScreen> ownersScreen()
{
    // Signs in as "Account" with no business selected, the role that sees the cards.
    signInForTest({}, {}, "Account");
    recordShops();
    // Held by unique_ptr so the screen is destroyed even when a QVERIFY returns early.
    auto screen = std::make_unique<ResetScreen>();
    screen->resize(480, 1100);
    screen->show();
    return screen;
}

Overlay* openDialog(const QWidget& screen)
{
    // Returns null unless the topmost overlay over the screen is the confirm dialog, so it checks
    // both that the dialog opened and that it closed.
    Overlay* top = Overlay::topmost(&screen);
    return top && top->objectName() == "ResetConfirmDialog" ? top : nullptr;
}

} // namespace

class TestResetScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    // Each reset dialog shows whole from its first frame, its name field
    // holds the focus, and Enter there presses the confirm button.
    void dialogWholeFromTheFirstFrame_data()
    {
        // Both buttons open the confirm dialog, so each runs the whole check.
        QTest::addColumn<QString>("button");
        QTest::newRow("this device") << "ResetThisDevice";
        QTest::newRow("everywhere") << "ResetEverywhere";
    }
    void dialogWholeFromTheFirstFrame()
    {
        QFETCH(QString, button);
        TestEnv env;
        const std::unique_ptr<ResetScreen> shown = ownersScreen();
        QWidget* card = loadedCard(*shown, "b1");
        QVERIFY(card);
        child<QPushButton>(card, button)->click();
        Overlay* dialog = openDialog(*shown);
        QVERIFY(dialog);
        // Checked straight after the click, before the event loop turns, so the dialog must be
        // whole on its first frame.
        QCOMPARE(testing::dialogLayoutFault(dialog), QString()); // before any event has run
        auto* field = child<QLineEdit>(dialog, "ResetNameField");
        QVERIFY(field->hasFocus());
        QTest::keyClicks(field, "not the name");
        // Enter in the name field presses confirm, and the wrong name brings up the error box.
        QTest::keyClick(field, Qt::Key_Return);
        auto* error = child<FormErrorBox>(dialog, "FormErrorBox");
        QVERIFY(QTest::qWaitFor([&] { return error->isVisible(); }, 3000));
        // The error box is added without breaking the layout.
        QCOMPARE(testing::dialogLayoutFault(dialog), QString());
        QTest::keyClick(field, Qt::Key_Escape);
        // Escape in the field closes the dialog.
        QVERIFY(!openDialog(*shown));
    }

    void onlyTheAccountHolder_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("Admin") << "Admin";
        QTest::newRow("Sales") << "Sales";
        QTest::newRow("signed out") << "";
    }

    void onlyTheAccountHolder()
    {
        QFETCH(QString, role);
        TestEnv env;
        recordShops();
        // An empty role leaves the user signed out.
        if (!role.isEmpty())
            signInForTest("b1", "Kamara Stores", role);
        ResetScreen screen;
        screen.resize(480, 800);
        screen.show();
        QCOMPARE(textOf(&screen, "ResetNotice"), "Only the account holder can reset business data.");
        // No card is shown, even though the business rows exist.
        QVERIFY(!screen.cardOf("b1"));
    }

    // An account holder with no rows in offline_businesses.
    void noBusinesses()
    {
        TestEnv env;
        signInForTest({}, {}, "Account");
        ResetScreen screen;
        screen.show();
        QCOMPARE(textOf(&screen, "ResetNotice"), "No businesses found.");
    }

    void cardsShowTheCountsOfThisDevice()
    {
        TestEnv env;
        const std::unique_ptr<ResetScreen> shown = ownersScreen();
        ResetScreen& screen = *shown;

        QWidget* full = loadedCard(screen, "b1");
        QVERIFY(full);
        QCOMPARE(countShown(full, "Products"), "1");
        QCOMPARE(countShown(full, "Customers"), "2"); // the deleted one counts too
        QCOMPARE(countShown(full, "Purchase Items"), "1");
        QCOMPARE(countShown(full, "Sales"), ""); // no line for a count of 0
        // The total covers all records of Kamara Stores on this device, the deleted customer
        // included.
        QCOMPARE(textOf(full, "ResetTotal"), "8");
        QVERIFY(child<QPushButton>(full, "ResetThisDevice")->isEnabled());

        QWidget* empty = loadedCard(screen, "b2");
        QVERIFY(empty);
        QCOMPARE(textOf(empty, "ResetNoData"), "No data on this device.");
        // With nothing here to clear, only the reset everywhere stays enabled.
        QVERIFY(!child<QPushButton>(empty, "ResetThisDevice")->isEnabled());
        QVERIFY(child<QPushButton>(empty, "ResetEverywhere")->isEnabled());
        // The badge shows K for "Kamara Stores".
        QCOMPARE(textOf(full, "ResetBadge"), "K");
        shoot(screen, "reset_screen.png");
    }

    void resetThisDeviceAfterARefusedName()
    {
        TestEnv env;
        const std::unique_ptr<ResetScreen> shown = ownersScreen();
        ResetScreen& screen = *shown;
        QWidget* card = loadedCard(screen, "b1");
        QVERIFY(card);

        QTest::mouseClick(child<QPushButton>(card, "ResetThisDevice"), Qt::LeftButton);
        Overlay* dialog = openDialog(screen);
        QVERIFY(dialog);
        QCOMPARE(textOf(dialog, "ResetDialogTitle"), "Reset This Device");
        QCOMPARE(textOf(dialog, "ResetDialogMessage"),
                 "Clears 8 records from this device for \"Kamara Stores\". Server data is kept — Pull sync will "
                 "restore everything.");
        QCOMPARE(textOf(dialog, "ResetUnsentWarning"),
                 "1 change made on this device has not reached the server yet and will be lost.");
        auto* field = child<QLineEdit>(dialog, "ResetNameField");
        QVERIFY(field->hasFocus());

        // Lower case is refused, because the name is compared case-sensitively.
        QTest::keyClicks(field, "kamara stores");
        QTest::mouseClick(child<QPushButton>(dialog, "ResetConfirmButton"), Qt::LeftButton);
        auto* error = child<FormErrorBox>(dialog, "FormErrorBox");
        QVERIFY(QTest::qWaitFor([&] { return error->isVisible(); }, 3000));
        QCOMPARE(error->error(), "Business name does not match. Reset cancelled.");
        // The refused name deletes nothing: both customers remain.
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM customers WHERE business_id='b1'"), qint64(2));
        shoot(*screen.window(), "reset_dialog_error.png");

        // Surrounding spaces are accepted, so the typed name is trimmed before it is compared.
        field->setText("  Kamara Stores ");
        QTest::keyClick(field, Qt::Key_Return);
        // While the deletion runs off the UI thread, the dialog says what it does.
        QVERIFY(child<QLabel>(dialog, "ResetBusyNote")->isVisible());
        QCOMPARE(textOf(dialog, "ResetBusyNote"), "Deleting 8 records from this device.");
        QVERIFY(child<QProgressBar>(dialog, "ResetProgress")->isVisible());
        QVERIFY(!child<QPushButton>(dialog, "ResetConfirmButton")->isEnabled());
        // dismiss() is refused while the deletion runs.
        QVERIFY(!dialog->dismiss());
        screen.window()->grab().save(TestEnv::outputDir() + "/reset_dialog_busy.png");
        // The dialog closes by itself once the deletion ends.
        QVERIFY(QTest::qWaitFor([&] { return !openDialog(screen); }, 5000));
        QCOMPARE(testing::lastSnack(&screen), "Device reset complete. Pull sync to restore from server.");
        // The walk-in parties are made again and the counts read anew.
        QVERIFY(QTest::qWaitFor([&] { return textOf(screen.cardOf("b1"), "ResetTotal") == "2"; }, 5000));
        // The card is looked up anew after the reset. Its total of 2 is the one customer and one
        // supplier counted below.
        card = screen.cardOf("b1");
        QCOMPARE(countShown(card, "Customers"), "1");
        QCOMPARE(countShown(card, "Suppliers"), "1");
        // The customer left is the walk-in one of b1.
        QVERIFY(!ShopFixture::row("customers", WalkInService::customerId("b1")).isEmpty());
        // Products are not made again.
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM products WHERE business_id='b1'"), qint64(0));
        shoot(screen, "reset_screen_after.png");
    }
};

QTEST_MAIN(TestResetScreen)
#include "tst_reset_screen.moc"
