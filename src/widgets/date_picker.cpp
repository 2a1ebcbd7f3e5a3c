/*
 * Date and date-range pickers shown in a dialog panel. Both are awaited as coroutines and yield
 * `nullopt` when not confirmed. Both use a calendar bounded from 2020-01-01 to tomorrow by the app
 * clock, with the days past the end greyed out, and initial dates outside that span are clamped
 * into it. `pickDate` tracks the selection in a shared date, and activating a day confirms it.
 * `pickDateRange` builds the range from two clicks in `RangeState`, repaints the tint and the
 * summary after each click, and enables Save only when both ends are set.
 */
#include "widgets/date_picker.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace twl {

QDate firstPickableDate()
{
    return QDate(2020, 1, 1);
}

QDate lastPickableDate()
{
    // Tomorrow is the clock's current time plus 86400 seconds, taken as a date.
    return AppServices::clock().now().addSecs(86400).date();
}

namespace {

// Days after the last that can be chosen, on the pages the calendar shows,
// in the muted colour (the calendar refuses them already).
void greyUnpickable(QCalendarWidget* calendar)
{
    QTextCharFormat grey;
    grey.setForeground(AppTheme::textMuted);
    const QDate last = calendar->maximumDate();
    // 42 days covers six weeks, the most a month page shows after the last pickable day.
    for (QDate d = last.addDays(1); d <= last.addDays(42); d = d.addDays(1))
        calendar->setDateTextFormat(d, grey);
}

// The month arrows in the theme's icons rather than the style's.
void themeArrows(QCalendarWidget* calendar)
{
    const QIcon next = icons::icon(icons::chevronRight, AppTheme::text, 22);
    const QPixmap nextPixmap = next.pixmap(22, 22);
    // The previous-month arrow is the next-month pixmap mirrored horizontally.
    const QIcon previous(nextPixmap.transformed(QTransform().scale(-1, 1)));
    // The calendar's own tool buttons are found by object name; if one is not found, the style's
    // arrow stays.
    if (auto* button = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
        button->setIcon(next);
    if (auto* button = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
        button->setIcon(previous);
}

QCalendarWidget* boundedCalendar(QWidget* parent)
{
    auto* calendar = new QCalendarWidget(parent);
    calendar->setObjectName(QStringLiteral("PickerCalendar"));
    // The range is fixed when the calendar is built, so it does not move if the dialog stays open
    // past midnight.
    calendar->setDateRange(firstPickableDate(), lastPickableDate());
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    calendar->setMinimumSize(320, 260);
    QTextCharFormat plain;
    plain.setForeground(AppTheme::text);
    calendar->setWeekdayTextFormat(Qt::Saturday, plain);
    calendar->setWeekdayTextFormat(Qt::Sunday, plain);
    QTextCharFormat header;
    header.setForeground(AppTheme::textSecondary);
    calendar->setHeaderTextFormat(header);
    themeArrows(calendar);
    greyUnpickable(calendar);
    return calendar;
}

QDate clampDate(QDate date)
{
    // An invalid date falls back to today, no later than the last pickable day. A valid date is
    // clamped, so 2019-06-01 becomes 2020-01-01.
    if (!date.isValid())
        return std::min(lastPickableDate(), AppServices::clock().now().date());
    return std::clamp(date, firstPickableDate(), lastPickableDate());
}

} // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget* anchor, QDate initial)
{
    auto* calendar = boundedCalendar(nullptr);
    // Shared, so the selection handler and the coroutine still see the same date after the
    // coroutine suspends.
    auto chosen = std::make_shared<QDate>(clampDate(initial));
    calendar->setSelectedDate(*chosen);
    QObject::connect(calendar, &QCalendarWidget::selectionChanged, calendar,
                     [calendar, chosen] { *chosen = calendar->selectedDate(); });
    auto* dialog = DialogPanel::open(anchor, QStringLiteral("Select date"), calendar);
    dialog->setObjectName(QStringLiteral("DatePicker"));
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    dialog->addButton(QStringLiteral("OK"), QStringLiteral("text"), true);
    // Activating a day closes the dialog as if OK were pressed.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, [dialog] { dialog->done(true); });
    const QVariant answer = co_await Overlay::waitClosed(dialog);
    // Any answer other than a valid true, such as Cancel, yields no date.
    if (!answer.isValid() || !answer.toBool())
        co_return std::nullopt;
    co_return *chosen;
}

namespace {

// The two-click selection of a range on one calendar.
struct RangeState {
    QDate first;
    QDate last;

    void click(QDate day)
    {
        // A click starts a new range when none is started or the current one is complete.
        // Otherwise the click closes the range, swapping the ends if needed. Example: clicking the
        // 10th and then the 5th gives 5–10; a third click on the 20th starts again from the 20th.
        if (!first.isValid() || last.isValid()) {
            first = day;
            last = QDate();
        } else if (day < first) {
            last = first;
            first = day;
        } else {
            last = day;
        }
    }
};

void paintRange(QCalendarWidget* calendar, const RangeState& state, QLabel* summary, QPushButton* save)
{
    // A null date clears every date format, so the greyed days are applied again right after.
    calendar->setDateTextFormat(QDate(), QTextCharFormat());
    greyUnpickable(calendar);
    QTextCharFormat inside;
    QColor tint = AppTheme::primary;
    tint.setAlpha(70);
    inside.setBackground(tint);
    if (state.first.isValid()) {
        // With only a start chosen, just that day is tinted.
        const QDate end = state.last.isValid() ? state.last : state.first;
        for (QDate d = state.first; d <= end; d = d.addDays(1))
            calendar->setDateTextFormat(d, inside);
    }
    const QString start =
        state.first.isValid() ? formatDate(QDateTime(state.first, QTime(0, 0))) : QStringLiteral("Start date");
    const QString finish =
        state.last.isValid() ? formatDate(QDateTime(state.last, QTime(0, 0))) : QStringLiteral("End date");
    // A missing end shows its placeholder, e.g. "Start date – End date" before any click.
    summary->setText(start + QStringLiteral(" – ") + finish);
    save->setEnabled(state.first.isValid() && state.last.isValid());
}

} // namespace

QCoro::Task<std::optional<DateSpan>> pickDateRange(QWidget* anchor, std::optional<DateSpan> initial)
{
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* summary = new QLabel(body);
    summary->setObjectName(QStringLiteral("RangeSummary"));
    summary->setFont(AppTheme::textFont(16, 500));
    layout->addWidget(summary);
    auto* calendar = boundedCalendar(body);
    layout->addWidget(calendar);

    auto state = std::make_shared<RangeState>();
    // The initial ends are ordered first and then clamped. A range with an invalid end is ignored
    // and the selection starts empty.
    if (initial && initial->first.isValid() && initial->last.isValid()) {
        state->first = clampDate(std::min(initial->first, initial->last));
        state->last = clampDate(std::max(initial->first, initial->last));
        // Opens on the page that holds the range's end.
        calendar->setSelectedDate(state->last);
    } else {
        calendar->setSelectedDate(clampDate(QDate()));
    }

    auto* dialog = DialogPanel::open(anchor, QStringLiteral("Select range"), body);
    dialog->setObjectName(QStringLiteral("DateRangePicker"));
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    QPushButton* save = dialog->addButton(QStringLiteral("Save"), QStringLiteral("text"), true);
    paintRange(calendar, *state, summary, save);
    QObject::connect(calendar, &QCalendarWidget::clicked, calendar, [=](QDate day) {
        state->click(day);
        paintRange(calendar, *state, summary, save);
    });

    const QVariant answer = co_await Overlay::waitClosed(dialog);
    // Save is disabled until both ends are set, and both ends are checked again here before a span
    // is returned.
    if (!answer.isValid() || !answer.toBool() || !state->first.isValid() || !state->last.isValid())
        co_return std::nullopt;
    co_return DateSpan{state->first, state->last};
}

} // namespace twl
