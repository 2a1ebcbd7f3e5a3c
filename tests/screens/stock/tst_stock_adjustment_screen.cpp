/*
 * Drives the stock adjustment screen end to end inside a real app window, using only user actions.
 * Each test seeds a fresh shop through the fixtures and opens a Window, which signs in and shows
 * the screen. It then clicks, types and scrolls with QTest, and checks list tiles, the adjustment
 * sheet, stored stock and the snack bar. After every interaction, settle() must run before any
 * state is read, because providers and the list update asynchronously. TestEnv is declared first
 * in each test, so it is destroyed after the fixture and the window.
 */
#include "app/twl_app.h"
#include "core/database/local_db.h"
#include "widgets/theme/app_theme.h"
#include "screens/stock/stock_adjustment_logic.h"
#include "screens/stock/stock_adjustment_screen.h"
#include "support/provider_wait.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/amount_field.h"
#include "widgets/snack_bar.h"
#include "widgets/async_view.h"
#include "widgets/form.h"
#include "widgets/overlay.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace twl;
using twl::testing::findButton;

namespace {

// Flushes pending provider work, then pumps the event loop five times for at most 5 ms each.
// Events queued while the first batch is handled, such as relayouts and repaints, get their own
// pass before a test reads the widgets.
void settle()
{
    testing::settleProviders();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Holds the app window for one test. The constructor signs in as "b1" before TwlApp is built, so
// the screen's first load already sees a session.
struct Window {
    Window()
    {
        signInForTest("b1");
        window = std::make_unique<TwlApp>();
        window->resize(900, 820);
        screen = new StockAdjustmentScreen;
        window->setPage(screen);
        window->show();
        // QVERIFY in a constructor returns early on failure and records it, which also skips the
        // settle below.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    // Maps each row through visibleIndex, so the names come out in displayed order, after sorting
    // and search filtering, rather than in storage order.
    QStringList products() const
    {
        QStringList out;
        for (int i = 0; i < screen->list()->count(); ++i)
            out << screen->list()->tileText(screen->list()->visibleIndex(i), "product");
        return out;
    }

    // Opens the adjust sheet for one batch the way a user would, by clicking the row's "adjust"
    // part. Returns nullptr when the id is not in the list, or when the topmost overlay after the
    // click is not a Sheet.
    Sheet* adjust(const QString& batchId) const
    {
        RecordListView* view = screen->list();
        const QModelIndex index = view->indexOfId(batchId);
        if (!index.isValid())
            return nullptr;
        // partRect is read after scrolling so the rectangle lies inside the viewport; an
        // off-screen row would put the click outside it.
        view->scrollTo(index);
        const QRect chip = view->partRect(index, "adjust");
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, chip.center());
        settle();
        return qobject_cast<Sheet*>(Overlay::topmost(window.get()));
    }

    // Writes a screenshot into the test output directory and fails the test if the file cannot be
    // written.
    void save(const QString& name) const { QVERIFY(window->grab().save(QDir(TestEnv::outputDir()).filePath(name))); }

    std::unique_ptr<TwlApp> window;
    StockAdjustmentScreen* screen = nullptr;
};

// Replaces a line edit's text through key events: select all and Backspace clear it, then the new
// text is typed key by key, so the field reacts as it would to a user. A missing objectName fails
// the test with that name as the message.
void type(QWidget* root, const QString& objectName, const QString& text)
{
    auto* field = root->findChild<QLineEdit*>(objectName);
    QVERIFY2(field, qPrintable(objectName));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

class StockAdjustmentScreenTest : public QObject {
    Q_OBJECT

private slots:
    // Applies the theme once to the whole application, before any test builds a window.
    void initTestCase() { AppTheme::apply(*qApp); }

    // Beans has two batches, and the one with 0 in stock ("k0") is not listed, so only two
    // products show, sorted by name. A fractional stock of 2.5 is shown with two decimals.
    void listsBatchesWithStockAndSearchesThem()
    {
        TestEnv env;
        ShopFixture shop;
        const QString rice = shop.addProduct("Rice", "kg");
        const QString beans = shop.addProduct("Black beans", "kg");
        shop.addBatch(rice, 12, 1, "B0000001", "r1");
        shop.addBatch(beans, 2.5, 1, "B0000002", "k1");
        shop.addBatch(beans, 0, 1, "B0000003", "k0");
        Window w;
        QCOMPARE(w.products(), (QStringList{"Black beans", "Rice"}));
        QCOMPARE(w.screen->list()->tileText(w.screen->list()->indexOfId("k1"), "stock"),
                 QStringLiteral("2.50 kg in stock"));
        w.save("stock_adjust_list.png");

        // Search matches the batch number regardless of case: "b0000001" keeps only Rice's batch.
        // Adding "9" gives "b00000019", which matches nothing, and the view switches to Empty.
        QTest::keyClicks(w.screen->searchField(), "b0000001");
        settle();
        QCOMPARE(w.products(), QStringList{"Rice"});
        QTest::keyClicks(w.screen->searchField(), "9");
        settle();
        QCOMPARE(w.screen->asyncView()->mode(), AsyncView::Mode::Empty);
    }

    void theSheetRefusesThenWritesOff()
    {
        TestEnv env;
        ShopFixture shop;
        shop.addBatch(shop.addProduct("Rice", "piece"), 12, 1, "B0000001", "r1");
        Window w;
        Sheet* sheet = w.adjust("r1");
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLabel*>("AdjustTitle")->text(), QStringLiteral("Adjust Stock \u2014 Rice"));
        // Saving with no quantity typed gives the quantity error before anything else is checked.
        findButton(sheet, "Write Off Stock")->click();
        settle();
        QCOMPARE(sheet->findChild<FormErrorBox*>()->error(), QStringLiteral("Enter a quantity greater than 0"));

        // 13 exceeds the 12 in stock, and the refusal names the current stock with one decimal.
        type(sheet, "QuantityField", "13");
        type(sheet, "ReasonField", "Lost");
        findButton(sheet, "Write Off Stock")->click();
        settle();
        QCOMPARE(sheet->findChild<FormErrorBox*>()->error(),
                 QStringLiteral("Cannot write off more than current stock (12.0)"));
        w.save("adjust_sheet_error.png");

        // Switching the type keeps the error and what was typed.
        sheet->findChild<QAbstractButton*>("CorrectCountType")->click();
        settle();
        QVERIFY(findButton(sheet, "Update Stock Count"));
        QCOMPARE(sheet->findChild<FormErrorBox*>()->error(),
                 QStringLiteral("Cannot write off more than current stock (12.0)"));
        sheet->findChild<QAbstractButton*>("WriteOffType")->click();
        type(sheet, "QuantityField", "3");
        // The sheet may be deleted once it closes, so a guarded pointer is kept, and the check
        // below accepts either a deleted or a closed sheet.
        QPointer<Sheet> open(sheet);
        // From the keyboard: Return in the quantity goes on to the reason,
        // Return there saves.
        auto* reason = sheet->findChild<QLineEdit*>("ReasonField");
        QTest::keyClick(sheet->findChild<QLineEdit*>("QuantityField"), Qt::Key_Return);
        QCOMPARE(sheet->window()->focusWidget(), reason);
        // The first Return only moved focus, so stock is still 12 and nothing was saved yet.
        QCOMPARE(ShopFixture::batchStock("r1"), 12.0);
        QTest::keyClick(reason, Qt::Key_Return);
        settle();
        QVERIFY(!open || open->isClosed());
        QCOMPARE(ShopFixture::batchStock("r1"), 9.0);
        // Saved, and said so.
        QCOMPARE(SnackBar::currentText(w.window.get()), QStringLiteral("Stock adjusted: 12 \u2192 9 piece"));
        QCOMPARE(testing::snackKind(w.window.get()), int(SnackBar::Kind::Success));
        // Whole quantities show without decimals ("9 piece"), unlike the fractional "2.50 kg"
        // above.
        QCOMPARE(w.screen->list()->tileText(w.screen->list()->indexOfId("r1"), "stock"),
                 QStringLiteral("9 piece in stock"));
    }

    // Fills one product with 450 batches of 5, each with a seven-digit zero-padded number; for
    // example i = 42 gives batch "B0000042" with id "b42". The list must start with one window of
    // rows and load the rest as it is scrolled.
    void readsAWindowAtATime()
    {
        TestEnv env;
        ShopFixture shop;
        const QString rice = shop.addProduct("Rice", "kg");
        // All 450 inserts run inside one transaction.
        LocalDb::instance().db().exec("BEGIN");
        for (int i = 0; i < 450; ++i)
            shop.addBatch(rice, 5, 1, QStringLiteral("B%1").arg(i, 7, 10, QLatin1Char('0')),
                          QStringLiteral("b%1").arg(i));
        LocalDb::instance().db().exec("COMMIT");
        Window w;
        // The first load reads exactly one window of rows and reports that more remain.
        QCOMPARE(w.screen->list()->count(), stock::kBatchWindow);
        QVERIFY(w.screen->hasMore());
        // Each jump to the bottom loads the next window. The ten-round cap stops the loop even if
        // hasMore never turns false.
        for (int i = 0; i < 10 && w.screen->hasMore(); ++i) {
            QScrollBar* bar = w.screen->list()->verticalScrollBar();
            bar->setValue(bar->maximum());
            settle();
        }
        QCOMPARE(w.screen->list()->count(), 450);
        QVERIFY(!w.screen->hasMore());
        // A change elsewhere reads again as many rows as are shown.
        ShopFixture::setBatchStock("b0", 0);
        LocalDb::instance().rawUpdate("UPDATE batches SET updated_at=updated_at WHERE id='b1'");
        settle();
        QCOMPARE(w.screen->list()->count(), 449);
    }
};

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(StockAdjustmentScreenTest)
#include "tst_stock_adjustment_screen.moc"
