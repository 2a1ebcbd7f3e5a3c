/*
 * Implements a clickable title-bar button showing the sync engine's state: a 22-pixel mark or a
 * spinner at the left, with a count badge over its upper right. Each Notifier::changed signal from
 * the engine reruns render, which asks syncIndicatorLook for the mark, colour and badge and shows
 * exactly one of the mark label and the spinner. The button itself paints only a focus ring; its
 * children draw the rest, and a click pushes "/sync" on the current router.
 */
#include "widgets/sync_indicator.h"

#include "widgets/router/app_router.h"
#include "core/sync/sync_service.h"
#include "widgets/theme/app_theme.h"
#include "widgets/icons.h"
#include "widgets/spinner.h"

#include <QFont>
#include <QLabel>
#include <QPainter>

namespace twl {

namespace {

constexpr int kMark = 22;
constexpr int kSide = 8;   // the little space on both sides
constexpr int kBadge = 14; // the badge's smallest diameter

char16_t glyphOf(SyncIndicatorLook::Mark mark)
{
    switch (mark) {
    case SyncIndicatorLook::Mark::problem: return icons::syncProblem;
    case SyncIndicatorLook::Mark::done: return icons::cloudDone;
    case SyncIndicatorLook::Mark::pending: return icons::cloudUpload;
    case SyncIndicatorLook::Mark::spinner: break;
    }
    return icons::sync;
}

} // namespace

SyncIndicator::SyncIndicator(SyncService& engine, QWidget* parent) : QAbstractButton(parent), engine_(engine)
{
    setObjectName(QStringLiteral("SyncIndicator"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Sync"));
    // The size is fixed before the children are placed, because their positions read height(): (40
    // - 22) / 2 puts them 9 from the top.
    setFixedSize(sizeHint());

    mark_ = new QLabel(this);
    mark_->setGeometry(kSide, (height() - kMark) / 2, kMark, kMark);
    mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_ = new Spinner(kMark, this);
    spinner_->move(kSide, (height() - kMark) / 2);

    badge_ = new QLabel(this);
    badge_->setObjectName(QStringLiteral("SyncIndicatorBadge")); // its look: the theme's style sheet
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = AppTheme::textFont(9, 700);
    badge_->setFont(font);

    connect(&engine_, &Notifier::changed, this, &SyncIndicator::render);
    // Opens the sync manager above the current page, whatever the state.
    connect(this, &QAbstractButton::clicked, this, [] { AppRouter::current().push(QStringLiteral("/sync")); });
    // The first render runs here, so the indicator is right before the engine reports any change.
    render();
}

QSize SyncIndicator::sizeHint() const
{
    return {kMark + 2 * kSide, 40};
}

void SyncIndicator::render()
{
    look_ = syncIndicatorLook(engine_);
    const bool busy = look_.mark == SyncIndicatorLook::Mark::spinner;
    spinner_->setColor(look_.color);
    spinner_->setVisible(busy);
    mark_->setVisible(!busy);
    if (!busy)
        mark_->setPixmap(icons::icon(glyphOf(look_.mark), look_.color, kMark).pixmap(kMark, kMark));

    badge_->setVisible(look_.badge.has_value());
    if (look_.badge) {
        badge_->setText(*look_.badge);
        // The badge is at least 14 wide, otherwise the text width plus 6, so one or two digits
        // keep the round 14 by 14 shape and "99+" grows it.
        const int width = qMax(kBadge, badge_->fontMetrics().horizontalAdvance(*look_.badge) + 6);
        // It is centred near the mark's right edge, shifted 2 left, with its top 5 above the mark:
        // a 14-wide badge spans x 21 to 35 and y 4 to 18.
        badge_->setGeometry(kSide + kMark - width / 2 - 2, (height() - kMark) / 2 - 5, width, kBadge);
        badge_->raise();
    }
    setAccessibleName(look_.badge ? QStringLiteral("Sync, %1 waiting").arg(*look_.badge) : QStringLiteral("Sync"));
}

void SyncIndicator::paintEvent(QPaintEvent*)
{
    // The children draw the figure; the keyboard focus is a ring around them.
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppTheme::primary, 2));
    painter.setBrush(Qt::NoBrush);
    // Half the height as radius rounds the ends fully; the 1-pixel inset keeps the 2-pixel pen
    // inside the widget.
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
}

} // namespace twl
