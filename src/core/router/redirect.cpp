/*
 * Decides from a navigation target and the session state whether to send the user elsewhere. The
 * query is stripped first, so every check below compares only the path. Public pages are matched
 * by prefix, and account owners without a chosen business are kept off the pages that need one.
 * The order of checks matters: sign-in, then setup, then public pages, then business pages.
 */
#include "core/router/redirect.h"

#include "core/services/role_rules.h"

#include <QStringList>

namespace twl {

namespace {

// The home of a role: the account dashboard for an account owner who has not
// chosen a business, the business home for everyone else.
QString homeForRole(const QString& role, const std::optional<QString>& businessId)
{
    if (role == role_rules::kAccount && (!businessId || businessId->isEmpty()))
        return QStringLiteral("/account-dashboard");
    return QStringLiteral("/business-home");
}

bool isOrIsBelow(const QString& path, const QString& base)
{
    // The added slash keeps sibling names apart: "/sales/42" is below "/sales", but "/salesreport"
    // is not.
    return path == base || path.startsWith(base + QLatin1Char('/'));
}

// Pages that work inside one business.
const QStringList& businessPages()
{
    static const QStringList pages = {
        QStringLiteral("/business-home"), QStringLiteral("/sales"),         QStringLiteral("/sales/new"),
        QStringLiteral("/customers"),     QStringLiteral("/products"),      QStringLiteral("/suppliers"),
        QStringLiteral("/purchases"),     QStringLiteral("/purchases/new"),
    };
    return pages;
}

} // namespace

QString pathOf(const QString& location)
{
    const qsizetype query = location.indexOf(QLatin1Char('?'));
    return query < 0 ? location : location.left(query);
}

bool isPublicPath(const QString& path)
{
    // For the base "/" the prefixes become "/?" and "//", so "/sales" is not public; only "/"
    // itself or "/?x=1" match.
    for (const QString& base : {QStringLiteral("/"), QStringLiteral("/login"), QStringLiteral("/setup")}) {
        if (path == base || path.startsWith(base + QLatin1Char('?')) || path.startsWith(base + QLatin1Char('/')))
            return true;
    }
    return false;
}

std::optional<QString> redirectLocation(const QString& location, const RedirectContext& context)
{
    const QString path = pathOf(location);
    const bool isPublic = isPublicPath(path);

    if (!context.loggedIn)
        return isPublic ? std::nullopt : std::optional<QString>(QStringLiteral("/"));

    if (!context.setUp) {
        // Exact matches only: "/setup/x" is sent back to "/setup".
        if (path == QStringLiteral("/setup") || path == QStringLiteral("/login"))
            return std::nullopt;
        return QStringLiteral("/setup");
    }

    if (isPublic)
        return homeForRole(context.role, context.businessId);

    const bool noBusiness = !context.businessId || context.businessId->isEmpty();
    if (context.role == role_rules::kAccount && noBusiness) {
        for (const QString& page : businessPages()) {
            if (isOrIsBelow(path, page))
                return QStringLiteral("/account-dashboard");
        }
    }
    return std::nullopt;
}

} // namespace twl
