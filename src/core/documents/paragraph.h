#pragma once

// The document engine's text pieces: the units the layout works in, the
// fonts of a text style and one laid-out paragraph.

#include "core/documents/styles.h"

#include <QFont>
#include <QList>
#include <QRectF>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;

namespace twl::documents {

// Device resolution of the writer; the layout works in points.
constexpr double kDpi = 1200;
constexpr double kScale = kDpi / 72.0;
constexpr double kEps = 1e-6;

// The text with its controls and line breaks as spaces; a text without any
// (most) is kept as it is, not copied.
QString plainText(QString text);

QFont fontFor(const QString& family, const PdfTextStyle& style);

// A rectangle in points on the device (its units).
QRectF deviceRect(double x, double y, double w, double h);

// One run laid out in a given width (points): wrapped at word boundaries,
// a word broken only when it is longer than the width on its own; or, with
// `wrap` false (a figure), on one line whatever the width.
class Paragraph {
public:
    Paragraph(const PdfRun& run, double width, Qt::Alignment alignment, QPaintDevice* device, const QString& family);
    Paragraph(const QString& text, const QFont& font, const QColor& color, double width, Qt::Alignment alignment,
              QPaintDevice* device, bool wrap = true);

    double height() const { return height_; }
    double naturalWidth() const { return natural_; }

    void draw(QPainter& painter, double x, double y) const;

private:
    QTextLayout layout_;
    QColor color_;
    double height_ = 0;
    double natural_ = 0;
};

using ParagraphPtr = std::shared_ptr<Paragraph>;

// The widest a run would be on one line (points).
double naturalWidth(const PdfRun& run, QPaintDevice* device, const QString& family);

// Runs laid out one under the other in one width and alignment, `gaps[i]`
// of space after line i.
struct StackedLines {
    std::vector<ParagraphPtr> lines;
    std::vector<double> offsets;
    double height = 0;

    // Draws them with the top left of the first at (x, y) (points).
    void draw(QPainter& painter, double x, double y) const;
};
StackedLines stackLines(const QList<PdfRun>& runs, const QList<double>& gaps, double width, Qt::Alignment alignment,
                        QPaintDevice* device, const QString& family);

// The height of one line of text in `style` (points).
double lineHeightOf(const PdfTextStyle& style, QPaintDevice* device, const QString& family);

} // namespace twl::documents
