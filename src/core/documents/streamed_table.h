#pragma once

#include "core/documents/layout_context.h"
#include "core/documents/pagination.h"
#include "core/documents/table_element.h"

#include <memory>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace twl::documents {

// A flow that is one table whose rows come from a source (a report of many
// thousand lines) is written in two passes over its rows, holding only their
// heights: the first measures them and breaks the pages (the page header
// numbers them all), the second draws each page, its grid at once. The
// pages are the ones the general layout would give.
class StreamedTable {
public:
    StreamedTable(const TableElement& element, const PdfPageFormat& format, const PdfPageHeader& header,
                  QPaintDevice* metrics, QString family);

    // Whether `element`, alone in a flow, is written this way.
    static bool fits(const Element& element, const PdfPageFormat& format);

    void render(QPagedPaintDevice& device, double pageHeight, const PageHook& hook);

private:
    using Columns = TableElement::Columns;

    // One page: its first row, how many rows it holds, and where the table's
    // header row stands on it (none: below 0).
    struct Page {
        int first = 0;
        int rows = 0;
        double headerY = -1;
        double top = 0; // where its table band starts
    };

    int rowCount() const { return int(heights_.size()); }

    void measure();
    // The pages below a page header of `headHeight`, as the general layout
    // breaks them: the header row opens the table with its first row, each
    // row is whole on one page, and a page the rows continue on opens with
    // the header row again.
    void breakRows(double pageHeight, double headHeight);
    void drawPage(QPainter& painter, const Page& page);
    // The frame, the lines between the rows (whose tops are `edges`, then
    // the bottom of the last at `bottom`) and those between the columns, as
    // the rows' own frames would draw them.
    void drawGrid(QPainter& painter, const std::vector<double>& edges, double bottom);

    const TableElement& element_;
    const PdfTable& table_;
    const PdfPageFormat& format_;
    const PdfPageHeader& header_;
    QPaintDevice* metrics_;
    QString family_;
    LayoutContext ctx_;
    double x_ = 0;
    double w_ = 0;
    std::shared_ptr<const Columns> columns_;
    std::unique_ptr<CellLayouts> cells_;
    double headerHeight_ = 0;
    std::vector<double> heights_;
    std::vector<Page> pages_;
};

} // namespace twl::documents
