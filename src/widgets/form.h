#pragma once

// Small pieces of every form: a red failure box, a save button that turns
// into a progress indicator while a save runs, a label above a field, and
// Enter as the form's submit.

#include <QFrame>
#include <QPushButton>

class QAbstractButton;
class QBoxLayout;
class QKeyEvent;
class QLabel;

namespace twl {

class Spinner;

// A red box that shows a form's failure; hidden while it has no text.
class FormErrorBox : public QFrame {
    Q_OBJECT
public:
    explicit FormErrorBox(QWidget* parent = nullptr);

    // An empty text hides the box; a text shows it and scrolls it into view.
    void setError(const QString& text);
    void clear() { setError({}); }
    QString error() const;

protected:
    bool event(QEvent* event) override;

private:
    void scrollIntoViewLater();

    QLabel* label_;
};

// A button that, while busy, is disabled and shows a small progress
// indicator in place of its text.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString& text, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool busy_ = false;
    QString text_;
    Spinner* spinner_;
};

// `field` with a small grey label above it.
QWidget* labeledField(const QString& label, QWidget* field, QWidget* parent = nullptr);

// Shows `message` in red on a line of its own under `field` (made on first
// use, below the field in its layout) and marks the field invalid; an empty
// message hides the line. The line goes once the user edits the field.
void setFieldError(QWidget* field, const QString& message);
// What that line says (empty while hidden).
QString fieldError(const QWidget* field);

// The widest a page's form or column of content grows on a wide window.
inline constexpr int kReadableWidth = 960;
// Adds `widget` to `layout` taking the width it is given up to
// kReadableWidth, centred in the rest.
void addReadable(QBoxLayout* layout, QWidget* widget, int stretch = 0);

// Enter (or Return) in `form` clicks `submit` when it is enabled and shown,
// as a click would, so its checks run; on a focused button it clicks that
// button instead. A multi-line field keeps Enter for its new lines.
void submitOnEnter(QWidget* form, QAbstractButton* submit);

// Whether `event` is a plain Enter or Return (the keypad's too).
bool isEnterKey(const QKeyEvent* event);
// What Enter does in `scope`: clicks the focused button when it is inside
// `scope`, else `fallback`, when that one is enabled and shown.
void clickForEnter(QWidget* scope, QAbstractButton* fallback);

// Enables or disables `controls` (inside `holder`). A focused control that
// is disabled would pass the focus on down the page, and a scroll area
// scrolls to where it lands: `holder` keeps the focus meanwhile and gives it
// back to that control once it is enabled again.
void setEnabledKeepingFocus(QWidget* holder, const QList<QWidget*>& controls, bool enabled);

// Gives `field` the keyboard focus when `page` is first shown (a page is
// built before it is placed in the window, where focus can be given).
void focusWhenShown(QWidget* page, QWidget* field);

} // namespace twl
