#pragma once

#include "widgets/router/app_router.h"
#include "core/state/state.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace twl {

// Holds the router of the current session. The first read builds one; every
// change of the session (sign-in, sign-out, restore, change of business)
// builds a new one that starts at "/" and publishes `changed`. Changes of the
// sign-in's progress or error alone keep the router, so the login page stays
// and shows them itself.
class RouterProvider : public Notifier {
    Q_OBJECT
public:
    // The route table the routers are built with (the application sets it
    // once at start; tests set their own).
    void setRoutes(std::function<QList<Route>()> table, PageBuilder notFound = {});
    // Replaces the check of the first-run setup mark (tests).
    void setSetUpCheck(AppRouter::SetUpCheck check);
    // The widget each new router's view is placed in (the main window's page
    // stack) before the router builds its first page: a built page's widgets
    // placed in a window are styled again, all of them, so the view takes
    // its place while still empty.
    void setHost(QWidget* host);

    AppRouter& router();

private:
    void rebuild();

    std::function<QList<Route>()> table_;
    PageBuilder notFound_;
    AppRouter::SetUpCheck isSetUp_;
    QPointer<QWidget> host_;
    std::unique_ptr<AppRouter, void (*)(AppRouter*)> router_{nullptr, nullptr};
    bool watching_ = false;
};

RouterProvider& routerProvider();

// Drops the holder and its router (tests only).
void resetRouterProvider();

} // namespace twl
