#pragma once

// What the business home and its navigation drawer offer, by role, worked
// out without widgets. Role texts are compared exactly.

#include "core/services/balances.h"
#include "providers/auth_provider.h"
#include "screens/dashboard/account_dashboard_logic.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace twl::dashboard {

// A destination of the home: a quick-action tile or a drawer row. A drawer
// separator has neither label nor path.
struct Destination {
    QString label;
    QString path;
    bool isSeparator() const { return path.isEmpty(); }
    bool operator==(const Destination&) const = default;
};

// The session's role, or the empty text without a session.
QString roleOf(const std::optional<UserSession>& session);
// Only the account owner gets the back arrow to the account dashboard.
bool showsBackArrow(const QString& role);
// The session's business name, or "Business" when there is none.
QString homeTitle(const std::optional<UserSession>& session);

// "New Sale", "Sales" and "Customers" for every role; "Products",
// "Suppliers", "Purchases" and "Reports" for every role but "Sales".
QList<Destination> quickActions(const QString& role);

// The drawer's rows with their separators; the "All Businesses" and "Users"
// rows follow `isAccount`.
QList<Destination> drawerEntries(const QString& role, bool isAccount);
// Whether the row of `path` is the current one: the location without its
// query equals the path exactly.
bool isCurrentPath(const QString& path, const QString& location);

// Whether the home offers "Pay Supplier": only to a role that the server
// takes supplier payments from (not to "Sales").
bool offersSupplierPayment(const QString& role);

// Subtitles of the two payment cards.
QString receivablesSubtitle(double receivables); // "Le 1,250.50 owed" or "All settled"
QString payablesSubtitle(double payables);       // "Le 12.50 due" or "All settled"

// The five figure tiles of the home, in order.
QList<Figure> statTiles(const BusinessStats& stats);

// The home's figures of `businessId` read ahead off the UI thread (start-up
// starts the read for the saved session's business while the secure store
// answers). A later call replaces an earlier read.
void readStatsAhead(const QString& businessId);
// The read ahead, once, for the home of `businessId`: none when it is of
// another business or a counted write came after it started (the home then
// reads the figures itself).
std::optional<QCoro::Task<BusinessStats>> takeStatsReadAhead(const QString& businessId);

} // namespace twl::dashboard
