/*
 * Checks that snack bars queue and show one at a time, in the order they were asked for, and where
 * and in what colour they sit in the window. The last check is that a bar shown before a Sheet
 * stays above it. AppTheme is applied once for the whole test case because the pixel checks
 * compare against theme colours.
 */
#include "widgets/theme/app_theme.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

using namespace twl;

class TestSnackBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void showsOneAtATimeInOrder()
    {
        QMainWindow window;
        window.resize(900, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* page = new QLabel("page");
        window.setCentralWidget(page);

        // The short last argument lets the first bar give way within QTRY_COMPARE's wait. The
        // second call only queues behind it.
        SnackBar::show(page, "Customer saved", SnackBar::Kind::Success, 80);
        SnackBar::show(page, "Failed to save: disk full", SnackBar::Kind::Error, 80);
        QCOMPARE(SnackBar::currentText(&window), QString("Customer saved"));
        QCOMPARE(SnackBar::queuedCount(&window), 1);

        auto* bar = window.findChild<QWidget*>("SnackBar");
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->property("snackKind").toInt(), int(SnackBar::Kind::Success));
        // QRect::bottom() is top + height - 1. With a 600-pixel window, the bar's last row is 583,
        // which leaves rows 584 to 599, a 16-pixel gap, below it.
        QCOMPARE(bar->geometry().bottom(), window.height() - 17);
        QCOMPARE(bar->geometry().center().x(), window.rect().center().x());
        // Samples a pixel 4 pixels in from the left edge at mid-height, where the colour of the
        // Success kind is expected.
        QVERIFY(bar->grab().toImage().pixelColor(4, bar->height() / 2) == QColor("#2EA84E"));

        QTRY_COMPARE(SnackBar::currentText(&window), QString("Failed to save: disk full"));
        QCOMPARE(SnackBar::queuedCount(&window), 0);
        // Looked up again, as the queued message may be shown on a new widget.
        bar = window.findChild<QWidget*>("SnackBar");
        QVERIFY(bar->grab().toImage().pixelColor(4, bar->height() / 2) == AppTheme::error);

        // Once the queue is drained, no text is current.
        QTRY_VERIFY(SnackBar::currentText(&window).isEmpty());
    }

    void staysAboveASheetOpenedAfterIt()
    {
        QMainWindow window;
        window.resize(900, 600);
        window.show();
        // The long last argument keeps the bar up for the whole test.
        SnackBar::show(&window, "Saved", SnackBar::Kind::Info, 5000);
        Sheet* sheet = Sheet::open(&window, new QLabel("form"));
        auto* bar = window.findChild<QWidget*>("SnackBar");
        // Among siblings, a later place in children() paints above an earlier one, so the bar must
        // come after the sheet.
        QVERIFY(window.children().indexOf(bar) > window.children().indexOf(sheet));
        sheet->done();
    }
};

QTEST_MAIN(TestSnackBar)
#include "tst_snack_bar.moc"
