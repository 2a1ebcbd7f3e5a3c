/*
 * Drives page navigation for one session. `go` and `push` first await `resolve`, which reads the
 * setup mark and follows redirects; `build` then turns the resolved location into a stack entry,
 * and its page goes into the stacked view. Every `go`, `push` and `pop` bumps `navigation_`, and a
 * navigation that finds the counter changed after its await drops its result, so only the newest
 * one lands. A push suspends in `PopAwaiter`, which parks its coroutine handle and a result slot
 * in the page's entry; `pop` fills the slot and `release` resumes the handle from the event loop.
 */
#include "widgets/router/app_router.h"

#include "core/router/redirect.h"
#include "widgets/router/router_provider.h"
#include "core/security/secure_storage.h"
#include "core/state/state.h"

#include <QAbstractButton>
#include <QDebug>
#include <QLabel>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(router, "twl.router", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

namespace {

// Bounds the redirect chain in `resolve` so that redirects which loop still end; after eight hops
// the last location is used as it stands.
constexpr int kMaxRedirects = 8;

// The not-found page used when the constructor got no `notFound` builder; it shows the unmatched
// path from the "path" parameter.
QWidget* plainNotFound(const RouteParams& params)
{
    return new QLabel(QStringLiteral("Page not found: ") + params.value(QStringLiteral("path")));
}

} // namespace

// Suspends a push until its page is popped (or the router goes away, in which
// case it never resumes: the opener is gone with the router's pages).
struct AppRouter::PopAwaiter {
    AppRouter* router;
    QPointer<QWidget> page;
    QVariant result;

    // A page that was already deleted resumes at once with an empty result.
    bool await_ready() const { return !page; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Hands the handle and the address of `result` to the page's entry, so `pop` can write the
        // value and `release` can resume this coroutine.
        for (Entry& entry : router->stack_) {
            if (entry.page == page) {
                entry.waiter = handle;
                entry.result = &result;
                return;
            }
        }
        // Already gone: resume from the event loop.
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    QVariant await_resume() { return result; }
};

AppRouter::AppRouter(QList<Route> routes, std::optional<UserSession> session, PageBuilder notFound, SetUpCheck isSetUp,
                     QObject* parent)
    : QObject(parent), routes_(std::move(routes)), session_(std::move(session)),
      notFound_(notFound ? std::move(notFound) : PageBuilder(plainNotFound)),
      isSetUp_(isSetUp ? std::move(isSetUp) : SetUpCheck([] { return SecureStorage::instance().isSetUp(); })),
      view_(new QStackedWidget)
{
    view_->setObjectName(QStringLiteral("RouterView"));
}

AppRouter::~AppRouter()
{
    // The pages go with the view; pending pushes never resume.
    if (view_)
        view_->deleteLater();
}

AppRouter& AppRouter::current()
{
    return routerProvider().router();
}

QWidget* AppRouter::view() const
{
    return view_;
}

// Example: "/sales/edit/:saleId" against "/sales/edit/a%2Fb" splits into four segments each (the
// leading slash gives an empty first one); the literals match and saleId becomes "a/b". A trailing
// slash adds a segment, so "/sales/edit/42/" does not match.
std::optional<RouteParams> AppRouter::match(const QString& pattern, const QString& path)
{
    const QStringList want = pattern.split(QLatin1Char('/'));
    const QStringList have = path.split(QLatin1Char('/'));
    if (want.size() != have.size())
        return std::nullopt;
    RouteParams params;
    for (qsizetype i = 0; i < want.size(); ++i) {
        const QString& w = want[i];
        const QString& h = have[i];
        if (w.startsWith(QLatin1Char(':'))) {
            // A parameter never matches an empty segment, so "/sales/edit/" fails.
            if (h.isEmpty())
                return std::nullopt;
            params.insert(w.mid(1), QUrl::fromPercentEncoding(h.toUtf8()));
        } else if (w != h) {
            return std::nullopt;
        }
    }
    return params;
}

QCoro::Task<std::optional<QString>> AppRouter::resolve(QString location, quint64 navigation)
{
    QPointer<AppRouter> self(this);
    RedirectContext context;
    context.loggedIn = session_.has_value();
    if (session_) {
        context.role = session_->role;
        context.businessId = session_->businessId;
        try {
            context.setUp = co_await isSetUp_();
        } catch (...) {
            // An unreadable store cannot show the setup as done.
            qCWarning(twl::log::router).noquote()
                << "setup mark unreadable:" << describeException(std::current_exception());
            context.setUp = false;
        }
        // A newer `go`, `push` or `pop` while the store was being read voids this result; null
        // tells the caller to do nothing.
        if (!self || navigation != navigation_)
            co_return std::nullopt;
    }
    QString target = location;
    // Each hop feeds the last location back in; the chain stops when `redirectLocation` gives none
    // or returns the same location.
    for (int hop = 0; hop < kMaxRedirects; ++hop) {
        const std::optional<QString> next = redirectLocation(target, context);
        if (!next || *next == target)
            break;
        target = *next;
    }
    co_return target;
}

AppRouter::Entry AppRouter::build(const QString& location)
{
    // Routes match on `pathOf`'s result while the entry keeps the whole location, and the first
    // route in table order wins.
    const QString path = pathOf(location);
    try {
        for (const Route& route : routes_) {
            if (const std::optional<RouteParams> params = match(route.pattern, path))
                return Entry{location, route.pattern, route.build(*params)};
        }
        // Reached when no pattern fits; the entry's pattern stays empty, which is what
        // `matchedPattern` then reports.
        return Entry{location, QString(), notFound_(RouteParams{{QStringLiteral("path"), path}})};
    } catch (...) {
        // A screen that cannot be built shows why instead of taking the
        // navigation down.
        const QString text = describeException(std::current_exception());
        qCWarning(twl::log::router).noquote() << "could not build" << path << ":" << text;
        auto* page = new QLabel(QStringLiteral("This page could not be opened: ") + text);
        page->setAlignment(Qt::AlignCenter);
        page->setWordWrap(true);
        page->setProperty("error", true);
        return Entry{location, QString(), page};
    }
}

// Takes entries already off the stack; `deleteLater` lets a page whose own handler started this
// navigation finish running.
void AppRouter::release(QList<Entry> entries)
{
    for (Entry& e : entries) {
        if (e.page) {
            if (view_)
                view_->removeWidget(e.page);
            e.page->deleteLater();
        }
        // The opener of a page that goes with the stack learns nothing.
        if (e.waiter) {
            // The waiter resumes with the awaiter's result still empty, so its push completes with
            // an invalid QVariant; resuming from the event loop keeps the opener's code from
            // running inside this call.
            const std::coroutine_handle<> waiter = e.waiter;
            QTimer::singleShot(0, this, [waiter] { waiter.resume(); });
        }
    }
}

void AppRouter::show()
{
    if (!view_ || stack_.isEmpty())
        return;
    QWidget* page = stack_.last().page;
    // A page deleted elsewhere leaves the view as it was, but the location is still announced.
    if (page) {
        if (view_->indexOf(page) < 0)
            view_->addWidget(page);
        view_->setCurrentWidget(page);
    }
    Q_EMIT locationChanged(stack_.last().location);
}

QCoro::Task<> AppRouter::go(QString location)
{
    QPointer<AppRouter> self(this);
    // Claimed before the await, so any later navigation overtakes this one.
    const quint64 navigation = ++navigation_;
    const std::optional<QString> target = co_await resolve(location, navigation);
    if (!self || !target || navigation != navigation_)
        co_return;
    Entry entry = build(*target);
    // The new stack is installed and shown before the old entries are released, so the view is on
    // the new page before the old ones leave it; pushes waiting in the old stack complete with an
    // empty result.
    QList<Entry> old = std::exchange(stack_, {entry});
    show();
    release(std::move(old));
}

QCoro::Task<QVariant> AppRouter::push(QString location)
{
    QPointer<AppRouter> self(this);
    const quint64 navigation = ++navigation_;
    const std::optional<QString> target = co_await resolve(location, navigation);
    if (!self || !target || navigation != navigation_)
        co_return QVariant();
    Entry entry = build(*target);
    // A guarded copy that the awaiter compares against the stack entries to find this push's slot.
    QPointer<QWidget> page = entry.page;
    stack_.append(entry);
    show();
    // A named awaiter: GCC 12 may destroy a temporary one twice.
    PopAwaiter awaiter{this, page, QVariant()};
    co_return co_await awaiter;
}

void AppRouter::pop(QVariant result)
{
    // The bottom page is never popped; `back` uses `go` for that case.
    if (stack_.size() < 2)
        return;
    ++navigation_; // a navigation still resolving is overtaken
    Entry top = stack_.takeLast();
    show();
    // Written before `release` schedules the resume, so the push returns this value.
    if (top.result)
        *top.result = std::move(result);
    release({top});
}

void AppRouter::back()
{
    if (canPop())
        pop();
    else
        go(QString::fromLatin1(kInitialLocation));
}

bool AppRouter::navigateBack()
{
    if (QWidget* page = currentPage()) {
        // The first matching button in `findChildren`'s order is clicked; hidden or disabled ones
        // are passed over.
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            if (button->property(kBackControl).toBool() && button->isEnabled() && button->isVisibleTo(page)) {
                button->click();
                return true;
            }
        }
    }
    if (!canPop())
        return false;
    pop();
    return true;
}

bool AppRouter::canPop() const
{
    return stack_.size() > 1;
}

QString AppRouter::location() const
{
    return stack_.isEmpty() ? QString() : stack_.last().location;
}

QString AppRouter::matchedPattern() const
{
    return stack_.isEmpty() ? QString() : stack_.last().pattern;
}

QWidget* AppRouter::currentPage() const
{
    return stack_.isEmpty() ? nullptr : stack_.last().page.data();
}

QStringList AppRouter::stackLocations() const
{
    QStringList locations;
    for (const Entry& entry : stack_)
        locations.append(entry.location);
    return locations;
}

} // namespace twl
