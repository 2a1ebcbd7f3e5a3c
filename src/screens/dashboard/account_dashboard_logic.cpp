/*
 * Works out the greeting, the clock line and the figures of the homes from BizStats, taking the
 * time from the application clock.
 */
#include "screens/dashboard/account_dashboard_logic.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/utils/formatters.h"

namespace twl::dashboard {

// Hour 11 gives morning, 12 afternoon and 17 evening.
QString greetingFor(int hour)
{
    if (hour < 12)
        return QStringLiteral("Good morning");
    if (hour < 17)
        return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

QString greetingLine(const std::optional<UserSession>& session)
{
    // Without a session the line ends with ", " and nothing after it.
    const int hour = AppServices::clock().now().time().hour();
    return greetingFor(hour) + QStringLiteral(", ") + (session ? session->username : QString());
}

QString nowLine()
{
    return formatDateTime(AppServices::clock().now());
}

FigureTone owedTone(double owed)
{
    // A NaN fails the comparison and reads as settled.
    return owed > 0 ? FigureTone::owed : FigureTone::settled;
}

QList<Figure> accountSummary(const QList<BizStats>& businesses)
{
    double today = 0, month = 0, owed = 0, stock = 0;
    for (const BizStats& biz : businesses) {
        today += biz.today;
        month += biz.month;
        owed += biz.owed; // each already floored at 0
        stock += biz.stockValue;
    }
    // The owed tone follows the summed total, so when every business owes 0 the summary shows
    // settled.
    return {
        {QStringLiteral("Today's Sales"), formatMoney(today), FigureTone::today},
        {QStringLiteral("Month Sales"), formatMoney(month), FigureTone::month},
        {QStringLiteral("Customers Owe"), formatMoney(owed), owedTone(owed)},
        {QStringLiteral("Stock Value"), formatMoney(stock), FigureTone::stock},
    };
}

QList<Figure> businessChips(const BizStats& business)
{
    QList<Figure> chips{
        {QStringLiteral("Today"), formatMoney(business.today), FigureTone::today},
        {QStringLiteral("Month"), formatMoney(business.month), FigureTone::month},
        {QStringLiteral("Owed"), formatMoney(business.owed), owedTone(business.owed)},
    };
    // Low Stock shows the count as a plain number and appears only above zero.
    if (business.lowStock > 0)
        chips.append({QStringLiteral("Low Stock"), QString::number(business.lowStock), FigureTone::alarm});
    return chips;
}

} // namespace twl::dashboard
