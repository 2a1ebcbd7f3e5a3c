#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>

class QToolButton;

namespace twl {

// A small rounded label tinted with `color` (badges, "Paid" / "Owed" marks).
//
//   auto* badge = new Pill("★ Built for Sierra Leone Businesses", AppTheme::primary);
class Pill : public QLabel {
    Q_OBJECT
public:
    explicit Pill(const QString& text, const QColor& color, QWidget* parent = nullptr);
    void setColor(const QColor& color);
};

// A rounded, clickable chip: an optional icon and a label; highlighted chips
// are drawn in gold; an optional close mark after the label has its own
// signal (the date-range chip's clear).
//
//   auto* range = new Chip("All time", icons::dateRange);
//   connect(range, &Chip::clicked, this, &ReportScreen::pickRange);
class Chip : public QFrame {
    Q_OBJECT
public:
    explicit Chip(const QString& text, char16_t icon = 0, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    // Shows or hides the close mark after the label.
    void setClosable(bool closable);
    bool isClosable() const;
    QToolButton* closeButton() const { return close_; }

Q_SIGNALS:
    void clicked();
    void closeClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void restyle();

    char16_t glyph_;
    bool highlighted_ = false;
    QLabel* icon_;
    QLabel* label_;
    QToolButton* close_;
};

} // namespace twl
