#pragma once

// A flow's table: where its columns stand, the heights of its rows and how
// they are drawn.

#include "core/documents/cell_layouts.h"
#include "core/documents/element.h"
#include "core/documents/table.h"

#include <memory>
#include <utility>
#include <vector>

namespace twl::documents {

struct TableElement : Element {
    PdfTable table;

    // Where the columns stand (points), and the size that each column's
    // text is drawn at against its style's (below 1 only for figures too
    // wide together for the paper).
    // A stacked table (see PdfTable::stackWhenTight) has the figures of a
    // row on a line of their own under its texts: `lines[i]` is 1 for them.
    struct Columns {
        std::vector<double> lefts;
        std::vector<double> widths;
        std::vector<double> scales;
        std::vector<int> lines;
        bool stacked = false;
    };

    // The data rows; a source's are counted by reading them through.
    int dataRows() const;
    QStringList cellsOf(int row) const;

    PdfTextStyle styleOf(qsizetype column) const;

    // The slots of the cells: the data cells of column i at i, its header at
    // count + i.
    std::vector<CellSlot> slotsFor(const Columns& columns) const;

    static size_t slotOf(size_t column, size_t count, int row) { return row < 0 ? count + column : column; }

    // The height of the first line of a row of `texts` (of all of it when
    // it is not stacked), and of its second.
    std::pair<double, double> lineHeights(const Columns& columns, CellLayouts& cells, const QStringList& texts,
                                          int row) const;

    // The height of a row of `texts`; `row` -1 for the header.
    double rowHeight(CellLayouts& cells, const Columns& columns, const QStringList& texts, int row) const;

    // One row; `row` -1 for the header.
    Atom makeRow(LayoutContext& ctx, const std::shared_ptr<const Columns>& columns,
                 const std::shared_ptr<CellLayouts>& cells, double x, double w, int row) const;

    // The texts of a row, and its background when it is the header.
    void drawCells(QPainter& painter, const Columns& columns, CellLayouts& cells, const QStringList& texts, double x,
                   double y, double w, double h, int row) const;

    bool hasGrid() const { return table.gridWidth > 0 && table.gridColor.alpha() > 0; }

    void drawRow(QPainter& painter, const Columns& columns, CellLayouts& cells, double x, double y, double w, double h,
                 int row) const;

    // Fitted columns at their widest text, the rest by weight; `scales` as
    // in Columns. The rows are read once, and only when a column is fitted.
    std::vector<double> columnWidths(LayoutContext& ctx, double w, std::vector<double>& scales, bool& stacked) const;

    // Where the columns stand at x over width w.
    std::shared_ptr<Columns> placeColumns(LayoutContext& ctx, double x, double w) const;

    void atoms(LayoutContext& ctx, double x, double w, std::vector<Atom>& out) const override;
};

} // namespace twl::documents
