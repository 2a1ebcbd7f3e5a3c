#pragma once

#include <QDate>

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

namespace twl {

// Every date picker offers 1 January 2020 up to one day after the current
// moment of the application clock.
QDate firstPickableDate();
QDate lastPickableDate();

struct DateSpan {
    QDate first;
    QDate last;
    bool operator==(const DateSpan&) const = default;
};

// Asks for one day, starting at `initial` (kept within the bounds); none when
// the user cancels or closes the picker.
//
//   const auto day = co_await pickDate(this, from_.value_or(clock.now().date()));
//   if (!self || !day) co_return;
QCoro::Task<std::optional<QDate>> pickDate(QWidget* anchor, QDate initial);

// Asks for a first and a last day (a click on each; a third click starts
// again); `initial` is shown selected. None when cancelled or closed.
QCoro::Task<std::optional<DateSpan>> pickDateRange(QWidget* anchor, std::optional<DateSpan> initial);

} // namespace twl
