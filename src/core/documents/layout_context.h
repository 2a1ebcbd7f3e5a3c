#pragma once

// What laying out a flow measures with: the metrics device and the fonts'
// metrics of each text style met, with the state of the layout in progress.

#include "core/documents/styles.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPdfWriter>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

class QPaintDevice;

namespace twl::documents {

// A device that only measures: text is laid out with its metrics (the PDF
// writer's, at kDpi) whatever device it is drawn on, so the PDF and the
// printer get the same layout.
class MetricsDevice {
public:
    MetricsDevice();
    QPaintDevice* device() { return &writer_; }

private:
    QBuffer buffer_;
    QPdfWriter writer_;
};

struct LayoutContext {
    LayoutContext(QPaintDevice* d, QString f) : device(d), family(std::move(f)) {}

    QPaintDevice* device;
    QString family;
    int element = 0; // index of the element being laid out
    int nextRow = 0; // data rows of tables laid out so far

    // The width of `text` on one line in `style` (points).
    double advance(const QString& text, const PdfTextStyle& style);
    // The same from the single advances of its characters where they are all
    // Latin-1 (a figure, most names): without shaping, as the document's text
    // is drawn, the sum is the width to within kerning, which the document
    // fonts apply little of.
    double quickAdvance(const QString& text, const PdfTextStyle& style);

private:
    struct Metrics {
        std::shared_ptr<QFontMetricsF> metrics;
        std::vector<double> latin1; // the advances of the Latin-1 characters met
    };
    Metrics& metricsFor(const PdfTextStyle& style);
    std::map<std::tuple<bool, double, double>, Metrics> cache;
};

} // namespace twl::documents
