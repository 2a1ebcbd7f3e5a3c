/*
 * Shows a summary's figures as fixed-size cells in a wrapping flow layout, reusing the cells
 * between updates. setFigures deletes surplus cells from the end, updates the kept ones in place
 * and appends new ones. Each cell repaints and resizes only when its value, label or colour
 * changed.
 */
#include "screens/reports/widgets/figure_bar.h"

#include "screens/reports/widgets/report_cards.h"
#include "widgets/flow_layout.h"
#include "widgets/theme/app_theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace twl::reports {

namespace {

// One figure of a summary bar.
class FigureCell : public QWidget {
public:
    explicit FigureCell(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("FigureCell")); }

    // Shows `figure`; repaints (and takes a new width) only when it changed.
    void setFigure(const Figure& figure, bool fresh)
    {
        // A fresh cell always takes the figure, since its default state could compare equal to an
        // empty figure.
        if (!fresh && figure.value == figure_.value && figure.label == figure_.label && figure.color == figure_.color)
            return;
        figure_ = figure;
        const int w = std::max(QFontMetrics(valueFont()).horizontalAdvance(figure_.value),
                               QFontMetrics(AppTheme::textFont(11)).horizontalAdvance(figure_.label));
        // The width fits the wider of value and label plus 8 px, at least 96; the 40 px height
        // holds the 22 px value line and the 16 px label line below it.
        setFixedSize(std::max(w + 8, 96), 40);
        setToolTip(figure_.label);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        cards::text(&p, QRect(0, 0, width(), 22), figure_.value, valueFont(), figure_.color);
        cards::text(&p, QRect(0, 22, width(), 16), figure_.label, AppTheme::textFont(11), AppTheme::textSecondary);
    }

private:
    static QFont valueFont() { return AppTheme::figureFont(14, 700); }
    Figure figure_;
};

} // namespace

FigureBar::FigureBar(QWidget* parent) : QFrame(parent), flow_(new FlowLayout(this, 12))
{
    setObjectName(QStringLiteral("FigureBar"));
    flow_->setContentsMargins(16, 10, 16, 10);
}

void FigureBar::setFigures(const QList<Figure>& figures)
{
    // The cells are kept: only those whose figure changed repaint.
    while (flow_->count() > figures.size()) {
        // Cells are taken from the end, so the indices of the kept cells do not shift.
        QLayoutItem* item = flow_->takeAt(flow_->count() - 1);
        delete item->widget();
        delete item;
    }
    const int kept = flow_->count();
    for (qsizetype i = 0; i < figures.size(); ++i) {
        const bool fresh = i >= kept;
        // Every widget in flow_ is added by this loop, so each kept item is a FigureCell.
        FigureCell* cell = fresh ? new FigureCell(this) : static_cast<FigureCell*>(flow_->itemAt(int(i))->widget());
        cell->setFigure(figures[i], fresh);
        if (fresh)
            flow_->addWidget(cell);
    }
    figures_ = figures;
}

} // namespace twl::reports
