/*
 * Builds a dialog card on the Overlay layer. The constructor lays out a title, an optional body
 * and a button row inside a panel frame, and `open` shows the layer. Each button added later
 * closes the dialog with its own result through `done`. `buttonAdded` and `setDefaultButton`
 * choose the button Enter presses, and `focusDefault` moves the focus to it unless a body field
 * holds it. `layoutPanel` sizes the card to its content within the window, and the panel's event
 * filter refits it on every layout request. `confirmDialog` and `infoDialog` wrap all this in
 * coroutines that await the close.
 */
#include "widgets/dialogs.h"

#include "widgets/theme/app_theme.h"
#include "widgets/form.h"
#include "widgets/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace twl {

DialogPanel::DialogPanel(QWidget* anchor, const QString& title, QWidget* body)
    : Overlay(anchor), title_(nullptr), body_(body), buttons_(nullptr)
{
    setObjectName(QStringLiteral("DialogPanel"));
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("DialogSurface"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(14);

    title_ = new QLabel(title, panel);
    title_->setObjectName(QStringLiteral("DialogTitle"));
    title_->setFont(AppTheme::textFont(19, 600));
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText); // titles may carry names typed by users
    // An empty title hides the label, so the layout keeps no blank row with spacing above the
    // body.
    title_->setVisible(!title.isEmpty());
    layout->addWidget(title_);
    if (body_)
        layout->addWidget(body_);

    buttons_ = new QWidget(panel);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(8);
    // The leading stretch pushes every button added later to the right end of the row.
    row->addStretch(1);
    layout->addWidget(buttons_);
    setPanel(panel);
    // Lets `eventFilter` see the panel's LayoutRequest events and refit the card.
    panel->installEventFilter(this);
}

DialogPanel* DialogPanel::open(QWidget* anchor, const QString& title, QWidget* body)
{
    // The constructor is private, so every dialog is built and shown through this call.
    auto* dialog = new DialogPanel(anchor, title, body);
    dialog->openLayer();
    return dialog;
}

QLabel* DialogPanel::setTitleIcon(char16_t glyph, const QColor& color)
{
    constexpr int kSize = 22;
    QLabel* icon = icons::label(glyph, color, kSize, title_);
    icon->setObjectName(QStringLiteral("DialogTitleIcon"));
    // The indent moves the text clear of the icon plus an 8 px gap (22 + 8 = 30 px). The icon is
    // centred on the first line: a 26 px line puts it at y = 2, and a line shorter than the icon
    // clamps it to 0.
    title_->setIndent(kSize + 8);
    const int firstLine = title_->fontMetrics().height();
    icon->move(0, std::max(0, (firstLine - kSize) / 2));
    // The title is on screen already: a child added now stays hidden unless shown.
    icon->show();
    return icon;
}

QPushButton* DialogPanel::addButton(const QString& label, const QString& kind, const QVariant& result)
{
    auto* button = new QPushButton(label, buttons_);
    if (!kind.isEmpty())
        button->setProperty("kind", kind);
    buttons_->layout()->addWidget(button);
    button->show();
    // The result is captured by value per button, so each click closes the dialog with the value
    // given here.
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    buttonAdded(button);
    // Refits the card, since the row may have grown taller or wider.
    layoutPanel();
    return button;
}

void DialogPanel::addWidget(QWidget* widget)
{
    // No click is connected, so this widget never closes the dialog by itself.
    widget->setParent(buttons_);
    buttons_->layout()->addWidget(widget);
    widget->show();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        buttonAdded(button);
    layoutPanel();
}

QPushButton* DialogPanel::defaultButton() const
{
    return default_;
}

void DialogPanel::setDefaultButton(QPushButton* button)
{
    if (default_)
        default_->setDefault(false);
    default_ = button;
    // Set even for a null button, so that no later button becomes the default on its own.
    defaultChosen_ = true;
    if (button)
        button->setDefault(true);
    focusDefault();
}

void DialogPanel::buttonAdded(QPushButton* button)
{
    // Enter is handled here, not by the button's own default handling.
    button->setAutoDefault(false);
    // A new button takes over when there is no default yet, when it is not a "text" button, or
    // when the current default is one. For example, adding "Cancel" (text) and then "Delete"
    // (danger) makes Delete the default, and a text button added after that leaves it so.
    const auto isText = [](const QPushButton* b) { return b->property("kind").toString() == QLatin1String("text"); };
    if (!defaultChosen_ && (!default_ || !isText(button) || isText(default_))) {
        if (default_)
            default_->setDefault(false);
        default_ = button;
        button->setDefault(true);
    }
    focusDefault();
}

void DialogPanel::focusDefault()
{
    if (isClosed() || !default_)
        return;
    // A field of the body keeps the focus (the user types there first).
    QWidget* focused = window()->focusWidget();
    // A focused non-button widget inside the panel keeps the focus. A focused button gives way to
    // the default.
    if (focused && focused != default_ && panel()->isAncestorOf(focused) && !qobject_cast<QAbstractButton*>(focused))
        return;
    if (default_->isEnabled())
        default_->setFocus(Qt::OtherFocusReason);
}

QPushButton* DialogPanel::button(const QString& label) const
{
    for (auto* b : buttons_->findChildren<QPushButton*>()) {
        if (b->text() == label)
            return b;
    }
    return nullptr;
}

void DialogPanel::layoutPanel()
{
    QWidget* p = panel();
    // The width is the window width minus 24 px on each side, capped at kMaxWidth: a 400 px window
    // gives 352, and a 1200 px window gives 480.
    const int w = std::min(kMaxWidth, std::max(0, rect().width() - 48));
    // Activating first makes heightForWidth and sizeHint reflect content changed since the last
    // pass.
    p->layout()->activate();
    // Uses the layout's height for that width when it reports one, else the size hint, capped at
    // the window height minus 48. The card is then centred: a 300 px card in a 700 px window sits
    // at y = 200.
    const int h = std::min(p->layout()->heightForWidth(w) > 0 ? p->layout()->heightForWidth(w) : p->sizeHint().height(),
                           std::max(0, rect().height() - 48));
    p->setGeometry((rect().width() - w) / 2, (rect().height() - h) / 2, w, h);
}

bool DialogPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Content added, shown or hidden after opening: fit the panel to it.
    if (watched == panel() && event->type() == QEvent::LayoutRequest)
        refitLater();
    return Overlay::eventFilter(watched, event);
}

void DialogPanel::keyPressEvent(QKeyEvent* event)
{
    if (!isEnterKey(event)) {
        Overlay::keyPressEvent(event);
        return;
    }
    event->accept();
    // Enter is accepted even when ignored, so it reaches nothing else. It acts only in the topmost
    // layer that is not busy, pressing the focused row button or else the default.
    if (topmost(this) == this && !isBusy())
        clickForEnter(panel(), default_);
}

QCoro::Task<std::optional<bool>> confirmDialog(QWidget* anchor, ConfirmText text)
{
    // The label has no parent here; `DialogPanel::open` takes ownership of it as the body.
    auto* message = new QLabel(text.message);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    message->setProperty("secondary", true);
    auto* dialog = DialogPanel::open(anchor, text.title, message);
    dialog->setObjectName(QStringLiteral("ConfirmDialog"));
    if (text.destructive) {
        dialog->titleLabel()->setProperty("error", true);
        // Repolishing makes the stylesheet apply the new "error" property.
        AppTheme::repolish(dialog->titleLabel());
    }
    dialog->addButton(text.cancelLabel, QStringLiteral("text"), false);
    // Cancel is added first as a "text" button, so the confirm button becomes the default by
    // buttonAdded's rule, whether or not it is destructive.
    dialog->addButton(text.confirmLabel, text.destructive ? QStringLiteral("danger") : QString(), true);
    const QVariant answer = co_await Overlay::waitClosed(dialog);
    // An invalid value means the dialog closed without any button being pressed.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toBool();
}

QCoro::Task<> infoDialog(QWidget* anchor, QString title, QString message, QString buttonLabel)
{
    auto* text = new QLabel(message);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setProperty("secondary", true);
    auto* dialog = DialogPanel::open(anchor, title, text);
    dialog->setObjectName(QStringLiteral("InfoDialog"));
    // The only button, so it becomes the default even though it is of kind "text".
    dialog->addButton(buttonLabel, QStringLiteral("text"), true);
    co_await Overlay::waitClosed(dialog);
}

} // namespace twl
