#pragma once

// What the two homes (the account dashboard and the business home) show,
// worked out without widgets: greetings, figures with what they mean (their
// tone, which the views show as a colour), and the dashboard's summary and
// business-card chips.

#include "providers/account_dashboard_provider.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace twl::dashboard {

// What a figure on the homes means.
enum class FigureTone {
    today,   // today's sales
    month,   // this month's sales
    owed,    // money customers owe
    settled, // nothing owed
    stock,   // the stock value
    alarm,   // money owed to suppliers, low stock
};

// "Good morning" below 12, "Good afternoon" below 17, "Good evening" from 17.
QString greetingFor(int hour);
// The greeting of the application clock's hour, ", " and the username (the
// empty text without a session).
QString greetingLine(const std::optional<UserSession>& session);
// The current moment of the application clock by formatDateTime.
QString nowLine();

// Owed when customers owe something, else settled; a value that is not a
// number counts as nothing owed.
FigureTone owedTone(double owed);

// A labelled figure: a dashboard summary figure, a card chip or a home tile.
struct Figure {
    QString label;
    QString value;
    FigureTone tone;
    bool operator==(const Figure&) const = default;
};

// The dashboard's summary over all businesses: "Today's Sales",
// "Month Sales", "Customers Owe" and "Stock Value", each the sum of that
// figure over the list.
QList<Figure> accountSummary(const QList<BizStats>& businesses);

// The chips of one business card: "Today", "Month", "Owed", and "Low Stock"
// only when some batch runs low.
QList<Figure> businessChips(const BizStats& business);

} // namespace twl::dashboard
