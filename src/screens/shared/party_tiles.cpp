/*
 * Paints each row of a party's history as a tile, choosing by the row's kind: a bordered card for
 * a document and a green tinted strip for a payment. tileHeight and paintDocument follow the same
 * vertical layout built from the k-constants, so the height kept for a tile matches what is drawn
 * in it. Subclasses supply lineOf, which turns each entry of a document's lines into the four
 * column texts, and a Look that sets the glyph, the total's colour and the name weight. texts
 * gives the same content as plain strings. tint and setTone give widgets the same tinted look
 * through style sheets.
 */
#include "screens/shared/party_tiles.h"

#include "core/services/balances.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/icons.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>

namespace twl::shared {

namespace {

// Vertical sizes in pixels: the padding above and below, the header row, one document line, a
// line's note, and the footer that holds the pills.
constexpr int kPad = 12;
constexpr int kHead = 24;
constexpr int kLine = 22;
constexpr int kNote = 16;
constexpr int kFoot = 26;

QString paidText(const Row& row)
{
    return QStringLiteral("Paid: ") + formatMoney(row.real("paid"));
}

QString balanceText(const Row& row)
{
    return QStringLiteral("Balance: ") + formatMoney(row.real("owing"));
}

QString paymentTitle(const Row& row)
{
    return QStringLiteral("Payment \u2014 ") + methodOf(row);
}

QString paymentDate(const Row& row)
{
    return formatDate(parseDate(row.text("payment_date")));
}

} // namespace

PartyHistoryDelegate::PartyHistoryDelegate(Look look, QObject* parent)
    : RecordTileDelegate(parent), look_(std::move(look))
{}

bool PartyHistoryDelegate::isPayment(const Row& row)
{
    return row.text("kind") == QLatin1String("payment");
}

int PartyHistoryDelegate::tileHeight(const Row& row, int) const
{
    if (isPayment(row))
        return row.isNull("notes") ? 64 : 84;
    int lines = 0;
    for (const QVariant& line : row.value("lines").toList())
        lines += kLine + (lineOf(line.toMap()).note.isEmpty() ? 0 : kNote);
    // The 4 is the gap under the header, and the 9 is the 4 and 5 around the divider in
    // paintDocument. Example: two lines, one with a note, give 22 + 16 + 22 = 60 for the lines, so
    // the tile is 12 + 24 + 4 + 60 + 9 + 26 + 12 = 147.
    return kPad + kHead + 4 + lines + 9 + kFoot + kPad;
}

void PartyHistoryDelegate::paintTile(QPainter* p, const QRect& tile, const Row& row, const TileState& state) const
{
    if (isPayment(row))
        paintPayment(p, tile, row);
    else
        paintDocument(p, tile, row, state);
}

QMap<QString, QString> PartyHistoryDelegate::texts(const Row& row) const
{
    if (isPayment(row)) {
        QMap<QString, QString> out{{QStringLiteral("title"), paymentTitle(row)},
                                   {QStringLiteral("date"), paymentDate(row)},
                                   {QStringLiteral("amount"), formatMoney(row.real("amount"))}};
        if (!row.isNull("notes"))
            out.insert(QStringLiteral("notes"), row.text("notes"));
        return out;
    }
    QStringList lines;
    for (const QVariant& value : row.value("lines").toList()) {
        const DocumentLine line = lineOf(value.toMap());
        QStringList parts{line.name};
        if (!line.note.isEmpty())
            parts << line.note;
        parts << line.quantity << line.price << line.amount;
        // Each document line becomes one line of text, its parts joined by spaces, with the note
        // included only when there is one.
        lines << parts.join(QLatin1Char(' '));
    }
    return {{QStringLiteral("title"), row.text("title")},
            {QStringLiteral("total"), formatMoney(row.real("total"))},
            {QStringLiteral("paid"), paidText(row)},
            {QStringLiteral("balance"), balanceText(row)},
            {QStringLiteral("lines"), lines.join(QStringLiteral("\n"))}};
}

void PartyHistoryDelegate::paintDocument(QPainter* p, const QRect& tile, const Row& row, const TileState& state) const
{
    tiles::card(p, tile, state);
    const QRect inner = tile.adjusted(14, kPad, -14, -kPad);
    const QRect head(inner.left(), inner.top(), inner.width(), kHead);
    tiles::glyph(p, QRect(head.left(), head.top(), 18, kHead), look_.glyph, AppTheme::primary, 18);
    const QFont& totalFont = tiles::figureFont(14, 500);
    const QString total = formatMoney(row.real("total"));
    // The total is measured first so the title can take the rest of the header: 26 pixels go to
    // the glyph on the left, and an 8 pixel gap is left before the total.
    const int totalWidth = tiles::textWidth(totalFont, total) + 4;
    tiles::text(p, QRect(head.right() - totalWidth, head.top(), totalWidth, kHead), total, totalFont, look_.totalColor,
                Qt::AlignRight | Qt::AlignVCenter);
    tiles::text(p, QRect(head.left() + 26, head.top(), head.width() - 26 - totalWidth - 8, kHead), row.text("title"),
                tiles::font(14, 600), AppTheme::text);

    int y = head.bottom() + 1 + 4;
    const int left = inner.left() + 26;
    const int width = inner.right() - left;
    // The widths of the columns: 2, 1, 1, 1.
    const int unit = width / 5;
    for (const QVariant& value : row.value("lines").toList()) {
        const DocumentLine line = lineOf(value.toMap());
        tiles::text(p, QRect(left, y, 2 * unit - 6, kLine), line.name, tiles::font(13, look_.nameWeight),
                    AppTheme::text);
        tiles::text(p, QRect(left + 2 * unit, y, unit - 6, kLine), line.quantity, tiles::font(13),
                    AppTheme::textSecondary, Qt::AlignRight | Qt::AlignVCenter);
        tiles::text(p, QRect(left + 3 * unit, y, unit - 6, kLine), line.price, tiles::font(13), AppTheme::textSecondary,
                    Qt::AlignRight | Qt::AlignVCenter);
        // The amount column takes width - 4 * unit rather than unit, so it absorbs the remainder
        // of the division: at width 303 the unit is 60 and the amount gets 63. Every other column
        // leaves 6 pixels before the next one.
        tiles::text(p, QRect(left + 4 * unit, y, width - 4 * unit, kLine), line.amount, tiles::figureFont(13),
                    AppTheme::text, Qt::AlignRight | Qt::AlignVCenter);
        y += kLine;
        if (!line.note.isEmpty()) {
            // The note is drawn 4 pixels up into the line above it, while y still moves on by the
            // full kNote that tileHeight counts.
            tiles::text(p, QRect(left, y - 4, 2 * unit - 6, kNote), line.note, tiles::font(12), AppTheme::textMuted);
            y += kNote;
        }
    }
    y += 4;
    // The painter is saved and restored so the divider's pen does not carry over into later
    // drawing.
    p->save();
    p->setPen(AppTheme::border);
    p->drawLine(inner.left(), y, inner.right(), y);
    p->restore();
    y += 5;

    const QString paid = paidText(row);
    const QString balance = balanceText(row);
    const QSize paidSize = tiles::pillSize(paid);
    const QSize balanceSize = tiles::pillSize(balance);
    // The pills are centred vertically in the kFoot band, and both take their top from the paid
    // pill's height.
    const int pillTop = y + (kFoot - paidSize.height()) / 2;
    tiles::pill(p, QRect(QPoint(inner.left(), pillTop), paidSize), paid, AppTheme::success);
    tiles::pill(p, QRect(QPoint(inner.left() + paidSize.width() + 8, pillTop), balanceSize), balance,
                isOwedAmount(row.real("owing")) ? AppTheme::error : AppTheme::success);
}

void PartyHistoryDelegate::paintPayment(QPainter* p, const QRect& tile, const Row& row) const
{
    const QColor green = AppTheme::success;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QColor ground = green;
    // Alphas of 26 and 77 out of 255 give a ground of about 10% and an edge of about 30% of the
    // green, the same values tint uses for widgets.
    ground.setAlpha(26);
    QColor edge = green;
    edge.setAlpha(77);
    p->setPen(edge);
    p->setBrush(ground);
    // Moving the rectangle half a pixel inwards puts the one-pixel antialiased border on whole
    // pixels inside the tile. The radius of 12 matches tint's border-radius.
    p->drawRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p->restore();
    tiles::glyph(p, QRect(tile.left() + 14, tile.top() + 10, 20, 24), icons::payment, green, 20);

    const QFont& amountFont = tiles::figureFont(15, 500);
    const QString amount = formatMoney(row.real("amount"));
    const int amountWidth = tiles::textWidth(amountFont, amount) + 4;
    tiles::text(p, QRect(tile.right() - 14 - amountWidth, tile.top() + 10, amountWidth, 24), amount, amountFont, green,
                Qt::AlignRight | Qt::AlignVCenter);
    const int left = tile.left() + 14 + 20 + 12;
    // The title, date and notes share the width between the 20 pixel icon column and the amount,
    // less an 8 pixel gap.
    const int width = tile.right() - 14 - amountWidth - 8 - left;
    int y = tile.top() + 10;
    tiles::text(p, QRect(left, y, width, 22), paymentTitle(row), tiles::font(14, 600), AppTheme::text);
    y += 22;
    tiles::text(p, QRect(left, y, width, 20), paymentDate(row), tiles::font(13), AppTheme::textSecondary);
    y += 20;
    if (!row.isNull("notes"))
        tiles::text(p, QRect(left, y, width, 20), row.text("notes"), tiles::font(13), AppTheme::textMuted);
}

void tint(QFrame* box, const QColor& color)
{
    // The "#name" selector limits the rule to this frame, so its children do not inherit the
    // ground and border. This needs the frame to have an object name.
    const QString sheet = QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                              .arg(box->objectName(), rgba(color, 26), rgba(color, 77));
    // Comparing first skips setStyleSheet when nothing has changed, because setting a style sheet
    // makes Qt re-polish the widget.
    if (box->styleSheet() != sheet)
        box->setStyleSheet(sheet);
}

void setTone(QLabel* label, const QColor& color)
{
    // QColor::name() gives #rrggbb, so any alpha in the colour is dropped.
    const QString sheet = QStringLiteral("color: %1; background: transparent;").arg(color.name());
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

} // namespace twl::shared
