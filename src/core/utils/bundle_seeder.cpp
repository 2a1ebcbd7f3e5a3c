/*
 * Fills empty offline business and user tables from the account bundle held in the secure store.
 * ensureSeeded checks that setup is done and that a table is empty before reading the bundle, then
 * hands the bundle to seedBusinesses and seedUsers. Those turn each list into rows through
 * objectsOf and valueOf and pass the rows to writeRows. Emptiness is a COUNT(*) through LocalDb's
 * database, taken before the bundle is read and again per table after it arrives, so a table is
 * written only while it holds no row.
 */
#include "core/utils/bundle_seeder.h"

#include "core/database/local_db.h"
#include "core/security/secure_storage.h"

#include <QJsonArray>

#include <stdexcept>

namespace twl {

namespace {

// The bundle's list under `key` as objects; none gives an empty list.
QList<QJsonObject> objectsOf(const QJsonObject& bundle, const char* key)
{
    // A missing or null key counts as an empty list. Any other value that is not an array throws,
    // and so does any item that is not an object, so one bad item stops the whole list rather than
    // being skipped.
    const QJsonValue value = bundle.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw std::runtime_error(std::string("The account bundle's \"") + key + "\" is not a list.");
    QList<QJsonObject> objects;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject())
            throw std::runtime_error(std::string("The account bundle's \"") + key + "\" holds a non-object.");
        objects << item.toObject();
    }
    return objects;
}

QVariant valueOf(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toVariant();
}

bool isEmpty(const QString& sql)
{
    // A scalar with no valid result counts as empty, just as a count of 0 does.
    const QVariant count = LocalDb::instance().db().scalar(sql);
    return !count.isValid() || count.toLongLong() == 0;
}

bool noBusinesses()
{
    return isEmpty(QStringLiteral("SELECT COUNT(*) FROM offline_businesses"));
}

bool noUsers()
{
    return isEmpty(QStringLiteral("SELECT COUNT(*) FROM offline_users"));
}

} // namespace

BundleSeeder& BundleSeeder::instance()
{
    static BundleSeeder seeder;
    return seeder;
}

Row BundleSeeder::businessRow(const QJsonObject& business)
{
    return Row{{"id", valueOf(business, "id")},
               {"account_id", valueOf(business, "account_id")},
               {"name", valueOf(business, "name")},
               {"address", valueOf(business, "address")},
               {"logo_url", valueOf(business, "logo_url")},
               {"is_deleted", 0}};
}

void BundleSeeder::writeRows(SqlDb& db, const Rows& businesses, const Rows& users)
{
    // The inserts run inside an explicit transaction. If any insert throws, ROLLBACK undoes the
    // rows already inserted and the exception is rethrown, so the rows of one call land all or
    // none.
    db.exec(QStringLiteral("BEGIN"));
    try {
        for (const Row& row : businesses)
            db.insert(QStringLiteral("offline_businesses"), row);
        for (const Row& row : users)
            db.insert(QStringLiteral("offline_users"), row);
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        db.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

QCoro::Task<> BundleSeeder::ensureSeeded()
{
    SecureStorage& storage = SecureStorage::instance();
    if (!co_await storage.isSetUp())
        co_return;
    // The bundle is read only for a table to refill: on most starts both
    // hold their rows, and each read of the store is a round trip to it.
    if (!noBusinesses() && !noUsers())
        co_return;
    const std::optional<QJsonObject> bundle = co_await storage.getOfflineBundle();
    if (!bundle)
        co_return;
    // Emptiness is checked again after the await and per table, so a table that already has rows
    // is not written even when the other one is refilled.
    SqlDb& db = LocalDb::instance().db();
    if (noBusinesses())
        seedBusinesses(db, *bundle);
    if (noUsers())
        seedUsers(db, *bundle);
}

void BundleSeeder::seedBusinesses(SqlDb& db, const QJsonObject& bundle)
{
    Rows rows;
    for (const QJsonObject& business : objectsOf(bundle, "businesses"))
        rows << businessRow(business);
    if (!rows.isEmpty())
        writeRows(db, rows, {});
}

void BundleSeeder::seedUsers(SqlDb& db, const QJsonObject& bundle)
{
    Rows rows;
    for (const QJsonObject& user : objectsOf(bundle, "users")) {
        QVariant deleted = valueOf(user, "is_deleted");
        // A missing, null or empty-text is_deleted becomes 0. Any other value, such as 1, is
        // stored as the bundle gives it.
        if (!deleted.isValid() || deleted.isNull() || deleted.toString().isEmpty())
            deleted = 0;
        rows << Row{{"id", valueOf(user, "id")},
                    {"account_id", valueOf(user, "account_id")},
                    {"business_id", valueOf(user, "business_id")},
                    {"username", valueOf(user, "username")},
                    {"password_hash", valueOf(user, "password_hash")},
                    {"role", valueOf(user, "role")},
                    {"is_deleted", deleted}};
    }
    // An empty users list writes nothing, so no transaction is opened for it.
    if (!rows.isEmpty())
        writeRows(db, {}, rows);
}

} // namespace twl
