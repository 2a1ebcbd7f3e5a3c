/*
 * Works out, by role, what the business home and its drawer offer: quick actions, drawer rows with
 * separators, payment subtitles and the five figure tiles. It also keeps a single-slot read-ahead
 * of one business's figures. readStatsAhead starts a background read and arms a connection to
 * dbChangeProvider that marks the read stale on the first change. takeStatsReadAhead hands the
 * task over only for the same business and only if the read is not stale, then empties the slot,
 * so each read can be taken at most once.
 */
#include "screens/dashboard/business_home_logic.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/services/role_guard.h"
#include "core/services/role_rules.h"
#include "core/utils/formatters.h"

namespace twl::dashboard {

namespace {

// An empty business means the slot has nothing to hand over, either because it was never filled or
// because a write made it stale or it was already taken.
struct StatsAhead {
    QString business;
    std::optional<QCoro::Task<BusinessStats>> read;
    QMetaObject::Connection staleOnWrite;
};

// Kept to the process's end: a read may still run on its worker then.
StatsAhead& statsAhead()
{
    // The object is never deleted, so no destructor runs at exit.
    static auto* ahead = new StatsAhead;
    return *ahead;
}

} // namespace

QString roleOf(const std::optional<UserSession>& session)
{
    return session ? session->role : QString();
}

bool showsBackArrow(const QString& role)
{
    return role_rules::worksAcrossBusinesses(role);
}

bool offersSupplierPayment(const QString& role)
{
    return RoleGuard::instance().canWrite(role, QStringLiteral("supplier_payments"));
}

QString homeTitle(const std::optional<UserSession>& session)
{
    // A missing name and an empty name both fall back to "Business".
    if (session && session->businessName && !session->businessName->isEmpty())
        return *session->businessName;
    return QStringLiteral("Business");
}

namespace {

// The pages of the stock and the books, each offered to the roles that may
// keep its records.
QList<Destination> backOffice(const QString& role)
{
    using role_rules::Write;
    // The order is always Products, Suppliers, Purchases, each checked separately. Products and
    // Purchases need create rights, while Suppliers needs only read rights.
    QList<Destination> pages;
    if (role_rules::mayWrite(role, QStringLiteral("products"), Write::create))
        pages.append({QStringLiteral("Products"), QStringLiteral("/products")});
    if (role_rules::mayRead(role, QStringLiteral("suppliers")))
        pages.append({QStringLiteral("Suppliers"), QStringLiteral("/suppliers")});
    if (role_rules::mayWrite(role, QStringLiteral("purchases"), Write::create))
        pages.append({QStringLiteral("Purchases"), QStringLiteral("/purchases")});
    return pages;
}

bool offersReports(const QString& role)
{
    return role_rules::seesCosts(role);
}

} // namespace

QList<Destination> quickActions(const QString& role)
{
    // These three come first for every role. The back-office pages follow, then Reports.
    QList<Destination> actions{
        {QStringLiteral("New Sale"), QStringLiteral("/sales/new")},
        {QStringLiteral("Sales"), QStringLiteral("/sales")},
        {QStringLiteral("Customers"), QStringLiteral("/customers")},
    };
    actions.append(backOffice(role));
    if (offersReports(role))
        actions.append({QStringLiteral("Reports"), QStringLiteral("/reports")});
    return actions;
}

QList<Destination> drawerEntries(const QString& role, bool isAccount)
{
    // A default Destination has an empty path, so isSeparator is true for it.
    const Destination separator{};
    QList<Destination> entries{
        {QStringLiteral("Dashboard"), QStringLiteral("/business-home")},
        {QStringLiteral("New Sale"), QStringLiteral("/sales/new")},
        {QStringLiteral("Sales History"), QStringLiteral("/sales")},
        {QStringLiteral("Customers"), QStringLiteral("/customers")},
    };
    const QList<Destination> stock = backOffice(role);
    // A separator goes before a group only when the group has rows. For example, a role with no
    // back-office pages and no reports that is not the account gets Dashboard, New Sale, Sales
    // History, Customers, one separator and Settings.
    if (!stock.isEmpty()) {
        entries.append(separator);
        entries.append(stock);
    }
    if (offersReports(role)) {
        entries.append(separator);
        entries.append({QStringLiteral("Reports"), QStringLiteral("/reports")});
    }
    if (isAccount) {
        entries.append(separator);
        entries.append({QStringLiteral("All Businesses"), QStringLiteral("/account-dashboard")});
        entries.append({QStringLiteral("Users"), QStringLiteral("/users")});
    }
    entries.append(separator);
    entries.append({QStringLiteral("Settings"), QStringLiteral("/settings")});
    return entries;
}

bool isCurrentPath(const QString& path, const QString& location)
{
    // Everything after the first '?' is dropped, so "/sales?id=3" matches "/sales". "/sales/new"
    // does not match "/sales", because the comparison is exact.
    return location.section(QLatin1Char('?'), 0, 0) == path;
}

QString receivablesSubtitle(double receivables)
{
    // Only a positive amount counts as owed; zero or a negative balance reads "All settled".
    return receivables > 0 ? formatMoney(receivables) + QStringLiteral(" owed") : QStringLiteral("All settled");
}

QString payablesSubtitle(double payables)
{
    return payables > 0 ? formatMoney(payables) + QStringLiteral(" due") : QStringLiteral("All settled");
}

// Receivables take their tone from owedTone. Payables are alarm-toned only when positive.
QList<Figure> statTiles(const BusinessStats& stats)
{
    return {
        {QStringLiteral("Today's Sales"), formatMoney(stats.todaySales), FigureTone::today},
        {QStringLiteral("Month Sales"), formatMoney(stats.monthSales), FigureTone::month},
        {QStringLiteral("Customers Owe"), formatMoney(stats.receivables), owedTone(stats.receivables)},
        {QStringLiteral("Stock Value"), formatMoney(stats.stockValue), FigureTone::stock},
        {QStringLiteral("We Owe Suppliers"), formatMoney(stats.payables),
         stats.payables > 0 ? FigureTone::alarm : FigureTone::settled},
    };
}

// The old watcher is disconnected first, so it cannot mark the new business stale. Assigning read
// replaces any earlier task in the slot.
void readStatsAhead(const QString& businessId)
{
    StatsAhead& ahead = statsAhead();
    QObject::disconnect(ahead.staleOnWrite);
    ahead.business = businessId;
    ahead.read =
        LocalDb::instance().readInBackground([businessId](SqlDb& db) { return computeBusinessStats(db, businessId); });
    // What a counted write changed may be missing from the read.
    ahead.staleOnWrite = QObject::connect(&dbChangeProvider(), &Notifier::changed, [] {
        // On the first database change it clears the business, which makes take return none, and
        // then disconnects itself. The task stays in the slot until a later read replaces it.
        StatsAhead& stale = statsAhead();
        QObject::disconnect(stale.staleOnWrite);
        stale.business.clear();
    });
}

std::optional<QCoro::Task<BusinessStats>> takeStatsReadAhead(const QString& businessId)
{
    StatsAhead& ahead = statsAhead();
    // The empty-business check covers both a stale read and a slot that was never filled.
    if (!ahead.read || ahead.business.isEmpty() || ahead.business != businessId)
        return std::nullopt;
    QObject::disconnect(ahead.staleOnWrite);
    ahead.business.clear();
    // Moving the task out and resetting the slot means a second take for the same business returns
    // none.
    std::optional<QCoro::Task<BusinessStats>> read = std::move(ahead.read);
    ahead.read.reset();
    return read;
}

} // namespace twl::dashboard
