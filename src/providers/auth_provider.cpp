#include "providers/auth_provider.h"

#include "core/platform/app_services.h"
#include "core/platform/preferences.h"
#include "core/security/secure_storage.h"

#include <QDebug>
#include <QPointer>

#include <memory>
#include <stdexcept>

namespace twl {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

AuthState AuthState::copyWith(Changes changes) const
{
    AuthState next = *this;
    if (changes.session)
        next.session = std::move(changes.session);
    if (changes.loading)
        next.loading = *changes.loading;
    if (changes.error)
        next.error = std::move(changes.error);
    if (changes.clearError)
        next.error.reset();
    return next;
}

AuthNotifier::AuthNotifier(QObject* parent) : StateHolder<AuthState>(AuthState{}, parent)
{
    restoreGuarded();
}

QCoro::Task<> AuthNotifier::restoreGuarded()
{
    QPointer<AuthNotifier> self(this);
    try {
        co_await _restoreSession();
    } catch (...) {
        // Nobody waits for the restore: the state stays signed out.
        qWarning().noquote() << "[AUTH] session restore failed:"
                             << describeException(std::current_exception());
    }
    if (self)
        self->restoreFinished_ = true;
}

QCoro::Task<> AuthNotifier::_restoreSession()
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
    set(value().copyWith({.session = session}));
}

QCoro::Task<> AuthNotifier::login(QString username, QString password)
{
    Q_UNUSED(username);
    Q_UNUSED(password);
    set(value().copyWith({.loading = true, .clearError = true}));
    const QString message = parseError(std::make_exception_ptr(
        std::runtime_error("Signing in is not available in this build.")));
    set(value().copyWith({.loading = false, .error = message}));
    co_return;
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
    const QString text = describeException(failure);
    if (text.contains(QStringLiteral("401")))
        return QStringLiteral("Invalid username or password.");
    if (text.contains(QStringLiteral("SocketException")))
        return QStringLiteral("Network error: Connection failure.");
    return QStringLiteral("Error: ") + text;
}

namespace {

struct Holders {
    std::unique_ptr<AuthNotifier> auth;
    std::unique_ptr<StateHolder<std::optional<UserSession>>> session;
};

Holders& holders()
{
    static Holders h;
    return h;
}

} // namespace

AuthNotifier& authProvider()
{
    auto& auth = holders().auth;
    if (!auth)
        auth = std::make_unique<AuthNotifier>();
    return *auth;
}

StateHolder<std::optional<UserSession>>& sessionProvider()
{
    auto& session = holders().session;
    if (!session) {
        AuthNotifier& auth = authProvider();
        session = std::make_unique<StateHolder<std::optional<UserSession>>>(auth.value().session);
        auto* holder = session.get();
        QObject::connect(&auth, &Notifier::changed, holder, [holder, &auth] {
            if (holder->value() != auth.value().session)
                holder->set(auth.value().session);
        });
    }
    return *session;
}

void resetAuthProviders()
{
    holders().session.reset();
    holders().auth.reset();
}

} // namespace twl
