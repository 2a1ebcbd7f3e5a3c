#include "providers/auth_provider.h"

#include "core/state/business_rows.h"
#include "core/network/api_client.h"
#include "core/platform/app_services.h"
#include "core/platform/credential_store.h"
#include "core/platform/preferences.h"
#include "core/security/secure_storage.h"
#include "core/sync/sync_service.h"
#include "providers/sync_provider.h"

#include <QDebug>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <memory>
#include <stdexcept>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(auth, "twl.auth", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

std::runtime_error typeFailure(const char* field, const char* type)
{
    return std::runtime_error(std::string("The sign-in reply has no ") + type + " \"" + field + "\".");
}

QString requireText(const QJsonObject& object, const char* field)
{
    const QJsonValue value = object.value(QLatin1String(field));
    if (!value.isString())
        throw typeFailure(field, "text");
    return value.toString();
}

// A text, or none for a missing or null value; anything else is a failure.
std::optional<QString> optionalText(const QJsonObject& object, const char* field)
{
    const QJsonValue value = object.value(QLatin1String(field));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw typeFailure(field, "text");
    return value.toString();
}

// (Built outside the coroutine: GCC 12 miscompiles brace lists of string
// literals inside coroutines.)
QJsonObject loginBody(const QString& username, const QString& password)
{
    return QJsonObject{{"username", username}, {"password", password}};
}

UserSession sessionFromReply(const ApiResponse& reply)
{
    if (!reply.body.isObject())
        throw std::runtime_error("The sign-in reply is not a JSON object.");
    const QJsonObject root = reply.body.toObject();
    const QJsonObject data = root.value("data").isObject() ? root.value("data").toObject() : root;
    const QString token = requireText(data, "token");
    if (!data.value("user").isObject())
        throw typeFailure("user", "object");
    const QJsonObject user = data.value("user").toObject();
    UserSession session;
    session.id = requireText(user, "id");
    session.accountId = requireText(user, "account_id");
    session.businessId = optionalText(user, "business_id");
    session.businessName = optionalText(user, "business_name");
    session.username = requireText(user, "username");
    session.role = requireText(user, "role");
    session.token = token;
    return session;
}

// Writes the saved session so that a failure part-way leaves nothing that
// restores: the user id (whose presence means a session is saved) goes first
// and comes back last, after the token and the other fields.
QCoro::Task<> saveSession(UserSession session)
{
    AppServices::preferences().remove(key(AuthNotifier::kUserIdKey));
    co_await SecureStorage::instance().saveSessionToken(session.token);
    Preferences& after = AppServices::preferences();
    after.setString(key(AuthNotifier::kAccountIdKey), session.accountId);
    after.setString(key(AuthNotifier::kRoleKey), session.role);
    after.setString(key(AuthNotifier::kUsernameKey), session.username);
    // A business left from an earlier session must not come back with this one.
    auto writeOrRemove = [&after](const char* name, const std::optional<QString>& value) {
        if (value)
            after.setString(key(name), *value);
        else
            after.remove(key(name));
    };
    writeOrRemove(AuthNotifier::kBusinessIdKey, session.businessId);
    writeOrRemove(AuthNotifier::kBusinessNameKey, session.businessName);
    after.setString(key(AuthNotifier::kUserIdKey), session.id);
}

} // namespace

AuthNotifier::AuthNotifier(QObject* parent) : StateHolder<AuthState>(AuthState{}, parent)
{
    restoreGuarded();
}

QCoro::Task<> AuthNotifier::restoreGuarded()
{
    QPointer<AuthNotifier> self(this);
    try {
        co_await restoreSession();
    } catch (...) {
        // Nobody waits for the restore: the state stays signed out.
        qCWarning(twl::log::auth).noquote() << "session restore failed:" << describeException(std::current_exception());
    }
    if (self) {
        self->restoreFinished_ = true;
        Q_EMIT self->restoreEnded();
    }
}

QCoro::Task<> AuthNotifier::restoreSession()
{
    QPointer<AuthNotifier> self(this);
    Preferences& prefs = AppServices::preferences();
    if (!prefs.getString(key(kUserIdKey)))
        co_return;

    UserSession session;
    session.id = prefs.getString(key(kUserIdKey)).value_or(QString());
    session.accountId = prefs.getString(key(kAccountIdKey)).value_or(QString());
    session.businessId = prefs.getString(key(kBusinessIdKey));
    session.businessName = prefs.getString(key(kBusinessNameKey));
    session.username = prefs.getString(key(kUsernameKey)).value_or(QString());
    session.role = prefs.getString(key(kRoleKey)).value_or(QString());

    std::optional<QString> token = co_await SecureStorage::instance().getSessionToken();
    if (!token) {
        // An older install kept the token among the preferences: move it.
        if (const std::optional<QString> legacy = AppServices::preferences().getString(key(kLegacyTokenKey))) {
            co_await SecureStorage::instance().saveSessionToken(*legacy);
            AppServices::preferences().remove(key(kLegacyTokenKey));
            token = legacy;
        }
    }
    session.token = token.value_or(QString());
    if (!self)
        co_return;
    ApiClient::instance().setToken(session.token);
    set(value().copyWith({.session = session}));
}

QCoro::Task<> AuthNotifier::login(QString username, QString password)
{
    QPointer<AuthNotifier> self(this);
    set(value().copyWith({.loading = true, .clearError = true}));
    QString message;
    std::optional<UserSession> session;
    try {
        const ApiResponse reply =
            co_await ApiClient::instance().post(QStringLiteral("/auth/login.php"), loginBody(username, password));
        session = sessionFromReply(reply);
        co_await saveSession(*session);
        ApiClient::instance().setToken(session->token);
    } catch (...) {
        session.reset();
        message = parseError(std::current_exception());
    }
    if (!self)
        co_return;
    if (session)
        set(value().copyWith({.session = session, .loading = false}));
    else
        set(value().copyWith({.loading = false, .error = message}));
}

QCoro::Task<> AuthNotifier::switchBusiness(QString businessId, QString businessName)
{
    if (!value().session)
        co_return;
    Preferences& prefs = AppServices::preferences();
    prefs.setString(key(kBusinessIdKey), businessId);
    prefs.setString(key(kBusinessNameKey), businessName);
    UserSession session = *value().session;
    session.businessId = businessId;
    session.businessName = businessName;
    set(value().copyWith({.session = session}));
}

QCoro::Task<> AuthNotifier::logout()
{
    QPointer<AuthNotifier> self(this);
    try {
        co_await ApiClient::instance().post(QStringLiteral("/auth/logout.php"));
    } catch (...) {
        // The server is told when it can be; signing out goes on regardless.
    }
    ApiClient::instance().clearToken();
    AppServices::preferences().clear();
    std::exception_ptr failure;
    try {
        co_await SecureStorage::instance().deleteSessionToken();
    } catch (...) {
        failure = std::current_exception();
    }
    // The saved session is gone with the preferences: publish the signed-out
    // state even when the token could not be removed, then report that.
    if (self)
        set(AuthState{});
    if (failure)
        std::rethrow_exception(failure);
}

QString AuthNotifier::parseError(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const CredentialStoreError& error) {
        qCWarning(twl::log::auth).noquote() << "secure store:" << error.what();
        return CredentialStoreError::userMessage();
    } catch (const ApiError& error) {
        if (error.certificateFault())
            return error.certificateMessage();
        if (error.kind() == ApiError::Kind::ConnectionError)
            return QStringLiteral("Network error: Cannot reach the server. Check your internet connection.");
        if (error.kind() == ApiError::Kind::ConnectionTimeout)
            return QStringLiteral("Timeout: The server took too long to respond.");
        if (error.response() && error.response()->statusCode == 401)
            return QStringLiteral("Invalid username or password.");
    } catch (...) {}
    const QString text = describeException(failure);
    if (text.contains(QStringLiteral("401")))
        return QStringLiteral("Invalid username or password.");
    if (text.contains(QStringLiteral("SocketException")))
        return QStringLiteral("Network error: Connection failure.");
    return QStringLiteral("Error: ") + text;
}

namespace {

std::unique_ptr<AuthNotifier>& authHolder()
{
    static std::unique_ptr<AuthNotifier> holder;
    return holder;
}

// Keeps the core's session holder equal to the auth state's session,
// publishing only when the session changes.
void fillSession(const AuthNotifier& auth)
{
    auto& session = sessionProvider();
    if (session.value() != auth.value().session)
        session.set(auth.value().session);
}

// The first read of a session holder makes the auth holder, as the sign-in
// state it follows, or takes the session of the one that lives.
[[maybe_unused]] const bool sessionSourceInstalled = [] {
    setSessionSource([] { fillSession(authProvider()); });
    return true;
}();

} // namespace

AuthNotifier& authProvider()
{
    auto& auth = authHolder();
    if (!auth) {
        auth = std::make_unique<AuthNotifier>();
        onResetAll("auth", &resetAuthProviders);
        // Changes are queued under the signed-in user's name.
        AuthNotifier* holder = auth.get();
        auto follow = [holder] {
            const std::optional<UserSession>& session = holder->value().session;
            SyncService::setCurrentAuthor(
                session ? std::optional<QueueAuthor>(QueueAuthor{session->id, session->role, session->username})
                        : std::nullopt);
            fillSession(*holder);
        };
        follow();
        QObject::connect(holder, &Notifier::changed, holder, follow);
        followSignInWithSyncTimer();
    }
    return *auth;
}

void resetAuthProviders()
{
    SyncService::setCurrentAuthor(std::nullopt);
    resetSessionProvider();
    authHolder().reset();
}

} // namespace twl
