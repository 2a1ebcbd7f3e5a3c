/*
 * Installs one application-wide event filter that gives Enter on buttons, Tab in overlays and line
 * breaks in single-line fields the same behaviour everywhere. The filter sees each widget's
 * Polish, when it starts flattening a line edit, and each key press, which it handles only on the
 * focus widget. Tab reordering collects the tab stops of an overlay panel by walking its layouts
 * recursively, then chains them. oneLine and flatten share hasBreak, so text with no break is
 * returned or left as it is.
 */
#include "widgets/input_rules.h"

#include "widgets/form.h"
#include "widgets/overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace twl {

namespace {

// The same characters oneLine replaces; lets oneLine and flatten return early when there is
// nothing to replace.
bool hasBreak(const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// Puts `field`'s text on one line, keeping the cursor where it was.
void flatten(QLineEdit* field)
{
    const QString text = field->text();
    // This early return also ends the loop the textChanged connection would start: setText below
    // emits textChanged again, and the second call finds no break.
    if (!hasBreak(text))
        return;
    const int cursor = field->cursorPosition();
    // The cursor keeps its place relative to the text before it. For "ab\r\ncd" with the cursor at
    // 4, `before` is "ab " (3), the text becomes "ab cd" and the cursor goes to 3, just after the
    // space.
    const QString before = oneLine(text.left(cursor));
    field->setText(oneLine(text));
    field->setCursorPosition(before.size());
}

// Hidden on purpose (a widget just placed in a shown layout is hidden only
// until the layout shows it).
bool hiddenByCode(const QWidget* w)
{
    // A plain isHidden() would also be true for a widget not yet shown by its layout;
    // ExplicitShowHide is set only once hide() or show() has been called on it.
    return w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

bool takesTab(const QWidget* w)
{
    // Tab and StrongFocus include TabFocus, ClickFocus and NoFocus do not.
    return (w->focusPolicy() & Qt::TabFocus) && !hiddenByCode(w);
}

// Declared ahead because the two overloads call each other.
void collect(QLayout* layout, QList<QWidget*>& into);

void collect(QWidget* w, QList<QWidget*>& into)
{
    if (hiddenByCode(w))
        return;
    // A scroll area holds its content through widget(), not through a layout, so the content is
    // walked here; the area itself comes first when it takes focus.
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
        if (takesTab(area))
            into.append(area);
        if (area->widget())
            collect(area->widget(), into);
        return;
    }
    if (takesTab(w)) {
        into.append(w);
        return; // what a control is made of is its own
    }
    // Walks the whole circular focus chain from `w` back to `w`, keeping the descendants that take
    // Tab in chain order; `contains` stops a widget being added twice.
    if (w->property("ownTabOrder").toBool()) {
        // A group that sets its own order keeps it.
        for (QWidget* next = w->nextInFocusChain(); next && next != w; next = next->nextInFocusChain()) {
            if (w->isAncestorOf(next) && takesTab(next) && !into.contains(next))
                into.append(next);
        }
        return;
    }
    // A widget placed without a layout adds nothing: collect() returns on a null layout.
    collect(w->layout(), into);
}

void collect(QLayout* layout, QList<QWidget*>& into)
{
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            collect(w, into);
        else if (QLayout* inner = item->layout())
            collect(inner, into);
    }
}

class InputRules : public QObject {
protected:
    // Returns false in every case except a handled Enter, so all other events reach their widgets
    // unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        // Every widget is polished before it is first shown, so each line edit is caught here
        // without any screen asking for it.
        if (event->type() == QEvent::Polish) {
            if (auto* field = qobject_cast<QLineEdit*>(watched))
                followField(field);
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        // An application filter also sees a key press as it propagates to the focus widget's
        // parents; acting only on the focus widget handles each press once.
        if (widget != QApplication::focusWidget())
            return false;
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // The layer's order is set afresh before Qt walks it.
            if (Overlay* layer = Overlay::of(widget); layer && layer->panel() && Overlay::topmost(layer) == layer)
                tabInLayoutOrder(layer->panel());
            return false;
        }
        if (!isEnterKey(key))
            return false;
        // Only push and tool buttons: Enter on any other widget goes on to its form or dialog.
        if (!qobject_cast<QPushButton*>(widget) && !qobject_cast<QToolButton*>(widget))
            return false;
        auto* button = static_cast<QAbstractButton*>(widget);
        if (!key->isAutoRepeat() && button->isEnabled() && button->isVisible())
            button->click();
        // Consumed even when no click happens (a held key, a disabled button), so a repeat cannot
        // reach a form's submit or a dialog's default.
        return true;
    }

private:
    static void followField(QLineEdit* field)
    {
        // The property makes a second Polish of the same field connect nothing more.
        if (field->property("oneLineFollowed").toBool())
            return;
        field->setProperty("oneLineFollowed", true);
        flatten(field);
        // Using `field` as the context ends the connection when the field is destroyed.
        QObject::connect(field, &QLineEdit::textChanged, field, [field] { flatten(field); });
    }
};

} // namespace

QList<QWidget*> tabStopsInLayoutOrder(QWidget* root)
{
    QList<QWidget*> order;
    // A null root, or one without a layout, gives an empty list; the root itself is never a stop.
    if (root)
        collect(root->layout(), order);
    return order;
}

void chainTabOrder(const QList<QWidget*>& order)
{
    // A list of fewer than two widgets changes nothing.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

QList<QWidget*> tabInLayoutOrder(QWidget* root)
{
    const QList<QWidget*> order = tabStopsInLayoutOrder(root);
    chainTabOrder(order);
    return order;
}

// Example: "a\r\nb\tc" becomes "a b c": the CR before an LF is dropped and the LF alone becomes
// the space.
QString oneLine(const QString& text)
{
    if (!hasBreak(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue; // CR LF is one break
        const bool isBreak = c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        out.append(isBreak ? QLatin1Char(' ') : c);
    }
    return out;
}

void installInputRules()
{
    static InputRules* rules = nullptr;
    // A second call does nothing; a call before the application object exists does nothing either,
    // so a later call can still install the filter.
    if (rules || !qApp)
        return;
    rules = new InputRules;
    // Owned by the application object, so the filter goes with it.
    rules->setParent(qApp);
    qApp->installEventFilter(rules);
}

} // namespace twl
