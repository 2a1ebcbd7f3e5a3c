/*
 * Tests the drawer that slides in from the left edge of a main window. The panel opens at its
 * default width and the full height of the window, and an animation brings it to the left edge. It
 * closes on Esc or on a click beside it, and stays open on a click inside it; each data row gives
 * one of these ways and the expected result.
 */
#include "widgets/theme/app_theme.h"
#include "widgets/drawer_panel.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace twl;

class TestDrawerPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void slidesInAndClosesBesideOrOnEsc_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Esc") << "esc" << true;
        QTest::newRow("click beside") << "outside" << true;
        QTest::newRow("click inside") << "inside" << false;
    }

    void slidesInAndClosesBesideOrOnEsc()
    {
        QFETCH(QString, how);
        QFETCH(bool, closes);
        QMainWindow window;
        window.resize(1000, 700);
        window.show();
        auto* menu = new QWidget;
        auto* layout = new QVBoxLayout(menu);
        layout->addWidget(new QLabel("Sales"));
        layout->addWidget(new QPushButton("Sign Out"));
        // QPointer clears itself if the drawer is destroyed, so the checks below never use a
        // dangling raw pointer.
        QPointer<DrawerPanel> drawer = DrawerPanel::open(&window, menu);
        QCOMPARE(drawer->panel()->width(), DrawerPanel::kDefaultWidth);
        QCOMPARE(drawer->panel()->height(), 700);
        // The slide-in is animated, so the position is polled until the panel reaches the window's
        // left edge.
        QTRY_COMPARE(drawer->panel()->pos(), QPoint(0, 0));

        // The test expects (600, 300) of the 1000 px window to lie right of the panel, and (100,
        // 600) to lie inside it.
        if (how == "esc")
            QTest::keyClick(drawer, Qt::Key_Escape);
        else if (how == "outside")
            QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(600, 300));
        else
            QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(100, 600));
        QCOMPARE(drawer->isClosed(), closes);
        // A drawer left open is closed here so it does not stay over the window after the test.
        if (!closes)
            drawer->done();
    }
};

QTEST_MAIN(TestDrawerPanel)
#include "tst_drawer_panel.moc"
