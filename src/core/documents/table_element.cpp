/*
 * Turns a PdfTable into page atoms. It places the columns once (fitted ones at their widest text,
 * the rest by weight, perhaps stacked) and builds one set of cell slots. It then makes one atom
 * per row, header first, whose height is measured now and whose drawing closure reads the row's
 * cells again when painted. All atoms share the same Columns and CellLayouts through shared
 * pointers; the closures also hold a raw pointer to this element, which must outlive them. A row
 * source is asked again for each reading: for the fitted widths when a column is fitted, for the
 * count, and for every row's measure and drawing.
 */
#include "core/documents/table_element.h"

#include "core/documents/layout_context.h"
#include "core/documents/paragraph.h"

#include <QPainter>

#include <algorithm>
#include <optional>

namespace twl::documents {

int TableElement::dataRows() const
{
    // Without a source the list's size is the count; with one, rows are asked for from 0 until the
    // first empty answer, so a source of 3 rows is called 4 times.
    if (!table.rowAt)
        return int(table.rows.size());
    int rows = 0;
    while (table.rowAt(rows))
        ++rows;
    return rows;
}

QStringList TableElement::cellsOf(int row) const
{
    // A negative row is the header row, as makeRow and slotOf treat -1.
    if (row < 0)
        return table.headers;
    // A source without that row gives empty cells; the list is indexed directly, so `row` must be
    // below its size there.
    return table.rowAt ? table.rowAt(row).value_or(QStringList()) : table.rows[row];
}

PdfTextStyle TableElement::styleOf(qsizetype column) const
{
    // Columns past the end of columnStyles fall back to cellStyle.
    return column < table.columnStyles.size() ? table.columnStyles[column] : table.cellStyle;
}

std::vector<CellSlot> TableElement::slotsFor(const Columns& columns) const
{
    std::vector<CellSlot> kinds;
    const size_t count = columns.widths.size();
    // The first pass (header 0) fills slots 0 to count-1 with data cells, the second count to
    // 2count-1 with header cells, the order slotOf indexes.
    for (int header = 0; header < 2; ++header) {
        for (size_t i = 0; i < count; ++i) {
            PdfTextStyle style = header ? table.headerStyle : styleOf(qsizetype(i));
            // Fitted columns shrink by the factor columnWidths chose: a scale of 0.8 turns 10 pt
            // into 8 pt.
            style.size *= columns.scales[i];
            // The text width leaves padX on each side; the last field is false for fitted columns,
            // which the table's rules say never wrap.
            kinds.push_back({style, columns.widths[i] - 2 * table.padX,
                             table.alignments.value(qsizetype(i), Qt::AlignLeft),
                             !table.fitColumns.value(qsizetype(i))});
        }
    }
    return kinds;
}

std::pair<double, double> TableElement::lineHeights(const Columns& columns, CellLayouts& cells,
                                                    const QStringList& texts, int row) const
{
    double h[2] = {0, 0};
    const size_t count = columns.widths.size();
    for (size_t i = 0; i < count; ++i) {
        // Each column raises the height of the line it sits on; unstacked, every lines[i] is 0, so
        // the second height stays 0.
        double& line = h[columns.lines[i]];
        line = std::max(line, cells.height(slotOf(i, count, row), texts.value(qsizetype(i))));
    }
    return {h[0], h[1]};
}

double TableElement::rowHeight(CellLayouts& cells, const Columns& columns, const QStringList& texts, int row) const
{
    const auto [first, second] = lineHeights(columns, cells, texts, row);
    // Example: lines of 11 and 8 points with padY 2 give 11 + 8 + 4 = 23.
    return first + second + 2 * table.padY;
}

Atom TableElement::makeRow(LayoutContext& ctx, const std::shared_ptr<const Columns>& columns,
                           const std::shared_ptr<CellLayouts>& cells, double x, double w, int row) const
{
    // The height is measured here from one reading of the row's cells; the closure reads them
    // again when drawn.
    const double h = rowHeight(*cells, *columns, cellsOf(row), row);
    const TableElement* self = this;
    // The closure keeps the shared column layout and cell cache alive for as long as the atom
    // lives.
    Atom atom{h, [self, columns, cells, x, w, h, row](QPainter& painter, double y) {
                  self->drawRow(painter, *columns, *cells, x, y, w, h, row);
              }};
    atom.table = ctx.element;
    atom.tableHeader = row < 0;
    atom.repeatHeader = table.repeatHeader;
    atom.x = x;
    atom.w = w;
    // The header, marked by a negative row, never takes the stripe colour.
    atom.stripe = row < 0 ? QColor(Qt::transparent) : table.stripe;
    return atom;
}

void TableElement::drawCells(QPainter& painter, const Columns& columns, CellLayouts& cells, const QStringList& texts,
                             double x, double y, double w, double h, int row) const
{
    // The header background is filled only when its colour has some opacity.
    if (row < 0 && table.headerBackground.alpha() > 0)
        painter.fillRect(deviceRect(x, y, w, h), table.headerBackground);
    const size_t count = columns.widths.size();
    // Stacked rows draw their second-line cells below the tallest first-line cell; unstacked, the
    // offset is 0 and every cell starts at the row top plus padY.
    const double second = columns.stacked ? lineHeights(columns, cells, texts, row).first : 0;
    for (size_t i = 0; i < count; ++i)
        cells.draw(painter, slotOf(i, count, row), texts.value(qsizetype(i)), columns.lefts[i] + table.padX,
                   y + table.padY + (columns.lines[i] ? second : 0));
}

void TableElement::drawRow(QPainter& painter, const Columns& columns, CellLayouts& cells, double x, double y, double w,
                           double h, int row) const
{
    drawCells(painter, columns, cells, cellsOf(row), x, y, w, h, row);
    // Stacked rows draw no grid, matching PdfTable's note that stacking is not for gridded tables.
    if (hasGrid() && !columns.stacked) {
        painter.save();
        painter.setPen(QPen(table.gridColor, table.gridWidth * kScale));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(deviceRect(x, y, w, h));
        // A line at each column's left except the first, whose edge the rectangle already draws.
        for (size_t i = 1; i < columns.lefts.size(); ++i)
            painter.drawLine(QPointF(columns.lefts[i] * kScale, y * kScale),
                             QPointF(columns.lefts[i] * kScale, (y + h) * kScale));
        painter.restore();
    }
}

std::vector<double> TableElement::columnWidths(LayoutContext& ctx, double w, std::vector<double>& scales,
                                               bool& stacked) const
{
    const qsizetype count = table.weights.size();
    std::vector<double> widths(size_t(count), 0.0);
    scales.assign(size_t(count), 1.0);
    // widest stays -1 for a column that is not fitted; a fitted one starts at its header's width,
    // or 0 when no header is shown.
    std::vector<double> widest(size_t(count), -1.0);
    double weightLeft = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (!table.fitColumns.value(i))
            weightLeft += table.weights[i];
        else if (table.showHeader)
            widest[size_t(i)] = ctx.advance(plainText(table.headers.value(i)), table.headerStyle);
        else
            widest[size_t(i)] = 0;
    }
    if (table.fitColumns.contains(true)) {
        // Every row is read once, from the source until its first empty answer or from the list,
        // with the quicker measure for the fitted cells.
        for (int row = 0;; ++row) {
            const std::optional<QStringList> cells = table.rowAt ? table.rowAt(row)
                : row < table.rows.size()                        ? std::optional<QStringList>(table.rows[row])
                                                                 : std::nullopt;
            if (!cells)
                break;
            for (qsizetype i = 0; i < count; ++i) {
                if (widest[size_t(i)] >= 0)
                    widest[size_t(i)] =
                        std::max(widest[size_t(i)], ctx.quickAdvance(plainText(cells->value(i)), styleOf(i)));
            }
        }
    }
    // A point spare against rounding, beside the padding.
    const double spare = 2 * table.padX + 1;
    double text = 0;    // the fitted columns' widest texts
    double framing = 0; // and their padding
    for (qsizetype i = 0; i < count; ++i) {
        if (widest[size_t(i)] >= 0) {
            text += widest[size_t(i)];
            framing += spare;
        }
    }
    // The other columns give up width first, down to a quarter of it;
    // past that a stacked table moves the figures to a line of their own;
    // figures wider together than their room are drawn smaller, never
    // broken.
    stacked = table.stackWhenTight && weightLeft > 0 && text + framing > w * 3 / 4;
    // Stacked tables, and tables with only fitted columns, give the fitted ones the whole width;
    // otherwise they get at most three quarters of it.
    const double room = weightLeft > 0 && !stacked ? w * 3 / 4 : w;
    // Example: w 400 with weighted columns gives a room of 300; fitted texts of 200 and 150 with
    // padX 4 add 2 × 9 of framing, 368 > 300, so scale = 282 / 350 ≈ 0.806, widths become about
    // 170.1 and 129.9, and 100 is left for the weighted columns.
    const double scale = text > 0 && text + framing > room ? std::max(room - framing, 0.0) / text : 1.0;
    double fitted = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (widest[size_t(i)] < 0)
            continue;
        scales[size_t(i)] = scale;
        widths[size_t(i)] = widest[size_t(i)] * scale + spare;
        fitted += widths[size_t(i)];
    }
    // Stacked, the weighted columns share the whole first line; otherwise what the fitted ones
    // leave, never below 0.
    const double others = stacked ? w : std::max(w - fitted, 0.0);
    for (qsizetype i = 0; i < count; ++i) {
        // With no weight left, columns outside fitColumns keep width 0.
        if (widest[size_t(i)] < 0 && weightLeft > 0)
            widths[size_t(i)] = others * table.weights[i] / weightLeft;
    }
    return widths;
}

std::shared_ptr<TableElement::Columns> TableElement::placeColumns(LayoutContext& ctx, double x, double w) const
{
    auto columns = std::make_shared<Columns>();
    columns->widths = columnWidths(ctx, w, columns->scales, columns->stacked);
    const size_t count = columns->widths.size();
    columns->lines.assign(count, 0);
    double cx = x;
    double figures = 0;
    for (size_t i = 0; i < count; ++i) {
        if (columns->stacked && table.fitColumns.value(qsizetype(i))) {
            columns->lines[i] = 1;
            figures += columns->widths[i];
        }
    }
    // Stacked, the figures' line stands at the right edge.
    double fx = x + w - figures;
    // Each column takes its left from the cursor of its line and moves it on: with x 0, w 200 and
    // figures of 40 and 30, they stand at 130 and 170, ending at the right edge.
    for (size_t i = 0; i < count; ++i) {
        double& left = columns->lines[i] ? fx : cx;
        columns->lefts.push_back(left);
        left += columns->widths[i];
    }
    return columns;
}

void TableElement::atoms(LayoutContext& ctx, double x, double w, std::vector<Atom>& out) const
{
    const std::shared_ptr<const Columns> columns = placeColumns(ctx, x, w);
    // One cell cache serves every row of this placement and is shared by all the atoms.
    auto cells = std::make_shared<CellLayouts>(ctx.device, ctx.family, slotsFor(*columns));
    const int rows = dataRows();
    if (table.showHeader) {
        Atom head = makeRow(ctx, columns, cells, x, w, -1);
        const bool rule = table.headerRuleSpace > 0;
        // The header keeps with what follows so it is not left alone at a page's end, unless
        // neither a rule nor any row follows.
        head.keepWithNext = rule || rows > 0;
        out.push_back(head);
        if (rule) {
            const double t = table.headerRuleWidth, h = table.headerRuleSpace;
            const QColor c = table.headerRuleColor;
            // The rule atom always takes headerRuleSpace and draws a band t thick centred in it:
            // space 6 and width 1 start the band 2.5 below its top.
            Atom line{h, [=](QPainter& painter, double y) {
                          if (t > 0 && c.alpha() > 0)
                              painter.fillRect(deviceRect(x, y + (h - t) / 2, w, t), c);
                      }};
            line.keepWithNext = rows > 0;
            out.push_back(line);
        }
    }
    for (int r = 0; r < rows; ++r) {
        Atom atom = makeRow(ctx, columns, cells, x, w, r);
        // Data rows are numbered through the flow by the context's counter; the header takes no
        // number.
        atom.flowRow = ctx.nextRow++;
        out.push_back(atom);
    }
}

} // namespace twl::documents
