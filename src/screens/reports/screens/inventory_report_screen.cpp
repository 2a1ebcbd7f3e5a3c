/*
 * The inventory report's screen: each batch is painted as a card, the title bar gets a low-stock
 * toggle, and a summary bar sits above the list. An opening page can show before the whole list
 * lands. openingRows starts a read of inventory::opening whenever the member or its read count
 * changes. readOpening keeps that read's rows and summary only if the screen still exists and no
 * newer read began, then re-renders. lowStock_ filters the shown rows and picks the empty text,
 * while the export and the summary use the unfiltered listed rows.
 */
#include "screens/reports/screens/inventory_report_screen.h"

#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "screens/reports/widgets/report_cards.h"
#include "widgets/icons.h"
#include "widgets/pill.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

#include <memory>

namespace twl::reports {

namespace {

// Used as the border of a low batch, so it reads weaker than an empty batch's full error colour.
QColor halfOpaque(QColor color)
{
    color.setAlphaF(0.5);
    return color;
}

// One batch: product and batch with the stock badge; the share sold; cost,
// stock value and the last purchase and sale.
class BatchCard : public ReportCardDelegate {
public:
    using ReportCardDelegate::ReportCardDelegate;

    int tileHeight(const Row&, int) const override
    {
        // Padding above and below, the 44-pixel header with the badge, a 10 gap, 26 for the bar
        // and sold line, another 10 gap, then the cells. paintTile steps y by the same amounts, so
        // a change here must be matched there.
        return 2 * cards::kPadding + 44 + 10 + 26 + 10 + cards::kCellsHeight;
    }

    void paintTile(QPainter* p, const QRect& tile, const Row& batch) const override
    {
        using inventory::StockState;
        const StockState state = inventory::stockState(batch);
        // Empty batches get the error colour and low ones half-opaque primary, both at width 1.5.
        // In-stock ones pass a default QColor at width 1.
        const QColor border = state == StockState::Out ? AppTheme::error
            : state == StockState::Low                 ? halfOpaque(AppTheme::primary)
                                                       : QColor();
        cards::frame(p, tile, border, state == StockState::In ? 1 : 1.5);
        const QRect in = tile.adjusted(cards::kPadding, cards::kPadding, -cards::kPadding, -cards::kPadding);
        // The badge takes the right 120 pixels, and the name and batch texts stop 8 pixels before
        // it.
        const int badgeWidth = 120;
        int y = in.top();
        cards::text(p, QRect(in.left(), y, in.width() - badgeWidth - 8, 22), batch.text("product_name"),
                    AppTheme::textFont(15, 700), AppTheme::text);
        cards::text(p, QRect(in.left(), y + 22, in.width() - badgeWidth - 8, 20),
                    "Batch: " + batch.text("batch_number"), AppTheme::figureFont(12), AppTheme::textSecondary);

        const QColor tone = state == StockState::Out ? AppTheme::error
            : state == StockState::Low               ? AppTheme::primary
                                                     : AppTheme::textSecondary;
        const QRect badge(in.right() - badgeWidth, y, badgeWidth, 44);
        p->save();
        p->setPen(Qt::NoPen);
        // In-stock badges use the raised colour as it is. Out and low ones are their tone at 14%
        // alpha, while their text keeps the full tone.
        QColor fill = state == StockState::In ? AppTheme::raised : tone;
        if (state != StockState::In)
            fill.setAlphaF(0.14);
        p->setBrush(fill);
        p->drawRoundedRect(badge, 8, 8);
        p->restore();
        cards::text(p, QRect(badge.left() + 6, badge.top() + 4, badge.width() - 12, 20),
                    toFixed(batch.real("in_stock"), 1) + " " + batch.text("base_unit_name"),
                    AppTheme::figureFont(13, 700), state == StockState::In ? AppTheme::text : tone, Qt::AlignCenter);
        cards::text(p, QRect(badge.left() + 6, badge.top() + 24, badge.width() - 12, 16),
                    state == StockState::Out       ? QStringLiteral("Out of stock")
                        : state == StockState::Low ? QStringLiteral("Low stock")
                                                   : QStringLiteral("In stock"),
                    AppTheme::textFont(11, 600), tone, Qt::AlignCenter);
        y += 44 + 10;

        // With no initial stock above 0 there is no bar or sold line. y still advances below, so
        // every card's cells sit at the same height. For example, 18 sold of 20 gives 90, a bar
        // filled to 0.9 in the positive colour because 90 is above 80.
        if (const std::optional<double> percent = inventory::percentSold(batch)) {
            cards::progress(p, QRect(in.left(), y, in.width(), 6), *percent / 100,
                            *percent > 80 ? AppTheme::positive : AppTheme::primary);
            cards::text(p, QRect(in.left(), y + 9, in.width(), 16), inventory::soldLine(batch), AppTheme::textFont(11),
                        AppTheme::textSecondary);
        }
        y += 26 + 10;
        // All four cells share one row, as the last argument says.
        cards::cells(p, QRect(in.left(), y, in.width(), cards::kCellsHeight),
                     {{formatMoney(batch.real("cost_per_base_unit")), "Cost/Unit", {}},
                      {formatMoney(batch.real("stock_value")), "Stock Value", {}},
                      {dateTextOr(batch.text("last_purchased"), QStringLiteral("—")), "Last Purchased", {}},
                      {dateTextOr(batch.text("last_sold"), QStringLiteral("Not sold")), "Last Sold", {}}},
                     4);
    }
};

} // namespace

InventoryReportScreen::InventoryReportScreen(QWidget* parent)
    : ReportScreen({inventory::kTitle, inventory::kHint, inventory::kEmptyText, inventory::kTopFiveTitle,
                    AppTheme::textSecondary, inventory::kSearchFields, &inventory::family()},
                   new BatchCard, parent)
{
    setObjectName(QStringLiteral("InventoryReportScreen"));
    // restyleToggle sets the check from lowStock_ on every change, so the button's checked state
    // always follows the field.
    toggle_ = titleBar()->addAction(icons::warningAmber, QStringLiteral("Low Stock"),
                                    [this] { setLowStockOnly(!lowStock_); });
    toggle_->setObjectName(QStringLiteral("LowStockToggle"));
    toggle_->setText(QStringLiteral("Low Stock"));
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setCheckable(true);
    toggle_->setFixedSize(124, 40);
    restyleToggle();

    summaryBar_ = new QWidget(this);
    summaryBar_->setObjectName(QStringLiteral("InventorySummary"));
    auto* layout = new QHBoxLayout(summaryBar_);
    layout->setContentsMargins(16, 4, 16, 8);
    summaryText_ = new QLabel(summaryBar_);
    summaryText_->setTextFormat(Qt::PlainText);
    summaryText_->setProperty("muted", true);
    summaryText_->setFont(AppTheme::textFont(12));
    layout->addWidget(summaryText_);
    layout->addStretch(1);
    lowPill_ = new Pill(QString(), AppTheme::error, summaryBar_);
    layout->addWidget(lowPill_);
    insertBar(summaryBar_);
    // Comes last because renderExtra reaches summaryBar_, which must already exist.
    render();
}

void InventoryReportScreen::setLowStockOnly(bool on)
{
    lowStock_ = on;
    restyleToggle();
    render();
}

void InventoryReportScreen::restyleToggle()
{
    const QColor color = lowStock_ ? AppTheme::error : AppTheme::textSecondary;
    toggle_->setChecked(lowStock_);
    toggle_->setIcon(icons::icon(lowStock_ ? icons::warning : icons::warningAmber, color, 20));
    toggle_->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(color.name()));
}

Rows InventoryReportScreen::shownRows(const Rows& listed) const
{
    return inventory::lowStockOnly(listed, lowStock_);
}

QList<TopFiveItem> InventoryReportScreen::topFive(const Rows& listed) const
{
    return inventory::topFive(listed);
}

QString InventoryReportScreen::emptyText() const
{
    return lowStock_ ? inventory::kEmptyLowStockText : inventory::kEmptyText;
}

const Rows* InventoryReportScreen::openingRows(const ReportMember& member)
{
    // A changed member or read count means new rows, so the old opening is dropped and nullptr is
    // returned until the new read lands. Bumping the generation makes any earlier read still
    // running discard its result.
    if (openingMember_ != &member || openingRead_ != member.readCount()) {
        openingMember_ = &member;
        openingRead_ = member.readCount();
        opening_.reset();
        readOpening(key(), ++openingGeneration_);
    }
    return opening_ ? &opening_->first : nullptr;
}

QCoro::Task<> InventoryReportScreen::readOpening(ReportKey key, quint64 generation)
{
    // The screen may be destroyed while the read is awaited, and this pointer turns null if so.
    QPointer<InventoryReportScreen> self(this);
    // The read hands back only rows, so the summary comes back through this object, shared by the
    // lambda and the coroutine.
    auto summary = std::make_shared<inventory::Summary>();
    ReportRead read = [key, summary](SqlDb& db) {
        inventory::Opening opening = inventory::opening(db, key);
        *summary = opening.summary;
        return std::move(opening.first);
    };
    Rows first;
    try {
        auto task = runReportRead(std::move(read));
        first = co_await std::move(task);
    } catch (...) {
        // The busy ring stays until the member's own read lands, which
        // shows its failure where the rows would be.
        co_return;
    }
    if (!self || generation != openingGeneration_)
        co_return; // closed, or another read of the member began
    opening_ = inventory::Opening{*summary, std::move(first)};
    render();
}

void InventoryReportScreen::showSummary(const inventory::Summary& summary)
{
    summaryText_->setText(inventory::summaryText(summary));
    // The pill reads, for example, "3 low stock" and is hidden at zero.
    lowPill_->setText(QString::number(summary.lowStock) + QStringLiteral(" low stock"));
    lowPill_->setVisible(summary.lowStock > 0);
}

void InventoryReportScreen::renderExtra(bool loaded, const Rows& listed)
{
    // This relies on opening_ holding a result whenever showsOpening() is true before loading,
    // since it is dereferenced below. With neither loaded rows nor an opening, the bar is hidden.
    const bool opening = !loaded && showsOpening();
    summaryBar_->setVisible(loaded || opening);
    if (loaded)
        showSummary(inventory::summarize(listed));
    else if (opening)
        showSummary(opening_->summary);
}

ReportExport InventoryReportScreen::currentExport() const
{
    // Uses the listed rows, not shownRows, so the low-stock toggle never narrows the export.
    return inventory::exportOf(listedRows());
}

} // namespace twl::reports
