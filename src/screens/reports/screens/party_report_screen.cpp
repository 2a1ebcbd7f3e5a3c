/*
 * Draws the customers and suppliers reports as card lists and ties each to its kind, family and
 * card. PartyCard paints one party from a PartyLook that carries what differs between the two
 * kinds. Each leaf screen fills that look and hands it, with its kind and family, to
 * PartyReportScreen. PartyReportScreen passes the texts to ReportScreen and forwards the top five
 * and the export to the shared party logic.
 */
#include "screens/reports/screens/party_report_screen.h"

#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "screens/reports/screens/customers_report_logic.h"
#include "screens/reports/screens/suppliers_report_logic.h"
#include "screens/reports/widgets/report_cards.h"
#include "widgets/icons.h"

#include <QPainter>

namespace twl::reports {

namespace {

// What tells the two kinds of party card apart.
struct PartyLook {
    // A reference, so the kind must outlive every card built from it.
    const PartyReportKind& kind;
    QString totalLabel; // "Total Sales"
    QColor totalColor;
    QString secondColumn; // "total_paid" or "total_payments"
    QString secondLabel;
    QColor secondColor;
    QString owedLabel; // "Balance Owed: "
    QString countWord; // " sales" or " orders"
    char16_t glyph;    // 0: the name's initial
    QColor badgeColor;
};

// A party: badge, name and phone, since and count, two figures and the
// settled or owed pill.
class PartyCard : public ReportCardDelegate {
public:
    explicit PartyCard(PartyLook look) : look_(std::move(look)) {}

    int tileHeight(const Row&, int) const override
    {
        // Fixed for every row and width: the 60-pixel heading block, a 10 gap, the figure boxes, a
        // 10 gap and the 28-pixel pill, all inside the padding. paintTile lays out the same steps,
        // so a change to one must be matched in the other.
        return 2 * cards::kPadding + 60 + 10 + cards::kBoxHeight + 10 + 28;
    }

    void paintTile(QPainter* p, const QRect& tile, const Row& party) const override
    {
        cards::frame(p, tile);
        const QRect in = tile.adjusted(cards::kPadding, cards::kPadding, -cards::kPadding, -cards::kPadding);
        const QString name = party.text("name");
        // The badge gets both the uppercased initial and the glyph; a glyph of 0 leaves the
        // initial.
        cards::badge(p, QRect(in.left(), in.top() + 4, 44, 44), name.left(1).toUpper(), look_.glyph, look_.badgeColor);
        const int x = in.left() + 56;
        const int w = in.right() - x;
        int y = in.top();
        cards::text(p, QRect(x, y, w, 20), name, AppTheme::textFont(15, 700), AppTheme::text);
        y += 20;
        if (!party.isNull("phone"))
            cards::text(p, QRect(x, y, w, 18), party.text("phone"), AppTheme::textFont(12), AppTheme::textSecondary);
        // The phone's row is kept even when the phone is NULL, so the since line stays in place.
        y += 20;
        cards::text(p, QRect(x, y, w, 18),
                    "Since: " + dateText(party.text(look_.kind.sinceColumn)) + "  ·  "
                        + countText(party.integer(look_.kind.countColumn), look_.countWord),
                    AppTheme::textFont(12), AppTheme::textMuted);
        // Jumps past the 60-pixel heading block whatever was drawn in it, as tileHeight counts it.
        y = in.top() + 60 + 10;
        cards::boxes(p, QRect(in.left(), y, in.width(), cards::kBoxHeight),
                     {{formatMoney(party.real(look_.kind.totalColumn)), look_.totalLabel, look_.totalColor},
                      {formatMoney(party.real(look_.secondColumn)), look_.secondLabel, look_.secondColor}},
                     2);
        y += cards::kBoxHeight + 10;
        const double balance = party.real("balance_owed");
        // Zero or below counts as settled; the query already zeroes balances within the tolerance.
        const bool settled = balance <= 0;
        const QString text = settled ? QStringLiteral("Settled") : look_.owedLabel + formatMoney(balance);
        // Adds 44 pixels to the text's width, then the pill is clamped to the inner width.
        const int pillWidth = QFontMetrics(AppTheme::textFont(12, 600)).horizontalAdvance(text) + 44;
        cards::pill(p, QRect(in.left(), y, std::min(pillWidth, in.width()), 28),
                    settled ? icons::checkCircle : icons::warningAmber, text,
                    settled ? AppTheme::positive : AppTheme::error);
    }

private:
    PartyLook look_;
};

} // namespace

PartyReportScreen::PartyReportScreen(const PartyReportKind& kind, ReportFamily& family, const QColor& accent,
                                     ReportCardDelegate* card, QWidget* parent)
    : ReportScreen({kind.title, kPartyHint, kind.emptyText, kind.topFiveTitle, accent, kPartySearchFields, &family},
                   card, parent),
      kind_(kind)
{
    followListRefresh();
}

QList<TopFiveItem> PartyReportScreen::topFive(const Rows& listed) const
{
    return partyTopFive(listed, kind_);
}

CustomersReportScreen::CustomersReportScreen(QWidget* parent)
    : PartyReportScreen(customers::kind(), customers::family(), AppTheme::info,
                        new PartyCard({customers::kind(), "Total Sales", AppTheme::positive, "total_paid", "Total Paid",
                                       AppTheme::text, "Balance Owed: ", " sales", 0, AppTheme::primary}),
                        parent)
{
    setObjectName(QStringLiteral("CustomersReportScreen"));
    // render() runs last, once the object name is set and the whole object is built.
    render();
}

SuppliersReportScreen::SuppliersReportScreen(QWidget* parent)
    : PartyReportScreen(
        suppliers::kind(), suppliers::family(), AppTheme::primary,
        new PartyCard({suppliers::kind(), "Total Purchased", AppTheme::error, "total_payments", "Total Payments",
                       AppTheme::primary, "We Owe: ", " orders", icons::localShipping, AppTheme::error}),
        parent)
{
    setObjectName(QStringLiteral("SuppliersReportScreen"));
    render();
}

ReportExport PartyReportScreen::currentExport() const
{
    // Exports the rows as listed, with the screen's range in the subtitle.
    return partyExport(listedRows(), range(), kind_);
}

} // namespace twl::reports
