/*
 * Widget tests for the sales history screen, driven through a CounterWindow at different roles
 * against a seeded shop. Each test builds a fresh TestEnv and shop, opens the history with
 * openHistory (which waits for the first read), and then checks what the list, summary, date chips
 * and detail sheet show. The voiding tests also read the sales and audit_log tables through
 * ShopFixture. The data-driven tests pair a role with the texts it should see, so profit and
 * margin figures appear for Admin and Account and are absent for Sales.
 */
#include "core/database/local_db.h"
#include "core/utils/formatters.h"
#include "widgets/theme/app_theme.h"
#include "screens/sales/new_sale_screen.h"
#include "screens/sales/sale_detail_sheet.h"
#include "screens/sales/sales_screen.h"
#include "support/counter_fixture.h"
#include "support/counter_window.h"
#include "support/list_helpers.h"
#include "support/rows.h"
#include "support/sales_views.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace twl;
using twl::testing::CounterWindow;
namespace sales_views = twl::testing::sales_views;

namespace {

// Three sales of the counter shop: a box of rice at 50 to Ama with 20 paid
// (cost 36 from a batch at 3 a piece), 2 bottles of oil to a walk-in paid in
// full, and 3 pieces to Kofi on the next day, unpaid.
struct History {
    CounterShop shop;
    QString boxSale, oilSale, kofiSale;
    // Each sale moves the test clock forward, so the three sales keep a fixed order. The oil sale
    // comes 600 seconds after the box sale, and Kofi's sale comes a full day later. This is why a
    // from-date of the following day matches Kofi alone. The batch named batch-3 holds 60 units so
    // that voidWithAReason can check the stock returns to 60.
    explicit History(TestEnv& env)
    {
        const QString atThree = shop.fx.addBatch(shop.rice, 60, 3, "B0000009", "batch-3");
        boxSale = shop.sell({shop.fx.saleLine(atThree, shop.box, 1, 50)}, shop.ama, 20);
        env.clock().advanceSecs(600);
        oilSale = shop.sell({shop.fx.saleLine(shop.oilBatch, shop.bottle, 2, 12)}, std::nullopt, 24);
        env.clock().advanceSecs(86400);
        kofiSale = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 3, 3)}, shop.kofi, 0);
    }
};

// Fails the calling test if the widget is null, then clicks it and lets pending events run so the
// screen's reaction is visible before the next check.
void click(QWidget* widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton);
    CounterWindow::settle();
}

// Finds a date chip by its "dateChip" property, which the tests expect to be "from", "to" or
// "clear". Returns nullptr when no chip carries that value.
Chip* dateChip(SalesScreen* screen, const QString& which)
{
    for (Chip* chip : screen->findChildren<Chip*>()) {
        if (chip->property("dateChip").toString() == which)
            return chip;
    }
    return nullptr;
}

// Gathers the first tile text of every list row in list order, which is the customer name. The
// history lists newest first, so History gives Kofi, Walk-in, then Ama Mensah.
QStringList customersShown(SalesScreen* screen)
{
    QStringList out;
    for (int i = 0; i < sales_views::list(screen)->count(); ++i)
        out.append(screen->tileTexts(i).first());
    return out;
}

// Opens the history and waits until its first rows and summary are read.
SalesScreen* openHistory(CounterWindow& w)
{
    w.push("/sales");
    SalesScreen* screen = w.page<SalesScreen>();
    // Returns nullptr if the page is missing or still reading after 10 seconds, so callers must
    // QVERIFY the result before using it.
    if (!screen || !QTest::qWaitFor([screen] { return !screen->isReading(); }, 10000))
        return nullptr;
    CounterWindow::settle();
    return screen;
}

// Joins only the summary labels visible to the summary widget. Hidden figures therefore drop out,
// which is why the Sales role's summary stops after the sale count.
QString summaryText(SalesScreen* screen)
{
    QStringList out;
    for (QLabel* label : sales_views::summary(screen)->findChildren<QLabel*>()) {
        if (label->isVisibleTo(sales_views::summary(screen)))
            out.append(label->text());
    }
    return out.join(" | ");
}

} // namespace

class TestSalesScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applies the app theme once for the whole run so that sizes in the screenshots and layout
    // checks match the real app.
    void initTestCase() { AppTheme::apply(*qApp); }

    // Totals follow from History: revenue 50 + 24 + 9 = 83 across 3 sales. Gross profit 23 over 83
    // gives 27.7%. The box tile shows profit 50 − 36 = 14, a margin of 28.0%, and owes 50 − 20 =
    // 30. The Sales role sees the same tile without the profit and margin fields.
    void historyByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("boxTile");
        QTest::newRow("Admin") << "Admin"
                               << "Le 83.00 | 3 Sales | Le 23.00 | Gross Profit | 27.7% | Margin"
                               << QStringList{"Ama Mensah", "05 Mar 2024, 14:07", "Le 50.00", "Owed: Le 30.00",
                                              "Le 50.00",   "Le 14.00",           "28.0%"};
        QTest::newRow("Account") << "Account"
                                 << "Le 83.00 | 3 Sales | Le 23.00 | Gross Profit | 27.7% | Margin"
                                 << QStringList{"Ama Mensah", "05 Mar 2024, 14:07", "Le 50.00", "Owed: Le 30.00",
                                                "Le 50.00",   "Le 14.00",           "28.0%"};
        QTest::newRow("Sales") << "Sales"
                               << "Le 83.00 | 3 Sales"
                               << QStringList{"Ama Mensah", "05 Mar 2024, 14:07", "Le 50.00", "Owed: Le 30.00",
                                              "Le 50.00"};
    }

    void historyByRole()
    {
        QFETCH(QString, role);
        QFETCH(QString, summary);
        QFETCH(QStringList, boxTile);
        TestEnv env;
        History history(env);
        CounterWindow w(role);
        SalesScreen* screen = openHistory(w);
        QVERIFY(screen);
        QTRY_COMPARE(customersShown(screen), (QStringList{"Kofi", "Walk-in", "Ama Mensah"}));
        QCOMPARE(summaryText(screen), summary);
        QCOMPARE(screen->tileTexts(2), boxTile);
        // Row 1 is the walk-in oil sale. It was paid 24 against 2 × 12, so its tile shows "Paid"
        // where an owed amount would otherwise be.
        QCOMPARE(screen->tileTexts(1).at(3), QString("Paid"));
        if (role == "Admin")
            w.screenshot("sales_history");
    }

    void searchAndDates()
    {
        TestEnv env;
        History history(env);
        CounterWindow w("Sales");
        SalesScreen* screen = openHistory(w);
        // No filter is set yet, so the clear chip starts hidden.
        QVERIFY(!dateChip(screen, "clear")->isVisibleTo(screen));

        // Typing in upper case still finds "Walk-in", so the search ignores case. The summary is
        // recomputed for the filtered set, giving 24 from one sale.
        QTest::keyClicks(screen->findChild<SearchField*>("salesSearch"), "WALK");
        QTRY_COMPARE(customersShown(screen), (QStringList{"Walk-in"}));
        QTRY_COMPARE(summaryText(screen), QString("Le 24.00 | 1 Sales"));
        screen->findChild<SearchField*>("salesSearch")->clear();
        QTRY_COMPARE(sales_views::list(screen)->count(), 3);

        // With only a from-date set, the to chip keeps its "To" placeholder while the from chip
        // shows the date highlighted. The clear chip appears once any date is set.
        screen->setFilter({.search = {}, .from = QDate(2024, 3, 6), .to = std::nullopt});
        QTRY_COMPARE(customersShown(screen), (QStringList{"Kofi"}));
        QCOMPARE(dateChip(screen, "from")->text(), QString("06 Mar 2024"));
        QVERIFY(dateChip(screen, "from")->isHighlighted());
        QCOMPARE(dateChip(screen, "to")->text(), QString("To"));
        QVERIFY(dateChip(screen, "clear")->isVisibleTo(screen));

        // A from-date later than the to-date matches nothing. This shows the filter-empty text,
        // not the no-sales text, and the make-first-sale button stays hidden because sales do
        // exist.
        screen->setFilter({.search = {}, .from = QDate(2024, 3, 7), .to = QDate(2024, 3, 6)});
        QTRY_COMPARE(sales_views::listView(screen)->mode(), AsyncView::Mode::Empty);
        QCOMPARE(screen->findChild<QLabel*>("salesEmptyText")->text(), QString("No sales match your filter"));
        QVERIFY(!screen->findChild<QPushButton*>("makeFirstSale")->isVisibleTo(screen));

        // Clearing resets both dates in the screen's filter, relists all three sales, and restores
        // the from chip's placeholder.
        click(dateChip(screen, "clear"));
        QVERIFY(!screen->filter().hasDates());
        QTRY_COMPARE(sales_views::list(screen)->count(), 3);
        QCOMPARE(dateChip(screen, "from")->text(), QString("From"));
    }

    // A sale older than the first window: the list reaches it as it scrolls,
    // and the date range and the customer's name find it at once; it opens
    // and is voided from there.
    void olderSaleFoundOpenedAndVoided()
    {
        TestEnv env;
        CounterShop shop;
        // The old sale is 4 pieces at 3, giving revenue 12. The added sales are dated two days
        // later, so they sort ahead of it and push it past the first window of kSalesListLimit
        // rows.
        const QString old = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 4, 3)}, shop.kofi, 0);
        const QDate oldDay = env.clock().now().date();
        QDateTime at = env.clock().now().addDays(2);
        for (int i = 0; i < sales::kSalesListLimit + 5; ++i) {
            fixture::addSale({.customer = shop.ama, .total = 10, .paid = 10, .date = toTimestamp(at)});
            at = at.addSecs(600);
        }
        CounterWindow w("Admin");
        SalesScreen* screen = openHistory(w);
        QCOMPARE(sales_views::list(screen)->count(), sales::kSalesListLimit);
        QVERIFY(!customersShown(screen).contains("Kofi"));
        // The count covers kSalesListLimit + 5 added sales plus the old one. Revenue 12 and profit
        // 4 (a margin of 33.3%) match the old sale alone, so the added sales raise the count but
        // add nothing to these figures.
        QCOMPARE(summaryText(screen), QString("Le 12.00 | 206 Sales | Le 4.00 | Gross Profit | 33.3% | Margin"));

        // Scrolling to the end reads the next window.
        sales_views::list(screen)->scrollToBottom();
        // Reaching the bottom reads the remaining six rows, and the oldest sale, Kofi's, ends the
        // list.
        QTRY_COMPARE(sales_views::list(screen)->count(), sales::kSalesListLimit + 6);
        QCOMPARE(customersShown(screen).last(), QString("Kofi"));

        screen->setFilter({.search = {}, .from = oldDay, .to = oldDay});
        // A range of the old sale's own day matches it directly, with no scrolling needed.
        QTRY_COMPARE(customersShown(screen), QStringList{"Kofi"});
        screen->setFilter({.search = "kofi", .from = std::nullopt, .to = std::nullopt});
        QTRY_COMPARE(customersShown(screen), QStringList{"Kofi"});
        QTRY_COMPARE(summaryText(screen), QString("Le 12.00 | 1 Sales | Le 4.00 | Gross Profit | 33.3% | Margin"));

        QVERIFY(testing::clickTile(sales_views::list(screen), sales_views::list(screen)->visibleIndex(0)));
        auto* detail = w.topContent<SaleDetailSheet>();
        QVERIFY(detail);
        QCOMPARE(detail->findChild<QLabel*>("saleDetailCustomer")->text(), QString("Customer: Kofi"));
        click(sales_views::voidButton(detail));
        QTest::keyClicks(w.top()->findChild<QLineEdit*>("voidReason"), "Entered twice");
        click(qobject_cast<DialogPanel*>(w.top())->button("Void Sale"));
        // The name filter matched only the voided sale, so the list becomes empty once the void is
        // committed.
        QTRY_COMPARE(sales_views::listView(screen)->mode(), AsyncView::Mode::Empty);
        // Voiding marks the sale row as deleted rather than removing it, and writes exactly one
        // audit entry keyed to the sale id.
        QCOMPARE(ShopFixture::row("sales", old).integer("is_deleted"), 1);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM audit_log WHERE action='Sale voided' AND entity_id=?", {old}),
                 qint64(1));
    }

    void firstSale()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w("Sales");
        SalesScreen* screen = openHistory(w);
        // An empty shop with no filter shows the no-sales text and offers the button that routes
        // to the new-sale page.
        QTRY_COMPARE(sales_views::listView(screen)->mode(), AsyncView::Mode::Empty);
        QCOMPARE(screen->findChild<QLabel*>("salesEmptyText")->text(), QString("No sales yet"));
        click(screen->findChild<QPushButton*>("makeFirstSale"));
        QCOMPARE(w.router().location(), QString("/sales/new"));
        QVERIFY(w.page<NewSaleScreen>());

        // A sale made meanwhile is listed on the way back.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)}, std::nullopt, 3);
        w.router().back();
        QTRY_COMPARE(sales_views::list(screen)->count(), 1);
    }

    // The detail opens as tall as it needs: its totals down to the balance
    // show without scrolling, at common window sizes.
    void detailShowsItsTotalsWhole_data() { testing::windowSizeRows(); }

    void detailShowsItsTotalsWhole()
    {
        QFETCH(QSize, size);
        TestEnv env;
        History history(env);
        CounterWindow w("Admin");
        w.window().resize(size);
        SalesScreen* screen = openHistory(w);
        QVERIFY(testing::clickTile(sales_views::list(screen), sales_views::list(screen)->visibleIndex(2)));
        auto* detail = w.topContent<SaleDetailSheet>();
        QVERIFY(detail);
        Sheet* sheet = Sheet::of(detail);
        CounterWindow::settle();
        w.screenshot("sale_detail_" + testing::sizeTag(size));
        // A scroll bar maximum of 0 means the sheet's scroll area has nothing to scroll at this
        // window size.
        QCOMPARE(sheet->scrollArea()->verticalScrollBar()->maximum(), 0);
        QLabel* balance = nullptr;
        for (auto* label : detail->findChildren<QLabel*>()) {
            if (label->text() == "Balance Due")
                balance = label;
        }
        QVERIFY(balance && balance->isVisible());
        // The balance label's rectangle, mapped into the sheet panel's coordinates, must lie
        // wholly inside the panel to count as shown whole.
        const QRect inPanel(balance->mapTo(sheet->panel(), QPoint(0, 0)), balance->size());
        QVERIFY(sheet->panel()->rect().contains(inPanel));
        // No dimmed gap above a short detail: the panel is the detail's height.
        QVERIFY(sheet->panel()->height() < int(size.height() * 0.65));
    }

    // A sale whose lines cannot be read shows why, not a sale of nothing.
    void detailSaysWhenItsItemsCannotBeRead()
    {
        TestEnv env;
        History history(env);
        CounterWindow w("Admin");
        SalesScreen* screen = openHistory(w);
        QTRY_VERIFY(sales_views::list(screen)->count() > 0);
        // The list has already been read, so only the detail's later read of the sale's lines
        // meets the missing table and must report the failure.
        LocalDb::instance().db().exec("DROP TABLE sale_items");
        QVERIFY(testing::clickTile(sales_views::list(screen), sales_views::list(screen)->visibleIndex(0)));
        auto* detail = w.topContent<SaleDetailSheet>();
        QVERIFY(detail);
        auto* error = detail->findChild<FormErrorBox*>("itemsError");
        QVERIFY(error && error->isVisibleTo(detail));
        QVERIFY2(error->error().startsWith("This sale's items could not be read: "), qPrintable(error->error()));
    }

    void detailByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("totals");
        QTest::addColumn<bool>("actions");
        // Admin sees cost, profit and margin: 50 − 36 = 14, and 14 / 50 = 28.0%. The Sales role
        // sees only revenue and payment rows, and has no edit or void actions.
        QTest::newRow("Admin") << "Admin"
                               << QStringList{"Revenue Le 50.00",    "Cost of Goods Le 36.00", "Gross Profit Le 14.00",
                                              "Margin 28.0%",        "Total Le 50.00",         "Paid Le 20.00",
                                              "Balance Due Le 30.00"}
                               << true;
        QTest::newRow("Sales") << "Sales"
                               << QStringList{"Revenue Le 50.00", "Total Le 50.00", "Paid Le 20.00",
                                              "Balance Due Le 30.00"}
                               << false;
    }

    void detailByRole()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, totals);
        QFETCH(bool, actions);
        TestEnv env;
        History history(env);
        CounterWindow w(role);
        SalesScreen* screen = openHistory(w);
        // Visible index 2 is the oldest row, the box sale to Ama.
        QVERIFY(testing::clickTile(sales_views::list(screen), sales_views::list(screen)->visibleIndex(2)));
        auto* detail = w.topContent<SaleDetailSheet>();
        QVERIFY(detail);
        QCOMPARE(Sheet::of(detail)->heightLimits().initial, 0.65);
        QCOMPARE(Sheet::of(detail)->heightLimits().max, 0.95);
        QCOMPARE(sales_views::lineCount(detail), 1);
        QCOMPARE(detail->findChild<QLabel*>("saleDetailCustomer")->text(), QString("Customer: Ama Mensah"));
        QCOMPARE(detail->findChild<QLabel*>("saleDetailDate")->text(), QString("05 Mar 2024"));
        QCOMPARE(detail->findChild<QLabel*>("saleItemQuantity")->text(), QString("1.0 box  @  Le 50.00"));
        QStringList shown;
        for (const auto& [label, value] : sales_views::totals(detail))
            shown.append(label + " " + value);
        QCOMPARE(shown, totals);
        // Both action buttons are present only when the role may act, and the badges follow the
        // same split.
        QCOMPARE(sales_views::editButton(detail) != nullptr, actions);
        QCOMPARE(sales_views::voidButton(detail) != nullptr, actions);
        QStringList badges;
        for (Pill* pill : detail->findChildren<Pill*>())
            badges.append(pill->text());
        const QStringList expectedBadges =
            actions ? QStringList{"Revenue: Le 50.00", "Profit: Le 14.00"} : QStringList{"Revenue: Le 50.00"};
        QCOMPARE(badges, expectedBadges);
        if (actions)
            w.screenshot("sale_detail");

        // A sale paid in full has no "Balance Due".
        w.top()->done();
        CounterWindow::settle();
        QVERIFY(testing::clickTile(sales_views::list(screen), sales_views::list(screen)->visibleIndex(1)));
        const auto rows = sales_views::totals(w.topContent<SaleDetailSheet>());
        QCOMPARE(rows.last().first, QString("Paid"));
    }

    void voidWithAReason()
    {
        TestEnv env;
        History history(env);
        CounterWindow w("Admin");
        SalesScreen* screen = openHistory(w);
        QVERIFY(testing::clickTile(sales_views::list(screen), sales_views::list(screen)->visibleIndex(2)));
        auto* detail = w.topContent<SaleDetailSheet>();
        click(sales_views::voidButton(detail));
        auto* dialog = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QString("Void Sale"));
        QPushButton* confirm = dialog->button("Void Sale");
        auto* reason = dialog->findChild<QLineEdit*>("voidReason");
        // Confirm stays disabled until the reason has non-blank text, so spaces alone do not
        // enable it. The surrounding spaces are trimmed before the reason is stored in the audit
        // detail.
        QVERIFY(!confirm->isEnabled());
        QTest::keyClicks(reason, "   ");
        QVERIFY(!confirm->isEnabled());
        QTest::keyClicks(reason, "Wrong item ");
        QVERIFY(confirm->isEnabled());
        click(confirm);

        QTRY_VERIFY(!w.top());
        QTRY_COMPARE(customersShown(screen), (QStringList{"Kofi", "Walk-in"}));
        QCOMPARE(ShopFixture::row("sales", history.boxSale).integer("is_deleted"), 1);
        // Voiding returns the box sale's quantity to batch-3, bringing it back to its full 60.
        QCOMPARE(ShopFixture::batchStock("batch-3"), 60.0);
        const Rows audit =
            ShopFixture::rows("SELECT action, entity_name, detail FROM audit_log WHERE action='Sale voided'");
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit[0].text("action"), QString("Sale voided"));
        QCOMPARE(audit[0].text("entity_name"), QString("Ama Mensah"));
        QCOMPARE(audit[0].text("detail"), QString("Reason: Wrong item"));
    }

    void voidCancelledOrRefused()
    {
        TestEnv env;
        History history(env);
        CounterWindow w("Account");
        SalesScreen* screen = openHistory(w);
        QVERIFY(testing::clickTile(sales_views::list(screen), sales_views::list(screen)->visibleIndex(0)));
        auto* detail = w.topContent<SaleDetailSheet>();

        // While the void dialog is open, the sheet's void button is disabled. Cancelling closes
        // only the dialog, keeps the same sheet on top, and enables the button again.
        click(sales_views::voidButton(detail));
        QVERIFY(!sales_views::voidButton(detail)->isEnabled());
        click(qobject_cast<DialogPanel*>(w.top())->button("Cancel"));
        QCOMPARE(w.topContent<SaleDetailSheet>(), detail);
        QVERIFY(sales_views::voidButton(detail)->isEnabled());

        // Voided elsewhere since the sheet opened.
        QVERIFY(bool(SaleRepository::instance().voidSale(history.kofiSale)));
        click(sales_views::voidButton(detail));
        QTest::keyClicks(w.top()->findChild<QLineEdit*>("voidReason"), "Duplicate");
        click(qobject_cast<DialogPanel*>(w.top())->button("Void Sale"));
        // The refused void shows a snack message, leaves the sheet open, and writes no audit entry
        // for the typed reason.
        QCOMPARE(w.snackText(), QString("Sale not found."));
        QCOMPARE(w.topContent<SaleDetailSheet>(), detail);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM audit_log WHERE action='Sale voided' AND detail LIKE ?",
                                    {"%Duplicate%"}),
                 0);
    }

    void editFromTheDetail()
    {
        TestEnv env;
        History history(env);
        CounterWindow w("Admin");
        SalesScreen* screen = openHistory(w);
        QVERIFY(testing::clickTile(sales_views::list(screen), sales_views::list(screen)->visibleIndex(2)));
        click(sales_views::editButton(w.topContent<SaleDetailSheet>()));
        // Edit routes to the edit path carrying the sale id and closes the sheet first. Going back
        // returns to the history with all three sales still listed.
        QTRY_COMPARE(w.router().location(), "/sales/edit/" + history.boxSale);
        QVERIFY(!w.top());
        NewSaleScreen* edit = w.page<NewSaleScreen>();
        QVERIFY(edit);
        click(twl::testing::findButton(edit, "Back"));
        QTRY_COMPARE(w.router().location(), QString("/sales"));
        QCOMPARE(sales_views::list(screen)->count(), 3);
    }
};

QTEST_MAIN(TestSalesScreen)
#include "tst_sales_screen.moc"
