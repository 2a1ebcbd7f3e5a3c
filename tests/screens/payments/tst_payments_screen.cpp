/*
 * Drives the payments screen end to end in a real window over the local database. Each test builds
 * a TestEnv, seeds a shop with Shop, then opens a PaymentsScreen inside a TwlApp through Window,
 * clicks rows and buttons, and checks the shown tiles, the overlays and the stored rows. Shop must
 * be built before Window, because the screen reads balances when it opens and Window waits for
 * that first read to finish. settle is called after each action so that lists, sheets and dialogs
 * catch up before the next check. The routes test builds pages straight from appRoutes to check
 * which roles each path lets in.
 */
#include "app/routes.h"
#include "app/twl_app.h"
#include "core/database/local_db.h"
#include "widgets/theme/app_theme.h"
#include "core/repositories/sale_repository.h"
#include "core/services/balances.h"
#include "providers/auth_provider.h"
#include "screens/payments/payment_detail_sheet.h"
#include "screens/payments/payments_screen.h"
#include "support/provider_wait.h"
#include "support/rows.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/amount_field.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/list_page.h"
#include "widgets/overlay.h"
#include "widgets/role_gate.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace twl;
using namespace twl::payments;
using twl::testing::findButton;

namespace {

SqlDb& db()
{
    // The fixtures, the screen and the checks all go through this one LocalDb instance, so they
    // see the same rows.
    return LocalDb::instance().db();
}

void settle()
{
    // Providers are settled first, then the event loop runs five short rounds of at most 5 ms
    // each, so that work queued by those provider updates also runs before the next check.
    testing::settleProviders();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Kamara Stores ("b1"): Ama owes 20, Bintu is settled, Kola is owed 100.
struct Shop {
    // The fixture that writes the seeded rows; the QString members below hold the ids it returned.
    ShopFixture fx;
    QString rice, piece, batch, ama, bintu, kola;

    Shop()
    {
        rice = fx.addProduct("Rice", "piece", 10, "rice");
        piece = fx.baseUnitOf(rice);
        batch = fx.addBatch(rice, 100, 4, "B0000001", "batch-1");
        ama = fx.addCustomer("Ama", "ama");
        bintu = fx.addCustomer("Bintu", "bintu");
        kola = fx.addSupplier("Kola", 0, "kola");
        db().execute("UPDATE customers SET phone='076 123 456' WHERE id=?", {ama});
        // Two pieces at 10 each make a sale of 20 with nothing paid, so Ama owes 20.
        sell(ama, 2, 0);
        // Three pieces make 30, paid in full at the counter, so Bintu has one payment tied to the
        // sale and is settled.
        sell(bintu, 3, 30);
        // A purchase of 100 with 0 paid is written straight to the tables, so Kola is owed 100 and
        // no supplier payment row exists yet.
        db().execute("INSERT INTO purchases (id, business_id, supplier_id, total_amount, amount_paid, purchase_date, "
                     "created_at, updated_at, is_deleted) VALUES ('p1','b1','kola',100,0,'2024-03-01','x','x',0)");
        db().execute("INSERT INTO purchase_items (id, purchase_id, batch_id, product_id, product_unit_id, "
                     "qty_purchased, qty_in_base_units, cost_per_unit, line_total, created_at, updated_at, "
                     "is_deleted) VALUES ('pi1','p1','batch-1','rice','rice-base',10,10,10,100,'x','x',0)");
    }

    void sell(const QString& customer, double pieces, double paid) const
    {
        // Every line is priced at 10 per piece, so the sale total is pieces × 10 and paid is the
        // amount taken at the counter.
        QVERIFY(bool(SaleRepository::instance().createSale("b1", customer, {fx.saleLine(batch, piece, pieces, 10)},
                                                           "Cash", std::nullopt, paid, "u1")));
    }
};

struct Window {
    // Returns only after the opening tab's list has left Loading, so callers can read tiles at
    // once.
    explicit Window(const QString& partyType = QStringLiteral("customer"),
                    const QString& role = QStringLiteral("Admin"))
    {
        // Sign-in comes first so that the app and the screen are built under this role and
        // business.
        signInForTest("b1", "Kamara Stores", role);
        window = std::make_unique<TwlApp>();
        window->resize(900, 820);
        screen = new PaymentsScreen(partyType);
        window->setPage(screen);
        window->show();
        // Clicks and grabs need a window that is actually exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
        waitRead(screen->currentList());
    }

    PartyList* list(PartyKind kind) const { return screen->partyList(kind); }

    // Waits until the tab's parties (read off the UI thread) are shown.
    static void waitRead(PartyList* list)
    {
        // QTRY_VERIFY keeps the event loop running until the read ends in data, Empty or Error,
        // and fails on timeout. settle then lets the tiles lay out.
        QTRY_VERIFY(list->view()->mode() != AsyncView::Mode::Loading);
        settle();
    }

    // The tiles of a list as "name" or "# heading", top to bottom.
    static QStringList shown(PartyList* list)
    {
        // Rows are taken by visible position. For the customers tab of Shop this gives {"#
        // OUTSTANDING — CUSTOMER OWES", "Ama", "# SETTLED", "Bintu"}.
        QStringList out;
        RecordListView* view = list->list();
        for (int i = 0; i < view->count(); ++i) {
            const QModelIndex index = view->visibleIndex(i);
            const QString heading = view->tileText(index, "heading");
            out << (heading.isEmpty() ? view->tileText(index, "name") : "# " + heading);
        }
        return out;
    }

    static void clickRow(RecordListView* view, const QString& id, const QString& part = {})
    {
        // Fails the test when the id is not in the view, or when the named part ("edit", "delete")
        // has no rect on that row.
        const QModelIndex index = view->indexOfId(id);
        QVERIFY2(index.isValid(), qPrintable(id));
        // Scrolling first keeps the rect inside the viewport, so the click lands on the row.
        view->scrollTo(index);
        const QRect at = part.isEmpty() ? view->visualRect(index) : view->partRect(index, part);
        QVERIFY2(!at.isEmpty(), qPrintable(part));
        QPoint point = at.center();
        if (part.isEmpty())
            point = QPoint(at.left() + 60, at.center().y());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
        settle();
    }

    // Sheets, forms and dialogs are all reached through the overlay that sits highest over the
    // window.
    Overlay* top() const { return Overlay::topmost(window.get()); }

    void save(const QString& name) const { QVERIFY(window->grab().save(QDir(TestEnv::outputDir()).filePath(name))); }

    std::unique_ptr<TwlApp> window;
    PaymentsScreen* screen = nullptr;
};

// Returns null unless the top overlay is a Sheet whose content is a PaymentDetail, so
// QVERIFY(detail) also catches a wrong overlay.
PaymentDetail* detailOf(Overlay* overlay)
{
    auto* sheet = qobject_cast<Sheet*>(overlay);
    return sheet ? qobject_cast<PaymentDetail*>(sheet->content()) : nullptr;
}

} // namespace

class PaymentsScreenTest : public QObject {
    Q_OBJECT

private slots:
    // The theme is applied once before every test so that screenshots and part rects use the app's
    // styling.
    void initTestCase() { AppTheme::apply(*qApp); }

    void tabsOpenByPathWithBothSections()
    {
        TestEnv env;
        Shop shop;
        Window w;
        // Window's default party type, "customer", opens on tab 0.
        QCOMPARE(w.screen->tabBar()->currentIndex(), 0);
        QCOMPARE(Window::shown(w.list(PartyKind::customer)),
                 (QStringList{"# OUTSTANDING \u2014 CUSTOMER OWES", "Ama", "# SETTLED", "Bintu"}));
        // The other tab reads its balances on its first visit only.
        QCOMPARE(w.list(PartyKind::supplier)->view()->mode(), AsyncView::Mode::Loading);
        RecordListView* view = w.list(PartyKind::customer)->list();
        // Ama's balance is 2 × 10 − 0 = 20, shown as "Le 20.00".
        QCOMPARE(view->tileText(view->indexOfId(shop.ama), "balance"), QStringLiteral("Le 20.00"));
        QCOMPARE(view->tileText(view->indexOfId(shop.ama), "words"), QStringLiteral("owes you"));
        w.save("payments_customers.png");

        // Filtered by name only, trimmed.
        QTest::keyClicks(w.list(PartyKind::customer)->searchField(), " BIN");
        settle();
        QCOMPARE(Window::shown(w.list(PartyKind::customer)), (QStringList{"# SETTLED", "Bintu"}));
        // The typed "x" is appended, making " BINx", which no name matches, so the view switches
        // to Empty.
        QTest::keyClicks(w.list(PartyKind::customer)->searchField(), "x");
        settle();
        QCOMPARE(w.list(PartyKind::customer)->view()->mode(), AsyncView::Mode::Empty);

        // Visiting tab 1 starts its first read; waitRead waits for it.
        w.screen->tabBar()->setCurrentIndex(1);
        Window::waitRead(w.list(PartyKind::supplier));
        QCOMPARE(w.screen->currentList(), w.list(PartyKind::supplier));
        QCOMPARE(Window::shown(w.list(PartyKind::supplier)), (QStringList{"# OUTSTANDING \u2014 WE OWE", "Kola"}));

        // A window opened on the supplier path starts on tab 1.
        Window suppliers("supplier");
        QCOMPARE(suppliers.screen->tabBar()->currentIndex(), 1);
    }

    void aFailedReadShowsItsText()
    {
        TestEnv env;
        // With supplier_payments dropped, the supplier read fails and the view ends in Error with
        // a message. No shop rows are needed for this.
        db().exec("DROP TABLE supplier_payments");
        Window w("supplier");
        QCOMPARE(w.list(PartyKind::supplier)->view()->mode(), AsyncView::Mode::Error);
        QVERIFY(!w.list(PartyKind::supplier)->view()->errorText().isEmpty());
    }

    void detailRecordsAndRefusesOverTheLimit()
    {
        TestEnv env;
        Shop shop;
        Window w;
        Window::clickRow(w.list(PartyKind::customer)->list(), shop.ama);
        PaymentDetail* detail = detailOf(w.top());
        QVERIFY(detail);
        // Ama owes 20 and has no payments yet.
        QCOMPARE(detail->balanceLabel()->text(), QStringLiteral("Owes you: Le 20.00"));
        QCOMPARE(detail->list()->count(), 0);
        w.save("payment_detail_empty.png");

        findButton(detail, "Add")->click();
        settle();
        Overlay* form = w.top();
        // The payment form is a new overlay above the detail sheet, not the sheet itself.
        QVERIFY(form && form != static_cast<Overlay*>(Sheet::of(detail)));
        auto* amount = form->findChild<AmountField*>("AmountField");
        // selectAll makes the typed digits replace whatever the field already holds.
        amount->selectAll();
        QTest::keyClicks(amount, "25");
        findButton(form, "Record Payment")->click();
        settle();
        // 25 is more than the 20 owed, so the save is refused and the message names 20 as the
        // largest payment allowed.
        QCOMPARE(form->findChild<FormErrorBox*>()->error(),
                 QStringLiteral("Payment of Le 25.00 would make balance negative (current balance: Le 20.00). "
                                "Max payment: Le 20.00"));
        w.save("payment_form_limit.png");
        // One Backspace leaves "2". The error clears on any edit, not only once the amount becomes
        // valid.
        QTest::keyClick(amount, Qt::Key_Backspace); // typing clears the error
        QVERIFY(form->findChild<FormErrorBox*>()->error().isEmpty());

        amount->selectAll();
        QTest::keyClicks(amount, "20");
        findButton(form, "Record Payment")->click();
        settle();
        // A payment of exactly 20 is accepted; the form closes and the balance reaches 0.
        QVERIFY(w.top() != form);
        QCOMPARE(detail->list()->count(), 1);
        QCOMPARE(detail->balanceLabel()->text(), QStringLiteral("Fully settled"));
        w.save("payment_detail.png");
        // The list moved Ama to the settled ones.
        QTRY_COMPARE(Window::shown(w.list(PartyKind::customer)), (QStringList{"# SETTLED", "Ama", "Bintu"}));
    }

    // The question names the payment (a text made at run time); after the
    // answer the dialog goes away with its texts and the app goes on.
    void deletingAPaymentAfterConfirming_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("customers tab") << "customer";
        QTest::newRow("suppliers tab") << "supplier";
    }
    void deletingAPaymentAfterConfirming()
    {
        QFETCH(QString, tab);
        // One data row exercises each tab through the same steps.
        const PartyKind kind = tab == "customer" ? PartyKind::customer : PartyKind::supplier;
        TestEnv env;
        Shop shop;
        if (kind == PartyKind::supplier)
            fixture::addSupplierPayment({.party = shop.kola, .amount = 40, .document = "p1"});
        const QString party = kind == PartyKind::customer ? shop.bintu : shop.kola;
        const QString table = kind == PartyKind::customer ? "customer_payments" : "supplier_payments";
        Window w(tab);
        Window::clickRow(w.list(kind)->list(), party);
        PaymentDetail* detail = detailOf(w.top());
        QVERIFY(detail);
        QCOMPARE(detail->list()->count(), 1);
        const QString payment = detail->list()->rowAt(0).text("id");

        // The first delete question is cancelled, and the payment must still be listed.
        Window::clickRow(detail->list(), payment, "delete");
        auto* dialog = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Delete Payment"));
        dialog->button("Cancel")->click();
        settle();
        QCOMPARE(detail->list()->count(), 1);

        Window::clickRow(detail->list(), payment, "delete");
        // QPointer turns null once the dialog object is destroyed, which is how QTRY_VERIFY below
        // sees that it is gone.
        QPointer<DialogPanel> asked = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(asked);
        asked->button("Delete")->click();
        settle();
        QTRY_VERIFY(!asked); // the dialog and its run-time texts are gone
        QCOMPARE(detail->list()->count(), 0);
        // Deleting is soft: the row stays, with is_deleted set to 1.
        QCOMPARE(db().query("SELECT is_deleted FROM " + table + " WHERE id=?", {payment}).first().integer("is_deleted"),
                 1);
        if (kind == PartyKind::customer) {
            // With her only payment gone, Bintu owes the whole 30 of her sale again and moves to
            // the outstanding section, after Ama.
            QCOMPARE(computeCustomerBalance(shop.bintu), 30.0);
            QTRY_COMPARE(Window::shown(w.list(PartyKind::customer)),
                         (QStringList{"# OUTSTANDING \u2014 CUSTOMER OWES", "Ama", "Bintu"}));
        } else {
            // Kola's purchase was 100, and with the 40 gone nothing is paid against it.
            QCOMPARE(computeSupplierBalance(shop.kola), 100.0);
        }
        QCOMPARE(detailOf(w.top()), detail); // the detail stays open over a working window
    }

    // Bintu's counter payment of 30 edited to 40: the sale takes 30, the
    // form says so and offers the 10 on account.
    void editBeyondItsSaleOffersTheExtraOnAccount()
    {
        TestEnv env;
        Shop shop;
        // A second sale of two pieces, unpaid, adds 20 to what Bintu owes. The first sale of 30
        // stays covered by her counter payment.
        shop.sell(shop.bintu, 2, 0); // 20 owed besides
        Window w;
        Window::clickRow(w.list(PartyKind::customer)->list(), shop.bintu);
        PaymentDetail* detail = detailOf(w.top());
        QVERIFY(detail);
        const QString payment = detail->list()->rowAt(0).text("id");
        Window::clickRow(detail->list(), payment, "edit");
        Overlay* form = w.top();
        auto* amount = form->findChild<AmountField*>("AmountField");
        auto* onAccount = form->findChild<QPushButton*>("OnAccountButton");
        QVERIFY(amount && onAccount);
        // The on-account button stays hidden until a save asks for more than the sale can take.
        QVERIFY(onAccount->isHidden());
        amount->selectAll();
        QTest::keyClicks(amount, "40");
        findButton(form, "Save Changes")->click();
        settle();
        // The sale total is 30, so 40 is refused. The extra is 40 − 30 = 10.
        QCOMPARE(form->findChild<FormErrorBox*>()->error(),
                 QStringLiteral("This payment belongs to a sale that can take at most Le 30.00 of it. Lower the "
                                "amount, or record the extra Le 10.00 as a payment on account."));
        QVERIFY(onAccount->isVisible());
        QCOMPARE(onAccount->text(), QStringLiteral("Record Le 10.00 on account"));
        w.save("payment_form_on_account.png");
        // The refusal writes nothing; the payment is still 30.
        QCOMPARE(db().scalar("SELECT amount FROM customer_payments WHERE id=?", {payment}).toDouble(), 30.0);

        // On account keeps the sale payment at 30 and adds a separate payment of 10 with no
        // sale_id. The balance becomes 30 + 20 − 30 − 10 = 10.
        onAccount->click();
        settle();
        QVERIFY(w.top() != form);
        QCOMPARE(detail->list()->count(), 2);
        QCOMPARE(db().scalar("SELECT amount FROM customer_payments WHERE id=?", {payment}).toDouble(), 30.0);
        QCOMPARE(db().scalar("SELECT amount FROM customer_payments WHERE customer_id='bintu' AND sale_id IS NULL")
                     .toDouble(),
                 10.0);
        QCOMPARE(computeCustomerBalance(shop.bintu), 10.0);
    }

    void salesMayRecordButNotChange()
    {
        TestEnv env;
        Shop shop;
        Window w("customer", "Sales");
        Window::clickRow(w.list(PartyKind::customer)->list(), shop.bintu);
        PaymentDetail* detail = detailOf(w.top());
        QVERIFY(detail);
        const QModelIndex index = detail->list()->visibleIndex(0);
        // For the Sales role the rows draw no edit or delete part, so both rects are empty, while
        // Add is still offered.
        QVERIFY(detail->list()->partRect(index, "edit").isEmpty());
        QVERIFY(detail->list()->partRect(index, "delete").isEmpty());
        QVERIFY(findButton(detail, "Add"));
    }

    void routes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("customer payments, Sales") << "/payments/customer"
                                                  << "Sales" << true;
        // The server takes supplier payments only from the roles that buy.
        QTest::newRow("supplier payments, Sales") << "/payments/supplier"
                                                  << "Sales" << false;
        QTest::newRow("supplier payments, Admin") << "/payments/supplier"
                                                  << "Admin" << true;
        QTest::newRow("stock, Sales") << "/stock/adjust"
                                      << "Sales" << false;
        QTest::newRow("stock, Admin") << "/stock/adjust"
                                      << "Admin" << true;
        QTest::newRow("stock, Account") << "/stock/adjust"
                                        << "Account" << true;
    }
    void routes()
    {
        QFETCH(QString, path);
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        TestEnv env;
        signInForTest("b1", "Kamara Stores", role);
        PageBuilder build;
        // Patterns are compared exactly, and the last route that matches wins.
        for (const Route& route : appRoutes()) {
            if (route.pattern == path)
                build = route.build;
        }
        QVERIFY(build);
        // The page is built with empty arguments. A page that is not a RoleGate counts as allowed.
        std::unique_ptr<QWidget> page(build({}));
        auto* gate = qobject_cast<RoleGate*>(page.get());
        const bool shown = gate ? gate->isAllowed() : true;
        QCOMPARE(shown, allowed);
        if (path.startsWith("/payments/") && allowed) {
            auto* screen = qobject_cast<PaymentsScreen*>(page.get());
            if (!screen)
                screen = page->findChild<PaymentsScreen*>();
            QVERIFY(screen);
            // The path's last segment picks the opening tab: "supplier" opens 1, anything else
            // opens 0.
            QCOMPARE(screen->tabBar()->currentIndex(), path.endsWith("supplier") ? 1 : 0);
            // "Sales" is not offered the Suppliers tab.
            QCOMPARE(screen->tabBar()->isTabVisible(1), role != "Sales");
        }
    }
};

QTEST_MAIN(PaymentsScreenTest)
#include "tst_payments_screen.moc"
