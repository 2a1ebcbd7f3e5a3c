#pragma once

// What the two homes (the account dashboard and the business home) show,
// worked out without widgets: greetings, figures with their colours, and the
// dashboard's summary and business-card chips. Colours are the theme's, as
// "#rrggbb" texts (`QColor::name`).

#include "core/theme/app_theme.h"
#include "providers/account_dashboard_provider.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace twl::dashboard {

// Colours that carry a meaning on the homes.
inline const QColor& kGreen = AppTheme::positive;      // today's sales
inline const QColor& kGold = AppTheme::primary;        // this month's sales
inline const QColor& kLightGold = AppTheme::secondary; // money customers owe
inline const QColor& kGrey = AppTheme::textMuted;      // nothing owed
inline const QColor& kOffWhite = AppTheme::text;       // stock value
inline const QColor& kRed = AppTheme::negative;        // money owed to suppliers, low stock

// "Good morning" below 12, "Good afternoon" below 17, "Good evening" from 17.
QString greetingFor(int hour);
// The greeting of the application clock's hour, ", " and the username (the
// empty text without a session).
QString greetingLine(const std::optional<UserSession>& session);
// The current moment of the application clock by formatDateTime.
QString nowLine();
// The first character of `text` in capitals, or "?" when it is empty.
QString initialOf(const QString& text);

// Light gold when customers owe something, else grey; a value that is not a
// number counts as nothing owed.
QString owedColor(double owed);

// A labelled figure: a dashboard summary figure, a card chip or a home tile.
struct Figure {
    QString label;
    QString value;
    QString color;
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
