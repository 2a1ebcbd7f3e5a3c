/*
 * A stacked widget with four pages: a loading spinner, an error text with an optional Retry
 * button, an empty view, and the caller's content. Each `show*` method records the mode and brings
 * its page forward. The pages are added in that order, which puts the empty view at index 2;
 * `setEmptyWidget` relies on that index when it swaps the view.
 */
#include "widgets/async_view.h"

#include "widgets/theme/app_theme.h"
#include "widgets/spinner.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl {

namespace {

// The page's layout starts with a stretch, and callers add their widgets and then a second
// stretch, which centres the widgets vertically. The layout is returned through `layoutOut`.
QWidget* centred(QWidget* parent, QVBoxLayout** layoutOut)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addStretch(1);
    *layoutOut = layout;
    return page;
}

} // namespace

AsyncView::AsyncView(QWidget* content, QWidget* parent) : QStackedWidget(parent), content_(content)
{
    QVBoxLayout* layout = nullptr;

    loading_ = centred(this, &layout);
    layout->addWidget(new Spinner(36, loading_), 0, Qt::AlignHCenter);
    layout->addStretch(1);

    error_ = centred(this, &layout);
    errorLabel_ = new QLabel(error_);
    errorLabel_->setTextFormat(Qt::PlainText); // failures may quote stored names
    errorLabel_->setObjectName(QStringLiteral("AsyncError"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    errorLabel_->setProperty("error", true);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(errorLabel_);
    retry_ = new QPushButton(QStringLiteral("Retry"), error_);
    retry_->setProperty("kind", QStringLiteral("outlined"));
    // Stays hidden until `setRetry` receives a callable.
    retry_->hide();
    layout->addWidget(retry_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    empty_ = centred(this, &layout);
    emptyLabel_ = new QLabel(empty_);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setWordWrap(true);
    emptyLabel_->setProperty("secondary", true);
    layout->addWidget(emptyLabel_);
    layout->addStretch(1);

    addWidget(loading_);
    addWidget(error_);
    addWidget(empty_);
    addWidget(content_);
    // A new view shows the loading page until a state arrives.
    showLoading();
}

void AsyncView::showLoading()
{
    mode_ = Mode::Loading;
    setCurrentWidget(loading_);
}

void AsyncView::showError(const QString& text)
{
    mode_ = Mode::Error;
    errorLabel_->setText(text);
    setCurrentWidget(error_);
}

void AsyncView::showEmpty()
{
    mode_ = Mode::Empty;
    setCurrentWidget(empty_);
}

void AsyncView::showContent()
{
    mode_ = Mode::Content;
    setCurrentWidget(content_);
}

void AsyncView::setEmptyText(const QString& text)
{
    if (emptyLabel_)
        emptyLabel_->setText(text);
}

void AsyncView::setEmptyWidget(QWidget* widget)
{
    // Noted first, because removing the empty page changes the current widget.
    const bool shown = currentWidget() == empty_;
    removeWidget(empty_);
    // After this `emptyLabel_` is null, so `setEmptyText` has no effect on a replaced view.
    empty_->deleteLater();
    empty_ = widget;
    emptyLabel_ = nullptr;
    // Index 2 keeps the new view between the error page and the content.
    insertWidget(2, empty_);
    if (shown)
        setCurrentWidget(empty_);
}

void AsyncView::setRetry(std::function<void()> retry)
{
    // Clears the previous callback, so each click runs only the newest one.
    disconnect(retry_, &QPushButton::clicked, nullptr, nullptr);
    connect(retry_, &QPushButton::clicked, this, [retry] {
        if (retry)
            retry();
    });
    // An empty `std::function` hides the button.
    retry_->setVisible(static_cast<bool>(retry));
}

QString AsyncView::errorText() const
{
    // Returns empty text unless the error page is the current one.
    return mode_ == Mode::Error ? errorLabel_->text() : QString();
}

} // namespace twl
