#pragma once

#include <QString>

#include <optional>

namespace twl {

// What the redirect knows of the moment of a navigation.
struct RedirectContext {
    bool loggedIn = false;
    // Whether the first-run account setup has been completed on this machine
    // (asked of the secure store only for a signed-in user).
    bool setUp = false;
    QString role = {};
    std::optional<QString> businessId = std::nullopt;
};

// The location without its query ("/sales?x=1" -> "/sales").
QString pathOf(const QString& location);

// "/", "/login" or "/setup", alone or followed by "?" or "/".
bool isPublicPath(const QString& path);

// Where a navigation to `location` is sent instead, or none to stay:
//  1. not signed in, path not public: "/";
//  2. signed in, setup not completed: stay on exactly "/setup" or "/login",
//     else "/setup";
//  3. signed in, public path: the home of the role;
//  4. role "Account" with no business, path one of the pages that need a
//     business or below one: "/account-dashboard";
//  5. otherwise stay.
std::optional<QString> redirectLocation(const QString& location, const RedirectContext& context);

} // namespace twl
