#pragma once

// The pieces a flow is laid out into: an element (what was added to the
// flow) gives its atoms, the indivisible slices that the pages are broken
// between.

#include <QColor>

#include <functional>
#include <vector>

class QPainter;

namespace twl::documents {

struct LayoutContext;

// An indivisible slice of the flow: its height and how to draw it at a y.
struct Atom {
    double height = 0;
    std::function<void(QPainter&, double y)> draw;
    int box = -1;
    bool space = false;        // dropped at the top of a page
    bool keepWithNext = false; // kept on the page of the atom after it
    // Table rows: the table (its element index), whether this is its header
    // row, whether that header opens each page again, the data row counted
    // over the flow, and the stripe drawn behind it on every second row of a
    // page over x..x+w.
    int table = -1;
    bool tableHeader = false;
    bool repeatHeader = false;
    int flowRow = -1;
    double x = 0;
    double w = 0;
    QColor stripe = Qt::transparent;
};

struct Element {
    virtual ~Element() = default;
    // Appends the atoms of this element laid out at x over width w.
    virtual void atoms(LayoutContext& ctx, double x, double w, std::vector<Atom>& out) const = 0;
    int box = -1;
    bool keepWithNext = false;
};

} // namespace twl::documents
