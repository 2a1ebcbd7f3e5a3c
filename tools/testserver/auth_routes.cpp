/*
 * Serves staff sign-in, account sign-in and sign-out for the test server. Both sign-ins follow the
 * same path: they read the JSON body and pass a case-folded back-off key to beginSignIn. They then
 * fetch the record under the context lock, check the password with the lock released, and re-read
 * the record under the lock before issuing a token. The lock is held from that second read until
 * the answer is written, so the token matches the record as it stands. Answers are JSON built from
 * chosen columns through pick, so hashes never leave.
 */
#include "routes.h"
#include "core/services/role_rules.h"
#include "server_context.h"

#include <QJsonArray>

namespace twl::testserver {

namespace {

QJsonValue jsonOf(const Row& row, const char* column)
{
    // The column's value goes through QVariant into JSON, so its type follows what the row holds.
    return QJsonValue::fromVariant(row.value(QLatin1String(column)));
}

QJsonObject pick(const Row& row, std::initializer_list<const char*> columns)
{
    QJsonObject object;
    // Keys come out in the order given, under the same names as the columns.
    for (const char* column : columns)
        object.insert(QLatin1String(column), jsonOf(row, column));
    return object;
}

// Shared by both sign-ins for the 429 answer.
const QString kTooManyFailures = QStringLiteral("Too many failed sign-ins. Try again in a minute.");

// Checks the password against the stored record outside the store's lock
// (hashing takes its time, and other requests go on meanwhile); an unknown
// name is checked against a dummy record, at the same cost. A success ends
// the back-off count under `key` (the attempt was counted before).
bool passwordMatches(ServerContext& context, const QString& key, const QString& password, const Row& holder)
{
    const QString record = holder.text("password_hash");
    const bool known = !holder.isEmpty() && !record.isEmpty();
    // verifyPassword runs in every case, against the dummy record when the name is unknown;
    // `known` is tested only afterwards. An empty or missing hash counts as unknown and never
    // matches.
    const bool matches = ServerContext::verifyPassword(password, known ? record : context.dummyRecord()) && known;
    if (matches)
        context.noteSignedIn(key);
    return matches;
}

const QString kUserQuery =
    QStringLiteral("SELECT u.id, u.account_id, u.business_id, b.name AS business_name, u.username, u.role, "
                   "u.password_hash FROM users u LEFT JOIN businesses b ON b.id = u.business_id "
                   "WHERE u.username = ? AND u.is_deleted = 0");

// Staff sign-in: {"username","password"} → a token and the user.
void login(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    const std::optional<QJsonObject> body = readJsonBody(request);
    // A missing or non-JSON body, or a non-string field, yields an empty string and so the 400
    // below.
    const QString username = body ? body->value("username").toString() : QString();
    const QString password = body ? body->value("password").toString() : QString();
    if (username.isEmpty() || password.isEmpty())
        return sendError(response, 400, QStringLiteral("Username and password are required"));
    // Case folding gives "Alice" and "alice" one back-off count. The "user:" prefix keeps it apart
    // from account keys.
    const QString key = QStringLiteral("user:") + username.toCaseFolded();
    if (!context.beginSignIn(key))
        return sendError(response, 429, kTooManyFailures);

    Row user;
    {
        // The lock covers only the query; it is released before the slow password check.
        auto guard = context.lock();
        user = context.db().queryOne(kUserQuery, {username});
    }
    if (!passwordMatches(context, key, password, user))
        return sendError(response, 401, QStringLiteral("Invalid username or password"));

    auto guard = context.lock();
    // The user may have changed while the password was checked.
    const Row current = context.db().queryOne(kUserQuery, {username});
    if (current.text("id") != user.text("id") || current.text("password_hash") != user.text("password_hash"))
        return sendError(response, 401, QStringLiteral("Invalid username or password"));
    user = current;
    const QString token = context.issueToken(
        {"user", user.text("id"), user.text("account_id"), user.text("role"), user.text("business_id")});
    // password_hash is left out of the answer.
    const QJsonObject userJson = pick(user, {"id", "account_id", "business_id", "business_name", "username", "role"});
    sendJson(response, 200,
             QJsonObject{{"success", true}, {"data", QJsonObject{{"token", token}, {"user", userJson}}}});
}

void logout(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    auto guard = context.lock();
    // A request whose token cannot be revoked gets 401.
    if (!context.revoke(request))
        return sendError(response, 401, QStringLiteral("Unauthorized"));
    sendJson(response, 200, QJsonObject{{"success", true}});
}

// First-run account sign-in: {"email","password"} → a token, the account,
// its businesses and its users (never their password hashes).
void accountLogin(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    const std::optional<QJsonObject> body = readJsonBody(request);
    const QString email = body ? body->value("email").toString() : QString();
    const QString password = body ? body->value("password").toString() : QString();
    if (email.isEmpty() || password.isEmpty())
        return sendError(response, 400, QStringLiteral("Email and password are required"));
    // The "account:" prefix keeps account back-off counts apart from staff names.
    const QString key = QStringLiteral("account:") + email.toCaseFolded();
    if (!context.beginSignIn(key))
        return sendError(response, 429, kTooManyFailures);

    const QString accountQuery =
        QStringLiteral("SELECT id, owner_name, email, password_hash FROM accounts WHERE email = ?");
    Row account;
    {
        auto guard = context.lock();
        account = context.db().queryOne(accountQuery, {email});
    }
    if (!passwordMatches(context, key, password, account))
        return sendError(response, 401, QStringLiteral("Invalid email or password"));

    auto guard = context.lock();
    SqlDb& db = context.db();
    // Only the hash is compared again. A changed hash means the checked password may be out of
    // date, so it is refused.
    if (db.queryOne(accountQuery, {email}).text("password_hash") != account.text("password_hash"))
        return sendError(response, 401, QStringLiteral("Invalid email or password"));

    const QString accountId = account.text("id");
    QJsonArray businesses;
    // Ordered by name, then id, so equal names still come out in a fixed order.
    for (const Row& row : db.query(QStringLiteral("SELECT id, account_id, name, address, logo_url FROM businesses "
                                                  "WHERE account_id = ? ORDER BY name, id"),
                                   {accountId}))
        businesses.append(pick(row, {"id", "account_id", "name", "address", "logo_url"}));
    QJsonArray users;
    // Deleted users are included, and their is_deleted value is passed on.
    for (const Row& row : db.query(QStringLiteral("SELECT id, account_id, business_id, username, role, is_deleted "
                                                  "FROM users WHERE account_id = ? ORDER BY username, id"),
                                   {accountId}))
        users.append(pick(row, {"id", "account_id", "business_id", "username", "role", "is_deleted"}));

    // An account token uses the account id in both id places, role_rules::kAccount as its role and
    // an empty business.
    const QString token =
        context.issueToken({"account", accountId, accountId, QString(role_rules::kAccount), QString()});
    const QJsonObject data{{"token", token},
                           {"account", pick(account, {"id", "owner_name", "email"})},
                           {"businesses", businesses},
                           {"users", users}};
    sendJson(response, 200, QJsonObject{{"success", true}, {"data", data}});
}

} // namespace

void registerAuthRoutes(httplib::Server& server, ServerContext& context)
{
    // Each route goes through postWithBodyLimit and calls its handler with the shared context.
    postWithBodyLimit(server, "/api/auth/login.php",
                      [&context](const httplib::Request& q, httplib::Response& r) { login(context, q, r); });
    postWithBodyLimit(server, "/api/auth/logout.php",
                      [&context](const httplib::Request& q, httplib::Response& r) { logout(context, q, r); });
    postWithBodyLimit(server, "/api/auth/account_login.php",
                      [&context](const httplib::Request& q, httplib::Response& r) { accountLogin(context, q, r); });
}

} // namespace twl::testserver
