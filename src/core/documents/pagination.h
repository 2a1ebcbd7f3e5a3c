#pragma once

// Breaking a laid-out flow into pages under its page header.

#include "core/documents/layout.h"
#include "core/documents/paragraph.h"

#include <functional>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace twl::documents {

// Runs before each page is drawn (page from 1, of pages).
using PageHook = std::function<void(int page, int pages)>;

// Where an atom stands.
struct Placement {
    int page = -1; // -1: not drawn
    double y = 0;
    bool striped = false;
};

// A table's header row drawn again at the top of a page.
struct Repeat {
    int page;
    double y;
    size_t atom;
};

struct Pagination {
    std::vector<Placement> placed;
    std::vector<Repeat> repeats;
    int pages = 1;
    double headerHeight = 0;
};

// The atoms of `layout` on pages `pageHeight` tall of the format, under the
// page header: a box is kept on one page when it fits on one, else split
// between its lines; an atom kept with the next stays on its page; a table's
// header row opens each page its rows continue on when it repeats.
Pagination paginate(const Layout& layout, const PdfPageFormat& format, const PdfPageHeader& header, double pageHeight,
                    QPaintDevice* metrics, const QString& family);

// The page header's lines of one page, stacked, with its space below them
// (nothing without a header).
StackedLines headerLines(const PdfPageHeader& header, int page, int pages, double width, QPaintDevice* device,
                         const QString& family);

// Breaks pages under the page header: `breakUnder(headerHeight)` breaks them
// below a header that tall and gives how many there are. The header's
// height may change with the number of pages it names, so they are broken
// again under the tallest header until it stays.
void breakUnderHeader(const PdfPageHeader& header, double width, QPaintDevice* device, const QString& family,
                      const std::function<int(double headerHeight)>& breakUnder);

// Opens `painter` on `device`, scaled from the layout's units to the
// device's; throws when it cannot draw there.
void beginDrawing(QPainter& painter, QPagedPaintDevice& device);

} // namespace twl::documents
