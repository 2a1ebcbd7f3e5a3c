#pragma once

#include "widgets/router/app_router.h"

#include <QStringList>

namespace twl {

// The route table of the application: every screen by its path. A screen
// joins with one line in appRoutes() (routes.cpp) and the include of its
// header; a path without a route shows the not-found page.
QList<Route> appRoutes();

// Gives routerProvider the table and the not-found page (once, at start).
void installAppRoutes();

// A screen built without arguments.
template <typename Screen>
PageBuilder page()
{
    return [](const RouteParams&) -> QWidget* { return new Screen; };
}

// A screen offered only to `roles`; any other role gets the role gate's
// refusal and the screen is never built.
PageBuilder gatedPage(QStringList roles, PageBuilder build);

template <typename Screen>
PageBuilder gatedPage(QStringList roles)
{
    return gatedPage(std::move(roles), page<Screen>());
}

} // namespace twl
