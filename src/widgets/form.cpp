/*
 * Form helpers: an error box, a busy button, per-field error lines and Enter handling.
 * `setFieldError` places a red line under a field in its box layout, and links the two through a
 * dynamic property that `fieldError` reads. `isEnterKey` and `clickForEnter` are shared by the
 * Enter filter here and by the dialog. The small filter objects (Enter submit, focus on show, held
 * focus) are parented to their widget, so they are deleted with it.
 */
#include "widgets/form.h"

#include "widgets/theme/app_theme.h"
#include "widgets/spinner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace twl {

FormErrorBox::FormErrorBox(QWidget* parent) : QFrame(parent), label_(new QLabel(this))
{
    setObjectName(QStringLiteral("FormErrorBox"));
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText); // error texts may quote user input or server replies
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(label_);
    // Hidden until `setError` gives the box a non-empty text.
    hide();
}

void FormErrorBox::setError(const QString& text)
{
    label_->setText(text);
    // Without a parent, showing would open the box as a window of its own;
    // it shows once it is placed in a form.
    if (parentWidget() || text.isEmpty())
        setVisible(!text.isEmpty());
    if (!text.isEmpty())
        scrollIntoViewLater();
}

// A failure shown at the top of a scrolled form would stay out of sight:
// once the layout has made room for the box, the nearest scroll area
// brings it into view.
void FormErrorBox::scrollIntoViewLater()
{
    // Queued, so the scroll runs after the current event, once the shown box has taken its place
    // in the layout.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isHidden())
                return;
            for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
                auto* area = qobject_cast<QScrollArea*>(w);
                // Walks outward from the nearest parent and uses the first scroll area whose
                // content holds the box.
                if (!area || !area->widget() || !area->widget()->isAncestorOf(this))
                    continue;
                if (QLayout* layout = area->widget()->layout())
                    layout->activate();
                area->ensureWidgetVisible(this, 0, 12);
                return;
            }
        },
        Qt::QueuedConnection);
}

bool FormErrorBox::event(QEvent* event)
{
    // Completes the deferral in `setError`: once the box is placed, it shows if it holds text.
    if (event->type() == QEvent::ParentChange && parentWidget())
        setVisible(!label_->text().isEmpty());
    return QFrame::event(event);
}

QString FormErrorBox::error() const
{
    return label_->text();
}

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), text_(text), spinner_(new Spinner(18, this))
{
    spinner_->hide();
}

void BusyButton::setBusy(bool busy)
{
    // Repeating the same state does nothing. A second busy call would otherwise save the emptied
    // text over the label.
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy) {
        text_ = text();
        setText(QString());
    } else {
        setText(text_);
    }
    setEnabled(!busy);
    spinner_->setVisible(busy);
    // Centres the spinner in the button; `resizeEvent` recentres it whenever the size changes.
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void BusyButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

QWidget* labeledField(const QString& label, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* caption = new QLabel(label, box);
    caption->setProperty("inputLabel", true);
    // The buddy lets a mnemonic in the caption move the focus to the field.
    caption->setBuddy(field);
    layout->addWidget(caption);
    layout->addWidget(field);
    return box;
}

namespace {

constexpr char kFieldError[] = "fieldErrorLine";

// The box layout (under `layout`) that holds `widget` directly.
QBoxLayout* boxHolding(QLayout* layout, QWidget* widget, int* index)
{
    if (!layout)
        return nullptr;
    // Searches depth-first through nested layouts, and reports the field's index within the box
    // that holds it.
    if (auto* box = qobject_cast<QBoxLayout*>(layout); box && box->indexOf(widget) >= 0) {
        *index = box->indexOf(widget);
        return box;
    }
    for (int i = 0; i < layout->count(); ++i) {
        if (QBoxLayout* found = boxHolding(layout->itemAt(i)->layout(), widget, index))
            return found;
    }
    return nullptr;
}

QLabel* errorLineOf(const QWidget* field)
{
    return qobject_cast<QLabel*>(field->property(kFieldError).value<QObject*>());
}

void markInvalid(QWidget* field, bool invalid)
{
    // Unpolish and polish make the stylesheet re-read the "invalid" property. An unchanged state
    // skips that work.
    if (field->property("invalid").toBool() == invalid)
        return;
    field->setProperty("invalid", invalid);
    field->style()->unpolish(field);
    field->style()->polish(field);
}

} // namespace

void setFieldError(QWidget* field, const QString& message)
{
    QLabel* line = errorLineOf(field);
    // An error line is created only for a non-empty message on a field that has a parent. Clearing
    // a field that has no line only removes its invalid mark.
    if (!line && !message.isEmpty() && field->parentWidget()) {
        int index = -1;
        QBoxLayout* box = boxHolding(field->parentWidget()->layout(), field, &index);
        line = new QLabel(field->parentWidget());
        line->setObjectName(QStringLiteral("FieldError"));
        line->setProperty("error", true);
        line->setFont(AppTheme::textFont(12));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        // Puts the line just below the field. Without a box layout, the line is parented but
        // placed in no layout.
        if (box)
            box->insertWidget(index + 1, line);
        field->setProperty(kFieldError, QVariant::fromValue(static_cast<QObject*>(line)));
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            QPointer<QWidget> target(field);
            // The connection's context is the line, so it ends when the line does. The QPointer
            // skips a field already deleted. Only user edits clear the error, not text set by
            // code.
            QObject::connect(edit, &QLineEdit::textEdited, line, [target] {
                if (target)
                    setFieldError(target, QString());
            });
        }
    }
    if (line) {
        line->setText(message);
        line->setVisible(!message.isEmpty());
    }
    markInvalid(field, !message.isEmpty());
}

QString fieldError(const QWidget* field)
{
    const QLabel* line = errorLineOf(field);
    // A hidden line counts as no error.
    return line && !line->isHidden() ? line->text() : QString();
}

void addReadable(QBoxLayout* layout, QWidget* widget, int stretch)
{
    widget->setMaximumWidth(kReadableWidth);
    // The widget's large stretch takes the width up to its maximum; the
    // margins take what is left over.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(widget, 1000);
    row->addStretch(1);
    layout->addLayout(row, stretch);
}

namespace {

// Sees the Enter that no field of the form took (single-line fields pass it
// on to their parents; multi-line ones keep it).
class EnterSubmits : public QObject {
public:
    EnterSubmits(QWidget* form, QAbstractButton* submit) : QObject(form), form_(form), submit_(submit)
    {
        form->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only Enter key presses that reach the form itself are handled. Children that accept the
        // key keep it from arriving here.
        if (watched != form_ || event->type() != QEvent::KeyPress)
            return false;
        if (!isEnterKey(static_cast<QKeyEvent*>(event)))
            return false;
        clickForEnter(form_, submit_);
        // Enter is consumed even when no button is clicked.
        return true;
    }

private:
    QWidget* form_;
    QPointer<QAbstractButton> submit_;
};

} // namespace

bool isEnterKey(const QKeyEvent* event)
{
    // The keypad modifier is ignored so that keypad Enter counts. Any other modifier, such as
    // Shift, makes it not an Enter.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void clickForEnter(QWidget* scope, QAbstractButton* fallback)
{
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    // A focused button inside the scope wins over the fallback.
    QAbstractButton* target = focused && scope->isAncestorOf(focused) ? focused : fallback;
    if (target && target->isEnabled() && target->isVisible())
        target->click();
}

namespace {

// The control whose focus a holder keeps (see setEnabledKeepingFocus).
class HeldFocus : public QObject {
public:
    explicit HeldFocus(QWidget* holder) : QObject(holder) { setObjectName(QStringLiteral("HeldFocus")); }
    QPointer<QWidget> control;
};

} // namespace

void setEnabledKeepingFocus(QWidget* holder, const QList<QWidget*>& controls, bool enabled)
{
    // At most one HeldFocus per holder, found by name among its direct children.
    auto* held = holder->findChild<HeldFocus*>(QStringLiteral("HeldFocus"), Qt::FindDirectChildrenOnly);
    QWidget* focused = holder->window()->focusWidget();
    // Disabling the focused control would push the focus elsewhere. Instead the focus is parked on
    // the holder, and the control is remembered.
    if (!enabled && focused && controls.contains(focused) && focused->isEnabled()) {
        if (!held)
            held = new HeldFocus(holder);
        held->control = focused;
        holder->setFocus(Qt::OtherFocusReason);
    }
    for (QWidget* control : controls)
        control->setEnabled(enabled);
    // The focus goes back only if the holder still has it, meaning the user has not moved it
    // meanwhile.
    if (enabled && held && held->control && holder->hasFocus())
        held->control->setFocus(Qt::OtherFocusReason);
    if (enabled && held)
        held->control = nullptr;
}

void submitOnEnter(QWidget* form, QAbstractButton* submit)
{
    // Owned by the form, so the filter lives as long as the form does.
    new EnterSubmits(form, submit);
}

namespace {

class FocusOnShow : public QObject {
public:
    FocusOnShow(QWidget* page, QWidget* field) : QObject(page), page_(page), field_(field)
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == page_ && event->type() == QEvent::Show) {
            if (field_)
                field_->setFocus(Qt::OtherFocusReason);
            // One-shot: only the first Show moves the focus, then the filter removes itself.
            page_->removeEventFilter(this);
            deleteLater();
        }
        // Never consumes the event, so the page still handles its Show.
        return false;
    }

private:
    QWidget* page_;
    QPointer<QWidget> field_;
};

} // namespace

void focusWhenShown(QWidget* page, QWidget* field)
{
    new FocusOnShow(page, field);
}

} // namespace twl
