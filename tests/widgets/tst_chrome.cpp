// The title bar, chips and pills, and the role gate.
#include "core/theme/app_theme.h"
#include "support/ui_helpers.h"
#include "widgets/icons.h"
#include "widgets/pill.h"
#include "widgets/role_gate.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace twl;

class TestChrome : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void titleBarWithActions()
    {
        TitleBar bar("Sales History");
        int back = 0;
        int refresh = 0;
        bar.setLeading(icons::arrowBack, "Back", [&] { ++back; });
        bar.addAction(icons::refresh, "Refresh", [&] { ++refresh; });
        bar.resize(800, TitleBar::kHeight);
        bar.show();
        QCOMPARE(bar.title(), QString("Sales History"));
        bar.button("Refresh")->click();
        bar.button("Back")->click();
        QCOMPARE(refresh, 1);
        QCOMPARE(back, 1);
        // The leading button sits before the title, actions after it.
        QVERIFY(bar.button("Back")->x() < bar.titleLabel()->x());
        QVERIFY(bar.button("Refresh")->x() > bar.titleLabel()->x());
    }

    void chipSignalsAndHighlight()
    {
        Chip chip("All time", icons::dateRange);
        chip.show();
        QSignalSpy clicks(&chip, &Chip::clicked);
        QSignalSpy clears(&chip, &Chip::closeClicked);
        QVERIFY(!chip.isClosable());
        QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicks.count(), 1);

        chip.setText("01 Jan 2024 – 31 Jan 2024");
        chip.setHighlighted(true);
        chip.setClosable(true);
        QVERIFY(chip.styleSheet().contains(AppTheme::primary.name()));
        chip.closeButton()->click();
        QCOMPARE(clears.count(), 1);
        QCOMPARE(clicks.count(), 1);

        Pill pill("Paid", AppTheme::success);
        QVERIFY(pill.styleSheet().contains(AppTheme::success.name()));
    }

    void roleGate_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("Admin") << "Admin" << true;
        QTest::newRow("Account") << "Account" << true;
        QTest::newRow("Sales") << "Sales" << false;
        QTest::newRow("case matters") << "admin" << false;
        QTest::newRow("no role") << "" << false;
    }

    void roleGate()
    {
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        int built = 0;
        RoleGate gate(role, {"Account", "Admin"}, [&] {
            ++built;
            return new QLabel("cost prices");
        });
        QCOMPARE(gate.isAllowed(), allowed);
        QCOMPARE(built, allowed ? 1 : 0); // a refused screen is never built
        auto* refusal = gate.findChild<QLabel*>("RoleGateRefusal");
        QCOMPARE(refusal != nullptr, !allowed);
        if (!allowed) {
            QCOMPARE(refusal->text(), RoleGate::refusalText());
            int back = 0;
            gate.setBackAction([&] { ++back; });
            gate.show();
            twl::testing::findButton(&gate, "Back")->click();
            QCOMPARE(back, 1);
        }
    }
};

QTEST_MAIN(TestChrome)
#include "tst_chrome.moc"
