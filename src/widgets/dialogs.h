#pragma once

#include "widgets/overlay.h"

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace twl {

// A dialog card in the middle of the main window: a title, a body and a row
// of buttons; each button closes it with its result. Esc or a click beside it
// closes it with no result. One button is the default (the last one added
// that is not a "text" button, else the last one): Enter presses it, or the
// focused button of the row. The keyboard focus starts in the body's first
// field, else on the default button. The panel fits its content again
// whenever that content changes, so a body filled after opening shows whole.
class DialogPanel : public Overlay {
    Q_OBJECT
public:
    // `body` may be null; the dialog takes ownership.
    static DialogPanel* open(QWidget* anchor, const QString& title, QWidget* body = nullptr);

    QLabel* titleLabel() const { return title_; }
    // Puts `glyph` (see icons.h) in `color` before the title's first line.
    QLabel* setTitleIcon(char16_t glyph, const QColor& color);
    QWidget* body() const { return body_; }
    // `kind` is a QPushButton kind of the theme: "" (filled), "text",
    // "outlined" or "danger".
    QPushButton* addButton(const QString& label, const QString& kind, const QVariant& result);
    // The button with this text, or null.
    QPushButton* button(const QString& label) const;
    // Puts `widget` in the row of buttons without tying it to a result (an
    // action that keeps the dialog open until it has run).
    void addWidget(QWidget* widget);
    // Fits the panel to its content again (after a part of the body was
    // shown or hidden).
    void fitContent() { layoutPanel(); }
    // Makes `button` (a button of the row) the one Enter presses.
    void setDefaultButton(QPushButton* button);
    QPushButton* defaultButton() const;

    static constexpr int kMaxWidth = 480;

protected:
    void layoutPanel() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DialogPanel(QWidget* anchor, const QString& title, QWidget* body);
    // A button joined the row: it may become the default, and the focus
    // moves to the default unless a field of the body holds it.
    void buttonAdded(QPushButton* button);
    void focusDefault();

    QLabel* title_;
    QWidget* body_;
    QWidget* buttons_;
    QPointer<QPushButton> default_;
    bool defaultChosen_ = false; // set by setDefaultButton: no later button takes over
};

struct ConfirmText {
    QString title;
    QString message;
    QString confirmLabel;
    QString cancelLabel = QStringLiteral("Cancel");
    bool destructive = true; // red title and red action
};

// Asks a yes/no question: the action answers true, "Cancel" false, any other
// close (Esc, a click beside it, the window going away) answers nothing.
//
//   ConfirmText question{.title = "Delete Customer", .message = "Delete this customer?",
//                        .confirmLabel = "Delete"};
//   const auto answer = co_await confirmDialog(this, std::move(question));
//   if (!self || answer != true) co_return;
//
// Name the question first: GCC 12 destroys a braced temporary made inside a
// co_await expression twice (tests/source_checks refuses that shape).
QCoro::Task<std::optional<bool>> confirmDialog(QWidget* anchor, ConfirmText text);

// Shows a message with one button; completes when it is closed.
QCoro::Task<> infoDialog(QWidget* anchor, QString title, QString message, QString buttonLabel = QStringLiteral("OK"));

} // namespace twl
