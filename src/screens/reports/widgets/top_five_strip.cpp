/*
 * Builds the ranked strip of report top-five cards. TopFiveStrip stays hidden until it has items
 * and then shows a title, a sideways-scrolling row and a divider. setItems reuses private TopCard
 * widgets that sit before the row's trailing stretch. Each TopCard works out its own height from
 * the optional lines its item has and paints with the same measurements, so heightFor and
 * paintEvent must add the same steps. setItems then gives every shown card the tallest card's
 * height and sizes the row and the scroll area to match.
 */
#include "screens/reports/widgets/top_five_strip.h"

#include "screens/reports/widgets/report_cards.h"
#include "widgets/input_rules.h"
#include "widgets/theme/app_theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace twl::reports {

namespace {

// A ranked card of the top-five strip, painted from its item.
class TopCard : public QWidget {
public:
    TopCard(QColor accent, QWidget* parent) : QWidget(parent), accent_(std::move(accent))
    {
        setObjectName(QStringLiteral("TopCard"));
        // The fixed width is what titleHeight measures against (kCardWidth less 12 px padding on
        // each side), so the title breaks the same way when measured as when painted.
        setFixedWidth(TopFiveStrip::kCardWidth);
    }

    // Shows `item` at `rank`; repaints only when either changed.
    void setItem(const TopFiveItem& item, int rank)
    {
        // Comparing first keeps an unchanged card from resizing and repainting when setItems
        // passes the same list again.
        if (item == item_ && rank == rank_)
            return;
        item_ = item;
        item_.title = oneLine(item.title); // a stored line break shows as a space
        rank_ = rank;
        // The card grows to fit its content; setItems later fixes every shown card to the tallest
        // one.
        setMinimumHeight(heightFor());
        setToolTip(item_.title);
        update();
    }

    int heightFor() const
    {
        // Mirrors paintEvent step by step: 12 px top padding, the 24 px badge, a 6 px gap, then
        // one or two title lines; 16 per optional line, 4 + 18 for the figure, 12 px bottom. A
        // one-line title of height H with no optional lines gives 76 + H.
        int h = 12 + 24 + 6 + titleHeight();
        if (!item_.subLine.isEmpty())
            h += 16;
        h += 4 + 18;
        if (item_.detail)
            h += 16;
        if (item_.owed)
            h += 16;
        return h + 12;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool first = rank_ == 1;
        // Inset by half the widest pen (1.5 px) so the border stays wholly inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(QPen(first ? accent_ : AppTheme::border, first ? 1.5 : 1));
        p.setBrush(AppTheme::surface);
        p.drawRoundedRect(box, 10, 10);

        const int x = 12;
        const int w = width() - 24;
        int y = 12;
        const QRect badge(x, y, 24, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(first ? accent_ : AppTheme::raised);
        p.drawEllipse(badge);
        p.setPen(first ? AppTheme::onPrimary : AppTheme::textSecondary);
        p.setFont(AppTheme::figureFont(12, 700));
        p.drawText(badge, Qt::AlignCenter, QString::number(rank_));
        y += 24 + 6;

        p.setPen(AppTheme::text);
        p.setFont(titleFont());
        const QFontMetrics fm(titleFont());
        // At most two lines, the second cut with an ellipsis.
        const QStringList lines = twoLines(item_.title, fm, w);
        for (const QString& line : lines) {
            p.drawText(QRect(x, y, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += fm.height();
        }
        if (!item_.subLine.isEmpty()) {
            cards::text(&p, QRect(x, y, w, 16), item_.subLine, AppTheme::textFont(11), AppTheme::textSecondary);
            y += 16;
        }
        y += 4;
        // The figure in the largest size that fits the card.
        QFont figure = AppTheme::figureFont(14, 700);
        // Starts at 14 and steps down while the current font is too wide, stopping at 10; a figure
        // still too wide at 10 is elided by cards::text.
        for (int size = 13; size >= 10 && QFontMetrics(figure).horizontalAdvance(item_.figure) > w; --size)
            figure = AppTheme::figureFont(size, 700);
        cards::text(&p, QRect(x, y, w, 18), item_.figure, figure, accent_);
        y += 18;
        if (item_.detail) {
            cards::text(&p, QRect(x, y, w, 16), *item_.detail, AppTheme::figureFont(11), AppTheme::textSecondary);
            y += 16;
        }
        // The last optional line, so y needs no further advance.
        if (item_.owed)
            cards::text(&p, QRect(x, y, w, 16), *item_.owed, AppTheme::figureFont(11), AppTheme::error);
    }

private:
    static QFont titleFont() { return AppTheme::textFont(13, 700); }

    int titleHeight() const
    {
        const QFontMetrics fm(titleFont());
        // Measures at the fixed card width less padding, the same width paintEvent uses as width()
        // - 24.
        return fm.height() * int(twoLines(item_.title, fm, TopFiveStrip::kCardWidth - 24).size());
    }

    static QStringList twoLines(const QString& text, const QFontMetrics& fm, int width)
    {
        if (fm.horizontalAdvance(text) <= width)
            return {text};
        // Break at the last blank that fits, else inside the word.
        int cut = 0;
        // Finds the longest prefix that fits; cut stays 0 when not even the first character fits.
        for (int i = 1; i <= text.size(); ++i) {
            if (fm.horizontalAdvance(text.left(i)) > width)
                break;
            cut = i;
        }
        // Looks one character past the fitting prefix so a blank right after it still counts. If
        // "Red Apple Ju" fits (cut 12), text.left(13) is "Red Apple Jui", its last blank is at 9,
        // and the lines become "Red Apple" and "Juice". A blank at 0 is skipped, as it would leave
        // the first line empty.
        const int blank = text.left(cut + 1).lastIndexOf(QLatin1Char(' '));
        if (blank > 0)
            cut = blank;
        return {text.left(cut), fm.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, width)};
    }

    TopFiveItem item_;
    int rank_ = 0;
    QColor accent_;
};

} // namespace

TopFiveStrip::TopFiveStrip(const QString& title, const QColor& accent, QWidget* parent)
    : QFrame(parent), title_(new QLabel(title.toUpper(), this)), row_(new QWidget), accent_(accent)
{
    setObjectName(QStringLiteral("TopFiveStrip"));
    auto* layout = new QVBoxLayout(this);
    // No right margin, so the cards scroll up to the strip's edge; the row's own 16 px right
    // margin gives the last card its room.
    layout->setContentsMargins(16, 10, 0, 10);
    layout->setSpacing(8);
    title_->setTextFormat(Qt::PlainText);
    title_->setProperty("secondary", true);
    QFont font = AppTheme::textFont(11, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    title_->setFont(font);
    layout->addWidget(title_);
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 16, 0);
    rowLayout_->setSpacing(10);
    rowLayout_->addStretch(1); // the cards go before it
    scroll->setWidget(row_);
    layout->addWidget(scroll);
    auto* line = new QFrame(this);
    line->setProperty("divider", true);
    layout->addWidget(line);
    // Hidden until setItems gets a non-empty list, so an empty strip takes no space.
    hide();
}

void TopFiveStrip::setItems(const QList<TopFiveItem>& items)
{
    // An unchanged list returns early, except an unchanged non-empty one while the strip is not
    // visible, which is applied again so the strip gets shown.
    if (items == items_ && (isVisible() || items.isEmpty()))
        return;
    items_ = items;
    setVisible(!items.isEmpty());
    // The cards are kept from one list to the next (hidden while unused):
    // only a card whose item changed repaints, and none is made again.
    QList<TopCard*> kept;
    // Only TopCard widgets are collected; the trailing stretch has no widget.
    for (int i = 0; i < rowLayout_->count(); ++i)
        if (auto* card = dynamic_cast<TopCard*>(rowLayout_->itemAt(i)->widget()))
            kept << card;
    while (kept.size() < items.size()) {
        auto* card = new TopCard(accent_, row_);
        // Inserting at the card count keeps every card before the stretch and in rank order.
        rowLayout_->insertWidget(int(kept.size()), card);
        kept << card;
    }
    int tallest = 0;
    for (int i = 0; i < kept.size(); ++i) {
        const bool used = i < items.size();
        if (used) {
            kept[i]->setItem(items[i], i + 1);
            tallest = std::max(tallest, kept[i]->heightFor());
        }
        // Visibility is set only when it changes.
        if (kept[i]->isHidden() == used)
            kept[i]->setVisible(used);
    }
    // An empty list leaves the strip hidden and all sizes as they were.
    if (items.isEmpty())
        return;
    for (qsizetype i = 0; i < items.size(); ++i)
        kept[i]->setFixedHeight(tallest);
    row_->setFixedHeight(tallest);
    // The row's parent is the scroll area's viewport, whose parent is the scroll area; adding the
    // horizontal bar's height keeps a shown bar from covering the cards.
    if (auto* scroll = qobject_cast<QScrollArea*>(row_->parentWidget()->parentWidget()))
        scroll->setFixedHeight(tallest + scroll->horizontalScrollBar()->sizeHint().height());
}

QList<QWidget*> TopFiveStrip::cards() const
{
    QList<QWidget*> shown;
    // Used cards come first in the layout, in rank order, with hidden spares after them, so the
    // first items_.size() widgets are the shown cards.
    for (int i = 0; i < rowLayout_->count() && shown.size() < items_.size(); ++i)
        if (QWidget* widget = rowLayout_->itemAt(i)->widget())
            shown << widget;
    return shown;
}

} // namespace twl::reports
