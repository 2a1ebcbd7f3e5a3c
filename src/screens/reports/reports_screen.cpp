/*
 * Builds the reports menu page: a title bar with a back action above a scrolling list holding one
 * card per report entry. The entries come from one list, entries(), which both the screen's cards
 * and reportRoutes read, so cards and routes stay in the same order and agree on paths. Each card
 * keeps only its route path and pushes it on the current router when clicked or activated from the
 * keyboard; the page itself reads no data.
 */
#include "screens/reports/reports_screen.h"

#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "widgets/icons.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace twl::reports {

namespace {

// One report in the menu: the icon glyph, the texts shown on its card, the accent that colours the
// icon and its tinted background, and the route path the card pushes.
struct ReportEntry {
    char16_t icon;
    QString title;
    QString description;
    QColor accent;
    QString path;
};

// Built anew on each call; the order here is the order of both the cards and reportRoutes, so
// adding a report here adds it to both.
QList<ReportEntry> entries()
{
    return {
        {icons::receiptLong, "Sales Report", "Product lines sold, qty, price, P&L by batch", AppTheme::positive,
         "/reports/sales"},
        {icons::shoppingBag, "Purchases Report", "Products purchased, qty, cost, batch value", AppTheme::error,
         "/reports/purchases"},
        {icons::people, "Customers Report", "Top customers, spending history, balances", AppTheme::info,
         "/reports/customers"},
        {icons::localShipping, "Suppliers Report", "Top suppliers, purchase history, balances", AppTheme::primary,
         "/reports/suppliers"},
        {icons::inventory2, "Inventory Report", "Stock levels, best sellers, last purchases", AppTheme::textMuted,
         "/reports/inventory"},
    };
}

// A report's card: the tinted icon, title and description, a chevron; the
// whole card pushes the report.
class ReportCard : public QFrame {
public:
    ReportCard(const ReportEntry& entry, QWidget* parent) : QFrame(parent), path_(entry.path)
    {
        setObjectName(QStringLiteral("ReportCard"));
        setProperty("card", true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(entry.title);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 14, 12, 14);
        layout->setSpacing(14);
        QColor tint = entry.accent;
        // The icon's background is the accent at 12% opacity (alpha 1.0 becomes 0.12), so the
        // glyph drawn in the full accent stands out on it.
        tint.setAlphaF(0.12);
        auto* icon = icons::label(entry.icon, entry.accent, 24, this);
        icon->setFixedSize(48, 48);
        icon->setAlignment(Qt::AlignCenter);
        // HexArgb keeps the alpha in the colour text; the default QColor::name() drops it and
        // would paint the background in the full accent.
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(tint.name(QColor::HexArgb)));
        layout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = new QLabel(entry.title, this);
        title->setObjectName(QStringLiteral("ReportCardTitle"));
        title->setFont(AppTheme::textFont(15, 700));
        texts->addWidget(title);
        auto* description = new QLabel(entry.description, this);
        description->setProperty("secondary", true);
        description->setFont(AppTheme::textFont(12));
        description->setWordWrap(true);
        texts->addWidget(description);
        // Stretch factor 1 gives the texts all spare width, which pushes the chevron to the right
        // edge.
        layout->addLayout(texts, 1);
        layout->addWidget(icons::label(icons::chevronRight, AppTheme::textMuted, 22, this));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Opens only on a left-button release still inside the card, so a press dragged off the
        // card and released elsewhere opens nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            AppRouter::current().push(path_);
    }

    // Tab reaches the card; Enter or Space opens its report.
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: AppRouter::current().push(path_); return;
        // Other keys go on to QFrame so they keep their usual handling, such as Tab moving focus
        // onward.
        default: QFrame::keyPressEvent(event);
        }
    }

private:
    QString path_;
};

} // namespace

ReportsScreen::ReportsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ReportsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TitleBar(QStringLiteral("Reports"), this);
    bar->titleLabel()->setProperty("title", true);
    bar->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    // Letting the list resize to the scroll area's width makes the descriptions' word wrap follow
    // the window width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(16, 16, 16, 16);
    listLayout->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("SELECT REPORT"), list);
    heading->setProperty("muted", true);
    QFont font = AppTheme::textFont(11, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    heading->setFont(font);
    listLayout->addWidget(heading);
    for (const ReportEntry& entry : entries())
        listLayout->addWidget(new ReportCard(entry, list));
    // The stretch takes the leftover height so the cards stay packed at the top instead of
    // spreading out.
    listLayout->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
}

// Reads the same entries as the cards, so each pair is a card's title and the path that card
// pushes, in card order.
QList<QPair<QString, QString>> ReportsScreen::reportRoutes()
{
    QList<QPair<QString, QString>> routes;
    for (const ReportEntry& entry : entries())
        routes.append({entry.title, entry.path});
    return routes;
}

} // namespace twl::reports
