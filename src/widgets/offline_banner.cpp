/*
 * Shows a message strip while the connectivity service reports the machine offline, sliding it in
 * and out by animating its maximum height. The constructor starts it collapsed and hidden,
 * connects follow to connectivity changes and calls it once. follow acts only when the offline
 * state really changes and hands a target height to animateTo. When an animation ends, the strip
 * either drops its height cap or hides.
 */
#include "widgets/offline_banner.h"

#include "core/platform/app_services.h"
#include "core/platform/connectivity.h"
#include "widgets/theme/app_theme.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>

namespace twl {

namespace {

constexpr int kAnimationMs = 300;

} // namespace

OfflineBanner::OfflineBanner(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("OfflineBanner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    row->addWidget(icons::label(icons::cloudOff, AppTheme::primary, 18, this));
    text_ = new QLabel(message(), this);
    text_->setWordWrap(true);
    text_->setFont(AppTheme::textFont(13));
    row->addWidget(text_, 1);

    animation_ = new QPropertyAnimation(this, "maximumHeight", this);
    animation_->setDuration(kAnimationMs);
    connect(animation_, &QPropertyAnimation::finished, this, [this] {
        if (showing_)
            setMaximumHeight(QWIDGETSIZE_MAX); // follows the width from now on
        else
            hide();
    });

    // Collapsed and hidden until follow sees an offline report; animateTo then grows it from 0.
    setMaximumHeight(0);
    hide();
    Connectivity& monitor = AppServices::connectivity();
    connect(&monitor, &Connectivity::changed, this, &OfflineBanner::follow);
    follow();
}

QString OfflineBanner::message()
{
    return QStringLiteral("You're offline — data saves locally and syncs when reconnected.");
}

void OfflineBanner::follow()
{
    const std::optional<ConnectionReport> report = AppServices::connectivity().current();
    // An empty report counts as online, so the strip stays away.
    const bool offline = report && isOfflineReport(*report);
    if (offline == showing_)
        return;
    showing_ = offline;
    if (offline) {
        show();
        // The label wraps, so the height for the current width is preferred; while width() is
        // still 0, sizeHint is used.
        animateTo(hasHeightForWidth() && width() > 0 ? heightForWidth(width()) : sizeHint().height());
    } else {
        animateTo(0);
    }
}

void OfflineBanner::animateTo(int target)
{
    animation_->stop();
    // Starting from the lesser of the cap and the visible height lets a reversed animation carry
    // on from where the strip is now, without a jump.
    animation_->setStartValue(qMin(maximumHeight(), isVisible() ? QWidget::height() : 0));
    animation_->setEndValue(target);
    animation_->start();
}

} // namespace twl
