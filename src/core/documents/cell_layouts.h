#pragma once

#include "core/documents/styles.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>

#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;

namespace twl::documents {

class Paragraph;

// How one kind of table cell is laid out: its style, the width its text
// wraps at (points) and its alignment; a figure's cell (`wrap` false) never
// wraps.
struct CellSlot {
    PdfTextStyle style;
    double width = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool wrap = true;
};

// The cells of a table, each distinct text of a slot (a column's data cells,
// or its header) measured and laid out once: a text that repeats down a
// column (a product, a unit, a date, an amount) is shaped the first time only,
// and drawn from that layout after. Each slot keeps a bounded number of the
// texts it met last (those met again stay), so the memory stays flat however
// long the table is. One is used from one thread.
class CellLayouts {
public:
    CellLayouts(QPaintDevice* device, QString family, std::vector<CellSlot> kinds);

    // The height of `text` in slot `slot`: one line when it fits on one,
    // else as many as it wraps to.
    double height(size_t slot, const QString& text);

    // Draws `text` of slot `slot` with its top left at (x, y) (points).
    void draw(QPainter& painter, size_t slot, const QString& text, double x, double y);

private:
    // Texts a slot keeps of those it met last, and of those before.
    static constexpr qsizetype kRecentTexts = 128;
    // What kerning may add to a text's width at most, per character, in ems:
    // the pairs of the document fonts move by far less, and mostly closer.
    static constexpr double kKernAllowance = 0.03;

    // Whether `text` is sure to fit the slot's width on one line without
    // shaping it: a text of Latin-1 letters whose single advances, with the
    // kerning allowance, add up to less (most cells). Else it is measured
    // as laid out.
    bool surelyFits(size_t slot, const QString& text);

    struct Laid {
        double height = -1; // not yet measured
        std::shared_ptr<const Paragraph> paragraph;
    };
    struct Texts {
        QHash<QString, Laid> recent;
        QHash<QString, Laid> older;
    };

    Laid& laidOut(size_t slot, const QString& text);

    // The text laid out as in a paragraph: wrapped to the slot's width, in
    // its alignment.
    const Paragraph& paragraph(size_t slot, const QString& text, Laid& laid);

    QPaintDevice* device_;
    QString family_;
    std::vector<CellSlot> kinds_;
    std::vector<QFont> fonts_;
    std::vector<std::unique_ptr<QFontMetricsF>> metrics_;
    std::vector<double> lineHeights_;
    std::vector<Texts> texts_;
    std::vector<std::vector<double>> advances_; // of the Latin-1 characters met, by slot
};

} // namespace twl::documents
