#pragma once

#include "core/database/row.h"

#include <QJsonObject>

#include <QCoro/QCoroTask>

namespace twl {

class SqlDb;

// Refills the local tables of offline businesses and offline users from the
// account bundle in the secure store when they are empty, so the account's
// businesses and users are listed without a connection. Awaited before the
// first view.
class BundleSeeder {
public:
    static BundleSeeder& instance();

    // Does nothing unless the first-run account setup has been completed on
    // this machine and a readable bundle is stored; a table holding any row
    // (deleted ones too) is left as it is, and the bundle is read only when a
    // table is empty. Failures (database, a malformed list in the bundle)
    // reach the caller.
    QCoro::Task<> ensureSeeded();

    // The `offline_businesses` row of a business object: id, account_id,
    // name, address, logo_url as given (null where missing), is_deleted 0.
    static Row businessRow(const QJsonObject& business);
    // Writes the rows (replacing rows with the same id) in one transaction
    // directly on the database: all or nothing, the change counter untouched.
    static void writeRows(SqlDb& db, const Rows& businesses, const Rows& users);

private:
    BundleSeeder() = default;
    void seedBusinesses(SqlDb& db, const QJsonObject& bundle);
    void seedUsers(SqlDb& db, const QJsonObject& bundle);
};

} // namespace twl
