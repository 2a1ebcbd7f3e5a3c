#pragma once

#include "core/state/state.h"
#include "providers/auth_provider.h"

#include <QList>
#include <QString>

#include <optional>

namespace twl {

class SqlDb;

// One business of the account with its figures on the account dashboard.
struct BizStats {
    QString id = {};
    QString name = {};
    std::optional<QString> address = std::nullopt;
    std::optional<QString> logoUrl = std::nullopt; // column logo_url
    double today = 0;                              // today's sales (the database clock's date, UTC)
    double month = 0;                              // this month's sales
    double stockValue = 0;                         // stock at cost
    double owed = 0;                               // what customers owe, never below 0
    int lowStock = 0;                              // live batches above 0 and below 10 base units

    bool operator==(const BizStats&) const = default;
};

// The account's businesses, ordered by name, with their figures: the live
// rows of `offline_businesses` for the session's account, or those of
// `businesses` when the first table has none. Empty without a session. A
// database failure throws DbError. The first reads through LocalDb; the
// second runs on `db` (a background read's).
QList<BizStats> loadAccountBusinesses(const std::optional<UserSession>& session);
QList<BizStats> loadAccountBusinesses(SqlDb& db, const std::optional<UserSession>& session);

// The dashboard's list, read off the UI thread (the page paints first). It is
// computed again after every change of the session and when invalidated (the
// dashboard's sync actions); it does not follow the change counter, so
// between computations it keeps the figures of the last one.
AsyncProvider<QList<BizStats>>& accountDashboardProvider();

} // namespace twl
