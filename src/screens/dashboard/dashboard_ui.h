#pragma once

// View pieces that the account dashboard, the business home and its drawer
// share: the greeting, a figure tile, the sign-out question and the sync run.
// (Their section headings are shared::caption.)

#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/dashboard/account_dashboard_logic.h"

#include <QFrame>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;

namespace twl::dashboard {

// Colours that carry a meaning on the homes.
inline const QColor& kGreen = AppTheme::positive;      // today's sales
inline const QColor& kGold = AppTheme::primary;        // this month's sales
inline const QColor& kLightGold = AppTheme::secondary; // money customers owe
inline const QColor& kGrey = AppTheme::textMuted;      // nothing owed
inline const QColor& kOffWhite = AppTheme::text;       // stock value
inline const QColor& kRed = AppTheme::negative;        // money owed to suppliers, low stock

// The value of the `figureTone` property that gives a label the colour of
// `tone` from the application style sheet ("today", "month", "owed",
// "settled", "stock", "alarm").
QString toneName(FigureTone tone);

// The greeting line (title font at `titlePx`, semi-bold) above the current
// date and time, both following the application clock by the minute; with
// `avatar`, a round letter of the username before it.
QWidget* greetingBlock(const std::optional<UserSession>& session, int titlePx, bool avatar);

// A card with the label in capitals above the figure ("DM Mono", bold).
QFrame* figureTile(const Figure& figure, int valuePx);

// Asks "Sign Out" and signs out when confirmed.
QCoro::Task<> confirmSignOut(QWidget* anchor);

// Runs one synchronisation of the current business and waits for its end.
QCoro::Task<> syncNow();

} // namespace twl::dashboard
