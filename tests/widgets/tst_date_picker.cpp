/*
 * Tests the date pickers against a fixed clock from TestEnv. The pickable dates run from 1 January
 * 2020 to the day after the clock's date. A single-day pick clamps its initial date into that
 * range, and the range picker orders its two clicks and marks the days between them. Each dialog
 * starts as a coroutine task on a shown window and is found with Overlay::topmost. It is then
 * answered from a zero-delay timer while QCoro::waitFor runs the event loop until the task
 * completes.
 */
#include "core/platform/clock.h"
#include "widgets/theme/app_theme.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/date_picker.h"
#include "widgets/dialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTextCharFormat>
#include <QTimer>

using namespace twl;
using twl::testing::findButton;

class TestDatePicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void boundsFollowTheClock()
    {
        TestEnv env; // 2024-03-05 14:07
        QCOMPARE(firstPickableDate(), QDate(2020, 1, 1));
        // The last pickable date is the day after the clock's day: 5 March gives 6 March.
        QCOMPARE(lastPickableDate(), QDate(2024, 3, 6));
        // At 23:30 on New Year's Eve, the bound rolls into the next year.
        env.clock().set(QDateTime(QDate(2024, 12, 31), QTime(23, 30)));
        QCOMPARE(lastPickableDate(), QDate(2025, 1, 1));
    }

    void pickOneDay_data()
    {
        QTest::addColumn<QDate>("initial");
        QTest::addColumn<QDate>("shown");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QDate>("result");
        QTest::newRow("keeps initial") << QDate(2023, 6, 1) << QDate(2023, 6, 1) << "OK" << QDate(2023, 6, 1);
        // Initial dates outside the range are shown clamped: 2019 becomes the first pickable day
        // and 2030 becomes the last.
        QTest::newRow("before 2020 clamped") << QDate(2019, 5, 1) << QDate(2020, 1, 1) << "OK" << QDate(2020, 1, 1);
        QTest::newRow("future clamped") << QDate(2030, 1, 1) << QDate(2024, 3, 6) << "OK" << QDate(2024, 3, 6);
        // Cancel gives an empty optional, which the test compares as an invalid QDate.
        QTest::newRow("cancel") << QDate(2023, 6, 1) << QDate(2023, 6, 1) << "Cancel" << QDate();
    }

    void pickOneDay()
    {
        QFETCH(QDate, initial);
        QFETCH(QDate, shown);
        QFETCH(QString, button);
        QFETCH(QDate, result);
        TestEnv env;
        QMainWindow window;
        window.resize(900, 700);
        window.show();
        // The task starts at once, so the dialog is already in the window's overlay on the next
        // line.
        auto task = pickDate(&window, initial);
        Overlay* dialog = Overlay::topmost(&window);
        auto* calendar = dialog->findChild<QCalendarWidget*>();
        QCOMPARE(calendar->minimumDate(), QDate(2020, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2024, 3, 6));
        QCOMPARE(calendar->selectedDate(), shown);
        // The click is queued so it runs once waitFor is running the event loop.
        QTimer::singleShot(0, dialog, [=] { findButton(dialog, button)->click(); });
        const std::optional<QDate> picked = QCoro::waitFor(task);
        // value_or(QDate()) turns a cancelled pick into an invalid date, so one result column
        // covers both buttons.
        QCOMPARE(picked.value_or(QDate()), result);
    }

    void pickARangeWithTwoClicks()
    {
        TestEnv env;
        QMainWindow window;
        window.resize(900, 700);
        window.show();
        auto task = pickDateRange(&window, std::nullopt);
        Overlay* dialog = Overlay::topmost(&window);
        auto* calendar = dialog->findChild<QCalendarWidget*>();
        auto* summary = dialog->findChild<QLabel*>("RangeSummary");
        QPushButton* save = qobject_cast<QPushButton*>(findButton(dialog, "Save"));
        // Save stays disabled until both ends of the range have been picked.
        QVERIFY(!save->isEnabled());
        QCOMPARE(summary->text(), QString("Start date – End date"));

        // The second click before the first gives the range in order.
        Q_EMIT calendar->clicked(QDate(2024, 2, 20));
        QVERIFY(!save->isEnabled());
        // The second click, 10 Feb, comes before the first, 20 Feb, so 10 Feb becomes the start.
        Q_EMIT calendar->clicked(QDate(2024, 2, 10));
        QCOMPARE(summary->text(), QString("10 Feb 2024 – 20 Feb 2024"));
        QVERIFY(save->isEnabled());
        // Days inside the range get a background brush in the calendar's text format; 21 Feb,
        // outside the range, has none.
        QVERIFY(calendar->dateTextFormat(QDate(2024, 2, 15)).background().style() != Qt::NoBrush);
        QCOMPARE(calendar->dateTextFormat(QDate(2024, 2, 21)).background().style(), Qt::NoBrush);

        QTimer::singleShot(0, dialog, [save] { save->click(); });
        const auto range = QCoro::waitFor(task);
        QVERIFY(range);
        // The parentheses keep the braced initializer's comma from splitting the macro's
        // arguments.
        QCOMPARE(*range, (DateSpan{QDate(2024, 2, 10), QDate(2024, 2, 20)}));
    }

    void rangeStartsFromTheGivenOneAndCancelChangesNothing()
    {
        TestEnv env;
        QMainWindow window;
        window.resize(900, 700);
        window.show();
        auto task = pickDateRange(&window, DateSpan{QDate(2024, 1, 1), QDate(2024, 1, 31)});
        Overlay* dialog = Overlay::topmost(&window);
        // A given range is shown in the summary from the start.
        QCOMPARE(dialog->findChild<QLabel*>("RangeSummary")->text(), QString("01 Jan 2024 – 31 Jan 2024"));
        // Escape cancels, so the task yields an empty optional.
        QTimer::singleShot(0, dialog, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
        QVERIFY(!QCoro::waitFor(task));
    }
};

QTEST_MAIN(TestDatePicker)
#include "tst_date_picker.moc"
