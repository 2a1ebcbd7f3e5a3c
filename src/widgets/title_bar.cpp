/*
 * Lays out a fixed-height bar as a horizontal layout: an optional leading button inserted at index
 * 0, then the title, a stretch, and the actions and widgets appended after it, so those always sit
 * on the right. Every button comes from makeButton with the same icon size, fixed size, tooltip,
 * accessible name and click wiring. The tooltip also serves as the key that button() looks buttons
 * up by.
 */
#include "widgets/title_bar.h"

#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace twl {

TitleBar::TitleBar(const QString& title, QWidget* parent)
    : QFrame(parent), layout_(new QHBoxLayout(this)), title_(new QLabel(title, this))
{
    setObjectName(QStringLiteral("TitleBar"));
    // The bar and its title are styled through the dynamic properties appBar and appBarTitle,
    // which the theme's single style sheet selects on.
    setProperty("appBar", true);
    setFixedHeight(kHeight);
    // The bar's buttons keep a focus ring of their own (#TitleBar in the
    // theme's style sheet).
    layout_->setContentsMargins(8, 0, 8, 0);
    layout_->setSpacing(4);
    title_->setProperty("appBarTitle", true);
    title_->setTextFormat(Qt::PlainText); // business names are typed by users
    title_->setContentsMargins(8, 0, 0, 0);
    layout_->addWidget(title_);
    layout_->addStretch(1);
}

QString TitleBar::title() const
{
    return title_->text();
}

void TitleBar::setTitle(const QString& title)
{
    title_->setText(title);
}

QToolButton* TitleBar::makeButton(char16_t icon, const QString& tooltip, std::function<void()> onClick)
{
    auto* button = new QToolButton(this);
    button->setIcon(icons::icon(icon, AppTheme::text, 22));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(40, 40);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    // The callback is moved into the lambda. An empty std::function is checked, so passing none
    // gives a button that does nothing.
    connect(button, &QToolButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    return button;
}

QToolButton* TitleBar::setLeading(char16_t icon, const QString& tooltip, std::function<void()> onClick)
{
    // Calling this again replaces the leading button. deleteLater removes the old one once control
    // returns to the event loop, which matters when the call comes from that button's own click
    // handler.
    if (leading_)
        leading_->deleteLater();
    leading_ = makeButton(icon, tooltip, std::move(onClick));
    // The back arrow is also what Esc, Alt+Left and the mouse's back button do.
    leading_->setProperty(AppRouter::kBackControl, icon == icons::arrowBack);
    layout_->insertWidget(0, leading_);
    return leading_;
}

QToolButton* TitleBar::addAction(char16_t icon, const QString& tooltip, std::function<void()> onClick)
{
    QToolButton* button = makeButton(icon, tooltip, std::move(onClick));
    layout_->addWidget(button);
    return button;
}

void TitleBar::addWidget(QWidget* widget)
{
    layout_->addWidget(widget);
}

QToolButton* TitleBar::button(const QString& tooltip) const
{
    // Searches every QToolButton descendant, including any inside widgets added with addWidget,
    // and returns the first one whose tooltip matches exactly.
    for (auto* b : findChildren<QToolButton*>()) {
        if (b->toolTip() == tooltip)
            return b;
    }
    return nullptr;
}

} // namespace twl
