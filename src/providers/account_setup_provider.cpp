/*
 * Performs the first-run account setup. signInAccount publishes loading, awaits run and turns any
 * failure into a message through errorMessage. run posts the credentials and checks the whole
 * reply in readAnswer before writing anything. It then saves the token, account id and bundle to
 * the secure store, writes the business and user rows to the local tables, and sets the setup mark
 * last. The notifier lives in a static holder that is created on first access and registered for
 * reset.
 */
#include "providers/account_setup_provider.h"

#include "core/services/role_rules.h"
#include "core/state/business_rows.h"
#include "core/database/local_db.h"
#include "core/network/api_client.h"
#include "core/platform/credential_store.h"
#include "core/security/offline_auth.h"
#include "core/security/secure_storage.h"
#include "core/utils/bundle_seeder.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <memory>
#include <stdexcept>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(setup, "twl.setup", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

namespace {

[[noreturn]] void refuse(const QString& why)
{
    throw std::runtime_error(why.toStdString());
}

QJsonValue require(const QJsonObject& object, const char* key, bool (QJsonValue::*isType)() const, const char* type)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // isType is a QJsonValue member predicate, so one helper checks objects, strings and arrays;
    // the type word only shapes the message.
    if (!(value.*isType)())
        refuse(QStringLiteral("the server's answer has no %1 \"%2\".").arg(QLatin1String(type), QLatin1String(key)));
    return value;
}

// A non-empty text under `key`, or the row is refused.
QString requireNonEmpty(const QJsonObject& object, const char* key, const char* what)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Whitespace-only text counts as empty, yet the value is returned untrimmed.
    if (!value.isString() || value.toString().trimmed().isEmpty())
        refuse(QStringLiteral("the server sent %1 without \"%2\".").arg(QLatin1String(what), QLatin1String(key)));
    return value.toString();
}

QList<QJsonObject> objectList(const QJsonArray& list, const char* key)
{
    QList<QJsonObject> objects;
    for (const QJsonValue& item : list) {
        // A single non-object entry refuses the whole answer instead of being skipped.
        if (!item.isObject())
            refuse(QStringLiteral("the server's \"%1\" holds an entry that is not an object.").arg(QLatin1String(key)));
        objects << item.toObject();
    }
    return objects;
}

// businessList keeps the raw array for the bundle, while businesses holds the same entries as
// objects for building rows.
struct Answer {
    QString token;
    QJsonObject account;
    QJsonArray businessList;
    QList<QJsonObject> businesses;
    QList<QJsonObject> users;
};

// Reads and checks the whole answer before anything is stored.
Answer readAnswer(const ApiResponse& reply)
{
    if (!reply.body.isObject())
        refuse(QStringLiteral("the server's answer is not a JSON object."));
    const QJsonObject data = require(reply.body.toObject(), "data", &QJsonValue::isObject, "object").toObject();
    Answer answer;
    answer.token = require(data, "token", &QJsonValue::isString, "text").toString();
    answer.account = require(data, "account", &QJsonValue::isObject, "object").toObject();
    answer.businessList = require(data, "businesses", &QJsonValue::isArray, "list").toArray();
    answer.businesses = objectList(answer.businessList, "businesses");
    answer.users = objectList(require(data, "users", &QJsonValue::isArray, "list").toArray(), "users");

    const QString accountId = requireNonEmpty(answer.account, "id", "an account");
    // When someone is signed in, the setup must be for that user's account; with no session, any
    // account is accepted.
    if (const std::optional<UserSession>& session = authProvider().value().session;
        session && session->accountId != accountId)
        refuse(QStringLiteral("this account is not the account of the signed-in user."));
    for (const QJsonObject& business : answer.businesses)
        requireNonEmpty(business, "id", "a business");
    // Each user needs an id, a username and a role, because userRow reads them and the role
    // decides whether the entered password is recorded.
    for (const QJsonObject& user : answer.users) {
        requireNonEmpty(user, "id", "a user");
        requireNonEmpty(user, "username", "a user");
        requireNonEmpty(user, "role", "a user");
    }
    return answer;
}

// The `offline_users` row of a user object; the owner's rows (and the row
// whose username is the entered e-mail) get a record of the entered password.
Row userRow(const QJsonObject& user, const QString& email, const QString& password)
{
    const QString username = user.value("username").toString();
    const QString role = user.value("role").toString();
    // The username match ignores case; an account-role user gets the entered password's hash even
    // with another username, and every other user gets the pending record.
    const bool ownPassword = username.toLower() == email.toLower() || role == role_rules::kAccount;
    QVariant deleted = user.value("is_deleted").toVariant();
    // An absent or null is_deleted is stored as 0, so the row counts as live.
    if (deleted.isNull())
        deleted = 0;
    return Row{{"id", user.value("id").toVariant()},
               {"account_id", user.value("account_id").toVariant()},
               {"business_id", user.value("business_id").toVariant()},
               {"username", username},
               {"password_hash",
                ownPassword ? OfflineAuth::instance().deriveOfflineHash(password)
                            : QString::fromLatin1(OfflineAuth::kPendingRecord)},
               {"role", role},
               {"is_deleted", deleted}};
}

// (Built outside the coroutines: GCC 12 miscompiles brace lists of string
// literals inside coroutines.)
QJsonObject signInBody(const QString& email, const QString& password)
{
    return QJsonObject{{"email", email}, {"password", password}};
}

// The account bundle; its keys sort in the documented order (account,
// businesses, users, then the time it was written).
QJsonObject bundleOf(const Answer& answer, const QJsonArray& users)
{
    return QJsonObject{{"account", answer.account},
                       {"businesses", answer.businessList},
                       {"users", users},
                       {"written_at", nowTimestamp()}};
}

} // namespace

AccountSetupState AccountSetupState::copyWith(Changes changes) const
{
    AccountSetupState next = *this;
    next.loading = changes.loading;
    if (changes.done)
        next.done = *changes.done;
    if (changes.error)
        next.error = std::move(changes.error);
    if (changes.clearError)
        next.error.reset();
    return next;
}

QCoro::Task<> AccountSetupNotifier::signInAccount(QString email, QString password)
{
    // The guard lets the coroutine see that the notifier was destroyed while run was suspended,
    // and then publish nothing.
    QPointer<AccountSetupNotifier> self(this);
    set(value().copyWith({.loading = true, .clearError = true}));
    std::optional<QString> message;
    try {
        co_await run(email, password);
    } catch (...) {
        // Catching everything keeps failures from leaving signInAccount; the outcome reaches
        // callers only through the state.
        message = errorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (message)
        set(value().copyWith({.loading = false, .error = message}));
    else
        set(value().copyWith({.loading = false, .done = true}));
}

QCoro::Task<> AccountSetupNotifier::run(QString email, QString password)
{
    // The request is awaited before any storage work, so a failed request throws with nothing
    // stored.
    const ApiResponse reply =
        co_await ApiClient::instance().post(QString::fromLatin1(kSignInPath), signInBody(email, password));
    const Answer answer = readAnswer(reply);

    SecureStorage& storage = SecureStorage::instance();
    // The secure-store writes run in sequence; if one throws, the writes before it remain and the
    // setup mark is never set.
    co_await storage.saveToken(answer.token);
    co_await storage.saveAccountId(answer.account.value("id").toString());

    Rows users;
    QJsonArray bundleUsers;
    for (const QJsonObject& user : answer.users) {
        users << userRow(user, email, password);
        // The bundle carries each user as its row's JSON, so the stored bundle holds the same
        // password_hash values as offline_users.
        bundleUsers.append(users.last().toJson());
    }
    co_await storage.saveOfflineBundle(bundleOf(answer, bundleUsers));

    Rows businesses;
    for (const QJsonObject& business : answer.businesses)
        businesses << BundleSeeder::businessRow(business);
    // The database write comes after the bundle is saved; markSetUp follows only if it returns.
    BundleSeeder::writeRows(LocalDb::instance().db(), businesses, users);

    // The mark is written last, so a setup that stops earlier is not recorded as done.
    co_await storage.markSetUp();
}

QString AccountSetupNotifier::errorMessage(std::exception_ptr failure)
{
    // Rethrowing inside try lets the catch clauses sort the failure by type; a null pointer skips
    // them all.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const CredentialStoreError& error) {
        qCWarning(twl::log::setup).noquote() << "secure store:" << error.what();
        return CredentialStoreError::userMessage();
    } catch (const ApiError& error) {
        if (error.certificateFault())
            return error.certificateMessage();
        // A JSON body with non-empty error text from the server is shown as given; otherwise a
        // socket failure or a generic prompt is shown.
        if (error.response() && error.response()->body.isObject()) {
            const QJsonValue text = error.response()->body.toObject().value("error");
            if (text.isString() && !text.toString().isEmpty())
                return text.toString();
        }
        if (error.description().contains(QStringLiteral("SocketException")))
            return QStringLiteral("No internet connection.");
        return QStringLiteral("Setup failed. Please check your details and try again.");
    } catch (...) {}
    return QStringLiteral("Setup failed: ") + describeException(failure);
}

namespace {

std::unique_ptr<AccountSetupNotifier>& holder()
{
    static std::unique_ptr<AccountSetupNotifier> h;
    return h;
}

} // namespace

AccountSetupNotifier& accountSetupProvider()
{
    auto& h = holder();
    // Registration with onResetAll happens each time the holder is created, so a read after a
    // reset registers again.
    if (!h) {
        h = std::make_unique<AccountSetupNotifier>();
        onResetAll("accountSetup", &resetAccountSetupProvider);
    }
    return *h;
}

void resetAccountSetupProvider()
{
    // Dropping the holder destroys the notifier; the QPointer guards in running coroutines then
    // keep them from publishing.
    holder().reset();
}

} // namespace twl
