#pragma once

#include "screens/reports/report_logic.h"

#include <QColor>
#include <QFrame>

class QHBoxLayout;
class QLabel;

namespace twl::reports {

// A titled, sideways-scrolling row of up to five ranked cards; takes no
// space without items. The first card has the accent border and a filled
// rank badge.
class TopFiveStrip : public QFrame {
    Q_OBJECT
public:
    explicit TopFiveStrip(const QString& title, const QColor& accent, QWidget* parent = nullptr);

    void setItems(const QList<TopFiveItem>& items);
    const QList<TopFiveItem>& items() const { return items_; }
    // The card widgets shown, in rank order (tests).
    QList<QWidget*> cards() const;

    static constexpr int kCardWidth = 138;

private:
    QLabel* title_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    QColor accent_;
    QList<TopFiveItem> items_;
};

} // namespace twl::reports
