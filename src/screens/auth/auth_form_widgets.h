#pragma once

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;

namespace twl {

// Glyphs of the Material Icons font (drawn as icons).
namespace Glyph {
constexpr char16_t person = 0xe7fd;
constexpr char16_t lock = 0xe897;
constexpr char16_t mail = 0xe158;
constexpr char16_t visibility = 0xe8f4;
constexpr char16_t visibilityOff = 0xe8f5;
constexpr char16_t errorOutline = 0xe001;
constexpr char16_t arrowBack = 0xe5c4;
} // namespace Glyph

// A glyph of the Material Icons font as an icon; an empty icon when the font
// is not installed.
QIcon glyphIcon(char16_t glyph, const QColor& colour, int pixelSize = 20);

// A small spinning ring (18 by 18) shown in place of a busy button's label.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr, QColor colour = QColor());
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    QTimer timer_;
    int angle_ = 0;
};

// A full-width button that is disabled and shows a progress ring instead of
// its label while busy.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString& label, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    ProgressRing* ring() const { return ring_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString label_;
    ProgressRing* ring_;
    bool busy_ = false;
};

// A red-tinted box with a red border, an error icon and the message in red.
// The message is shown as plain text.
class ErrorBox : public QFrame {
    Q_OBJECT
public:
    explicit ErrorBox(QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

private:
    QLabel* text_;
};

// A labelled text field with a leading icon and a validation message under
// it; a password field has an eye button that shows or hides its text.
class FormField : public QWidget {
    Q_OBJECT
public:
    FormField(const QString& label, char16_t icon, bool password, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QString text() const;
    // Shows the message under the field (none hides it).
    void setError(const QString& message);
    QString error() const;
    bool isTextHidden() const;
    QAction* eyeAction() const { return eye_; }

private:
    void updateEye();

    QLineEdit* edit_;
    QLabel* error_;
    QAction* eye_ = nullptr;
};

} // namespace twl
