/*
 * Builds the shared frame for record-editing pages, along with small helpers: a frameless body
 * scroll area, an error banner and a tone setter. The frame is a stack of two pages. Index 0 holds
 * the centred spinner and index 1 holds the title bar, the screen's content layout and a bottom
 * strip. setLoading only switches between those two indices, and setBottomShown only hides or
 * shows the strip.
 */
#include "screens/shared/page_frame.h"

#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/router/app_router.h"
#include "widgets/spinner.h"
#include "widgets/theme/app_theme.h"
#include "widgets/title_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace twl::shared {

namespace {

// The spinner page, added first so that it is index 0 of the stack.
QWidget* loadingPage(QWidget* parent)
{
    auto* loading = new QWidget(parent);
    auto* layout = new QVBoxLayout(loading);
    layout->addWidget(new Spinner(36, loading), 0, Qt::AlignCenter);
    return loading;
}

QVBoxLayout* flatColumn(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

PageFrame::PageFrame(const QString& title, QWidget* parent) : QWidget(parent)
{
    pages_ = new QStackedWidget(this);
    flatColumn(this)->addWidget(pages_);
    // The order of addWidget calls fixes the indices that setLoading relies on: the spinner at 0,
    // the page at 1.
    pages_->addWidget(loadingPage(pages_));

    auto* page = new QWidget(pages_);
    QVBoxLayout* layout = flatColumn(page);
    bar_ = new TitleBar(title, page);
    // Looks up the current router when clicked, not when the frame is built.
    bar_->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    layout->addWidget(bar_);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    layout->addLayout(content_, 1);

    // The strip spans the window (its look: the style sheet's
    // #bottomSection); its column keeps a readable width.
    bottomSection_ = new QFrame(page);
    bottomSection_->setObjectName(QStringLiteral("bottomSection"));
    auto* strip = new QHBoxLayout(bottomSection_);
    strip->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(bottomSection_);
    addReadable(strip, column);
    bottomColumn_ = new QVBoxLayout(column);
    bottomColumn_->setContentsMargins(16, 12, 16, 12);
    bottomColumn_->setSpacing(10);
    layout->addWidget(bottomSection_);
    pages_->addWidget(page);
    // A new frame shows its page, not the spinner, until setLoading(true) is called.
    pages_->setCurrentIndex(1);
}

void PageFrame::setLoading(bool loading)
{
    pages_->setCurrentIndex(loading ? 0 : 1);
}

void PageFrame::setBottomShown(bool shown)
{
    bottomSection_->setVisible(shown);
}

bool PageFrame::showsBottom() const
{
    // isVisibleTo(this) reports whether the strip is shown within the frame, even while the frame
    // itself is not on screen.
    return bottomSection_->isVisibleTo(this);
}

QScrollArea* bodyScroll(QWidget* content)
{
    auto* scroll = new QScrollArea;
    // Without focus on the scroll area, Tab moves between the widgets inside it and skips the area
    // itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

QFrame* errorBanner(const ErrorBannerLook& look, QLabel** text, QObject* context, std::function<void()> onClose)
{
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("errorBanner"));
    auto* layout = new QHBoxLayout(banner);
    layout->setContentsMargins(look.margins);
    layout->setSpacing(10);
    layout->addWidget(icons::label(icons::errorOutline, AppTheme::negative, look.iconSize, banner), 0, Qt::AlignTop);
    auto* label = new QLabel(banner);
    // Plain text keeps an error message from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("errorBannerText"));
    label->setWordWrap(true);
    label->setProperty("tone", QStringLiteral("owed"));
    layout->addWidget(label, 1);
    auto* close = new QToolButton(banner);
    close->setObjectName(look.closeName);
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setIcon(icons::icon(icons::close, AppTheme::negative, look.closeIconSize));
    // Tying the connection to `context` drops it once `context` is destroyed, so `onClose` never
    // runs after that.
    QObject::connect(close, &QToolButton::clicked, context, std::move(onClose));
    layout->addWidget(close, 0, Qt::AlignTop);
    *text = label;
    return banner;
}

void setToneProperty(QWidget* widget, const QString& tone)
{
    // Repolishing restyles the widget, so it is skipped when the tone is already the one asked
    // for.
    if (widget->property("tone").toString() == tone)
        return;
    widget->setProperty("tone", tone);
    AppTheme::repolish(widget);
}

} // namespace twl::shared
