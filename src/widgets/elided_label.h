#pragma once

#include <QLabel>

namespace twl {

// A one-line label that gives way in a tight row: it asks for its whole
// text but takes less when its row has no room, and then ends the text with
// "…", so that the buttons and figures beside it stay in view. The full
// text stays its `text()` and becomes its tooltip while it is cut. With word
// wrap, or a text of several lines, it is a plain QLabel.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // Whether the text is cut at its present width.
    bool isElided() const;
    // What is painted: the text as it fits the width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool elides() const;
    void updateToolTip();

    bool ownToolTip_ = false;
};

} // namespace twl
