#pragma once

#include "core/database/row.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace twl {
class SqlDb;
}

namespace twl::testserver {

struct TokenInfo;
class ServerContext;

// The business records that clients push and pull, kept in the server's own
// store: one table per synchronised table, with the client's columns plus a
// change stamp that every accepted change renews. The caller holds the
// store's lock around every call.
class SyncStore {
public:
    // The tables a client may push ("users" are the server's staff users).
    static const QStringList& tables();
    // The tables a client may pull.
    static bool isPullTable(const QString& table);

    // Creates the record tables when missing.
    static void createSchema(SqlDb& db);

    // Applies pushed records in the order given, each on its own: accepted
    // ones are written in one transaction (committed before this returns),
    // refused ones are named in `errors` ({"table","record_id","error"}).
    // Returns the number accepted.
    // Refused records leave the store as it was (stock included).
    static int push(ServerContext& context, const TokenInfo& token, const QJsonArray& records, QJsonArray& errors);

    // Why the token may not pull `table` of the business (of its account):
    // staff read only their own business, and every role only the tables the
    // role table lets it read. None when it may.
    static std::optional<QString> pullRefusal(const TokenInfo& token, const QString& table, const QString& businessId);

    // Whether the token's holder sees costs (by the role table).
    static bool seesCosts(const TokenInfo& token);

    // Whether the token's account owns the business.
    static bool ownsBusiness(SqlDb& db, const TokenInfo& token, const QString& businessId);

    // The rows of the business in `table` changed after `since` (a
    // normalised Timestamp), deleted ones included, oldest change first:
    // appended to `out` as a JSON array of objects with the client's columns.
    // Written straight from one statement's columns (no map per row): a
    // large pull is built in a fraction of the time. Without `withCosts` the
    // cost columns are left out (a role that sees no costs).
    // Gives the largest change stamp among them (empty when none).
    static QString pull(SqlDb& db, const QString& table, const QString& businessId, const QString& since,
                        std::string& out, bool withCosts = true);

    // `since` as the stamp form ("yyyy-MM-ddTHH:mm:ss.zzz", UTC; zone-less
    // text is UTC); none when it cannot be read. Empty text means from the
    // beginning.
    static std::optional<QString> normaliseSince(const QString& since);
};

} // namespace twl::testserver
