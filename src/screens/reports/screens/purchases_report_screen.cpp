/*
 * Draws the purchases report as cards of lines with a three-figure bar of total, paid and owed.
 * The screen hands ReportScreen the purchases family, lineSql and purchases::totals, so it can
 * either list lines in memory or read them in windows. The in-memory overrides sum the listed rows
 * through the purchases logic. The totals overrides read the rows that purchases::totals built,
 * and the export follows whichever mode is active.
 */
#include "screens/reports/screens/purchases_report_screen.h"

#include "core/services/balances.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "screens/reports/report_logic.h"
#include "screens/reports/screens/purchases_report_logic.h"
#include "screens/reports/widgets/report_cards.h"

#include <QPainter>

namespace twl::reports {

namespace {

// One purchase line: product and batch with the bought value and date;
// quantity, unit cost, base units and cost per base unit; paid and balance;
// the supplier.
class PurchaseLineCard : public ReportCardDelegate {
public:
    using ReportCardDelegate::ReportCardDelegate;

    int tileHeight(const Row&, int) const override
    {
        // Fixed for every row and width: heading, cells, boxes and supplier line with 10-pixel
        // gaps, as paintTile lays them out.
        return 2 * cards::kPadding + 40 + 10 + cards::kCellsHeight + 10 + cards::kBoxHeight + 10 + 18;
    }

    void paintTile(QPainter* p, const QRect& tile, const Row& line) const override
    {
        cards::frame(p, tile);
        const QRect in = tile.adjusted(cards::kPadding, cards::kPadding, -cards::kPadding, -cards::kPadding);
        // Returns the y below the heading, from which the rest is laid out.
        int y = cards::lineHeading(p, in, line.text("product_name"), formatMoney(line.real("bought_value")),
                                   AppTheme::error, "Batch: " + line.text("batch_number"), AppTheme::textSecondary,
                                   dateText(line.text("purchase_date")));
        y += 10;
        cards::cells(p, QRect(in.left(), y, in.width(), cards::kCellsHeight),
                     {{qtyText(line), "Qty", {}},
                      {formatMoney(line.real("unit_cost")), "Unit Cost", {}},
                      {toFixed(line.real("base_qty"), 2), "Base Units", {}},
                      {formatMoney(line.real("cost_per_base_unit")), "Cost/Base", {}}},
                     4);
        y += cards::kCellsHeight + 10;
        const double balance = line.real("balance_due");
        // A balance that isOwedAmount accepts shows in the error colour, any other in the positive
        // colour.
        cards::boxes(p, QRect(in.left(), y, in.width(), cards::kBoxHeight),
                     {{formatMoney(line.real("amount_paid")), "Paid", AppTheme::text},
                      {formatMoney(balance), "Balance", isOwedAmount(balance) ? AppTheme::error : AppTheme::positive}},
                     2);
        y += cards::kBoxHeight + 10;
        cards::text(p, QRect(in.left(), y, in.width(), 18), "Supplier: " + line.text("supplier_name"),
                    AppTheme::textFont(12), AppTheme::textSecondary);
    }
};

QList<Figure> figuresOf(const purchases::Totals& t)
{
    // Owed takes the error colour only when above 0, and muted otherwise.
    return {{formatMoney(t.total), "Total", AppTheme::error},
            {formatMoney(t.paid), "Paid", AppTheme::text},
            {formatMoney(t.owed), "Owed", t.owed > 0 ? AppTheme::error : AppTheme::textMuted}};
}

} // namespace

PurchasesReportScreen::PurchasesReportScreen(QWidget* parent)
    : ReportScreen({purchases::kTitle, purchases::kHint, purchases::kEmptyText, purchases::kTopFiveTitle,
                    AppTheme::error, purchases::kSearchFields, &purchases::family(), &purchases::lineSql(),
                    &purchases::totals},
                   new PurchaseLineCard, parent)
{
    setObjectName(QStringLiteral("PurchasesReportScreen"));
    render();
}

QList<TopFiveItem> PurchasesReportScreen::topFive(const Rows& listed) const
{
    return purchases::topFive(listed);
}

// Figures from the rows as listed, with paid and owed counted once per purchase.
std::optional<QList<Figure>> PurchasesReportScreen::summary(const Rows& listed) const
{
    return figuresOf(purchases::summarize(listed));
}

QList<TopFiveItem> PurchasesReportScreen::topFiveOfTotals(const Rows& totals) const
{
    return purchases::topFiveOf(totals);
}

// Figures from the first row of purchases::totals, or zeros when it gave no rows.
std::optional<QList<Figure>> PurchasesReportScreen::summaryOfTotals(const Rows& totals) const
{
    return figuresOf(purchases::totalsOf(totals));
}

ReportExport PurchasesReportScreen::currentExport() const
{
    // Windowed, the export reads every line the key and search keep, since only one window is in
    // memory. Otherwise it exports the listed rows.
    return isWindowed() ? purchases::exportOfLines(key(), search()) : purchases::exportOf(listedRows(), range());
}

} // namespace twl::reports
