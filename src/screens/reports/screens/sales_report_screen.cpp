/*
 * Shows sales lines as cards and builds the summary, the top five and the export for the sales
 * report. The constructor hands the base screen the sales texts, search fields, query family, line
 * SQL and totals function, together with a SaleLineCard that paints each row. Summary and top five
 * are worked out either from the listed rows or from pre-aggregated totals rows. Both paths end in
 * figuresOf, so they show the same five figures. currentExport chooses between streaming lines by
 * key and search, or exporting the rows already listed with their range.
 */
#include "screens/reports/screens/sales_report_screen.h"

#include "core/services/balances.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "screens/reports/report_logic.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/reports/widgets/report_cards.h"

#include <QPainter>

namespace twl::reports {

namespace {

QColor signColor(double value, const QColor& good)
{
    // Only a strictly negative value takes the error colour, so a profit of -5 shows as an error
    // while 0 keeps `good`.
    return value < 0 ? AppTheme::error : good;
}

// One sale line: product and batch with the sold value and date; quantity,
// price and cost; bought, sold, profit and margin; paid and balance; the
// customer.
class SaleLineCard : public ReportCardDelegate {
public:
    using ReportCardDelegate::ReportCardDelegate;

    int tileHeight(const Row&, int) const override
    {
        // Adds up padding on both sides, the 40 reserved for the heading, the cells row, two box
        // rows with 6 between them, the 18-high customer line, and the 10 gaps. These steps mirror
        // the y increments in paintTile, so a change to one must be made in the other.
        return 2 * cards::kPadding + 40 + 10 + cards::kCellsHeight + 10 + 2 * cards::kBoxHeight + 6 + 10 + 18;
    }

    void paintTile(QPainter* p, const QRect& tile, const Row& line) const override
    {
        cards::frame(p, tile);
        // All drawing is inset by kPadding on every side of the framed tile.
        const QRect in = tile.adjusted(cards::kPadding, cards::kPadding, -cards::kPadding, -cards::kPadding);
        int y = cards::lineHeading(p, in, line.text("product_name"), formatMoney(line.real("sold_value")),
                                   AppTheme::text, "Batch: " + line.text("batch_number"), AppTheme::primary,
                                   dateText(line.text("sale_date")));
        y += 10;
        cards::cells(p, QRect(in.left(), y, in.width(), cards::kCellsHeight),
                     {{qtyText(line), "Qty", {}},
                      {formatMoney(line.real("unit_price")), "Price", {}},
                      {formatMoney(line.real("unit_cost")), "Cost", {}}},
                     3);
        y += cards::kCellsHeight + 10;
        // Profit is read once so the box's text and its sign colour come from the same value.
        const double profit = line.real("profit");
        // The margin's colour is chosen from the numeric marginOf, not from the formatted
        // marginText.
        cards::boxes(
            p, QRect(in.left(), y, in.width(), cards::kBoxHeight),
            {{formatMoney(line.real("bought_value")), "Bought", AppTheme::textSecondary},
             {formatMoney(line.real("sold_value")), "Sold", AppTheme::positive},
             {formatMoney(profit), "Profit", signColor(profit, AppTheme::positive)},
             {salesreport::marginText(line), "Margin", signColor(salesreport::marginOf(line), AppTheme::primary)}},
            4);
        y += cards::kBoxHeight + 6;
        // Balance is red when isOwedAmount says it is owed; anything else, including zero, is
        // positive.
        const double balance = line.real("balance_due");
        cards::boxes(p, QRect(in.left(), y, in.width(), cards::kBoxHeight),
                     {{formatMoney(line.real("amount_paid")), "Paid", AppTheme::text},
                      {formatMoney(balance), "Balance", isOwedAmount(balance) ? AppTheme::error : AppTheme::positive}},
                     4);
        y += cards::kBoxHeight + 10;
        cards::text(p, QRect(in.left(), y, in.width(), 18), "Customer: " + line.text("customer_name"),
                    AppTheme::textFont(12), AppTheme::textSecondary);
    }
};

QList<Figure> figuresOf(const salesreport::Summary& s)
{
    return {{formatMoney(s.revenue), "Revenue", AppTheme::positive},
            {formatMoney(s.cost), "Cost", AppTheme::textMuted},
            {formatMoney(s.profit), "Profit", signColor(s.profit, AppTheme::positive)},
            {formatMoney(s.paid), "Paid", AppTheme::text},
            {formatMoney(s.owed), "Owed", s.owed > 0 ? AppTheme::error : AppTheme::textMuted}};
}

} // namespace

SalesReportScreen::SalesReportScreen(QWidget* parent)
    : ReportScreen({salesreport::kTitle, salesreport::kHint, salesreport::kEmptyText, salesreport::kTopFiveTitle,
                    AppTheme::positive, salesreport::kSearchFields, &salesreport::family(), &salesreport::lineSql(),
                    &salesreport::totals},
                   new SaleLineCard, parent)
{
    setObjectName(QStringLiteral("SalesReportScreen"));
    // Rendered only after the base is built with the card delegate and the object name is set.
    render();
}

QList<TopFiveItem> SalesReportScreen::topFive(const Rows& listed) const
{
    return salesreport::topFive(listed);
}

std::optional<QList<Figure>> SalesReportScreen::summary(const Rows& listed) const
{
    return figuresOf(salesreport::summarize(listed));
}

QList<TopFiveItem> SalesReportScreen::topFiveOfTotals(const Rows& totals) const
{
    return salesreport::topFiveOf(totals);
}

std::optional<QList<Figure>> SalesReportScreen::summaryOfTotals(const Rows& totals) const
{
    return figuresOf(salesreport::summaryOf(totals));
}

ReportExport SalesReportScreen::currentExport() const
{
    // A windowed screen exports by key and search, so its lines are read again when exported;
    // otherwise the listed rows and the range are exported as held.
    return isWindowed() ? salesreport::exportOfLines(key(), search()) : salesreport::exportOf(listedRows(), range());
}

} // namespace twl::reports
