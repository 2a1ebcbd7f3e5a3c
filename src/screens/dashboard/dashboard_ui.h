#pragma once

// View pieces that the account dashboard, the business home and its drawer
// share: the greeting, a figure tile, the sign-out question and the sync run.

#include "providers/auth_provider.h"
#include "screens/dashboard/account_dashboard_logic.h"

#include <QFrame>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;

namespace twl::dashboard {

// The greeting line (title font at `titlePx`, semi-bold) above the current
// date and time, both following the application clock by the minute; with
// `avatar`, a round letter of the username before it.
QWidget* greetingBlock(const std::optional<UserSession>& session, int titlePx, bool avatar);

// A section heading in small spaced capitals ("YOUR BUSINESSES").
QLabel* caption(const QString& text);

// A card with the label in capitals above the figure ("DM Mono", bold).
QFrame* figureTile(const Figure& figure, int valuePx);

// The round letter shown for a username or in place of a logo.
QLabel* initialBadge(const QString& letter, int diameter, int fontPx);

// Asks "Sign Out" and signs out when confirmed.
QCoro::Task<> confirmSignOut(QWidget* anchor);

// Runs one synchronisation of the current business and waits for its end.
QCoro::Task<> syncNow();

} // namespace twl::dashboard
