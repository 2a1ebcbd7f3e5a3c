#pragma once

#include "core/session/user_session.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <optional>

class QStackedWidget;
class QWidget;

namespace twl {

// Path parameters of a matched route: ":saleId" in "/sales/edit/:saleId".
using RouteParams = QHash<QString, QString>;
using PageBuilder = std::function<QWidget*(const RouteParams&)>;

// One page of the route table: a path pattern and what builds its screen.
struct Route {
    QString pattern;
    PageBuilder build;
};

// Navigation by path for one session. Every navigation first runs the
// redirect (with the session this router was built with), then builds the
// page of the first route whose pattern matches the path, or the not-found
// page. `go` replaces the page stack; `push` puts a page above the current
// one and completes when it is popped. A navigation overtaken by a newer one
// is dropped. The pages live in `view()`, which the main window shows.
//
//   AppRouter::current().go("/login");
//   co_await AppRouter::current().push("/sales/new");   // back here after pop
class AppRouter : public QObject {
    Q_OBJECT
public:
    using SetUpCheck = std::function<QCoro::Task<bool>()>;

    // `isSetUp` defaults to the secure store's mark; `notFound` gets the path
    // as the parameter "path".
    AppRouter(QList<Route> routes, std::optional<UserSession> session, PageBuilder notFound = {},
              SetUpCheck isSetUp = {}, QObject* parent = nullptr);
    ~AppRouter() override;

    static constexpr auto kInitialLocation = "/";

    // The router of the current session (routerProvider's).
    static AppRouter& current();

    QCoro::Task<> go(QString location);
    QCoro::Task<QVariant> push(QString location);
    // Removes the top page, unless it is the only one, and completes the push
    // that opened it with `result`.
    void pop(QVariant result = {});
    bool canPop() const;
    // The way back of a page: pop, or go to "/" (which leads home) when
    // there is nothing below.
    void back();
    // What the keyboard's and the mouse's "back" do on the current page:
    // what its back control does (a visible, enabled button carrying
    // kBackControl, such as the title bar's back arrow), else a pop when a
    // page lies below. False when the page has no way back.
    bool navigateBack();

    // The dynamic property that marks a page's back control.
    static constexpr auto kBackControl = "backControl";

    // The top page's location ("" before the first navigation has finished),
    // the route pattern it matched ("" for the not-found page) and its page.
    QString location() const;
    QString matchedPattern() const;
    QWidget* currentPage() const;
    QStringList stackLocations() const;
    const std::optional<UserSession>& session() const { return session_; }

    QWidget* view() const;

    // The parameters when `pattern` matches `path` segment by segment.
    static std::optional<RouteParams> match(const QString& pattern, const QString& path);

Q_SIGNALS:
    void locationChanged(const QString& location);

private:
    struct Entry {
        QString location;
        QString pattern;
        QPointer<QWidget> page;
        std::coroutine_handle<> waiter = {};
        QVariant* result = nullptr;
    };
    struct PopAwaiter;

    QCoro::Task<std::optional<QString>> resolve(QString location, quint64 navigation);
    Entry build(const QString& location);
    void show();
    void release(QList<Entry> entries);

    QList<Route> routes_;
    std::optional<UserSession> session_;
    PageBuilder notFound_;
    SetUpCheck isSetUp_;
    QPointer<QStackedWidget> view_;
    QList<Entry> stack_;
    quint64 navigation_ = 0;
};

} // namespace twl
