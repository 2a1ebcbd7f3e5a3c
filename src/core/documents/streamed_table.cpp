/*
 * Draws a table whose rows are fetched one at a time through its rowAt callback, without the atom
 * layout. It measures every row's height, breaks the rows into pages under the page header, then
 * draws each page's header row, striped rows and grid before the page header lines. Columns and
 * cell layouts are placed once, at construction, for the full content width. render calls measure,
 * then breakRows, then drawPage, in that order. The heights_ and pages_ they fill hold for that
 * run.
 */
#include "core/documents/streamed_table.h"

#include <QLineF>
#include <QPagedPaintDevice>
#include <QPainter>

#include <optional>

namespace twl::documents {

StreamedTable::StreamedTable(const TableElement& element, const PdfPageFormat& format, const PdfPageHeader& header,
                             QPaintDevice* metrics, QString family)
    : element_(element), table_(element.table), format_(format), header_(header), metrics_(metrics),
      family_(std::move(family)), ctx_(metrics, family_)
{
    x_ = format.margin;
    w_ = format.width - 2 * format.margin;
    // Columns are placed first, as the cell layouts are made for their slots.
    columns_ = element.placeColumns(ctx_, x_, w_);
    cells_ = std::make_unique<CellLayouts>(metrics, family_, element.slotsFor(*columns_));
}

bool StreamedTable::fits(const Element& element, const PdfPageFormat& format)
{
    const auto* table = dynamic_cast<const TableElement*>(&element);
    // Only a table with a row callback, outside any box, on pages of fixed height and with no
    // header rule space can be streamed; a roll format (height 0) cannot.
    return table && table->table.rowAt && element.box < 0 && format.height > 0 && table->table.headerRuleSpace <= 0;
}

void StreamedTable::render(QPagedPaintDevice& device, double pageHeight, const PageHook& hook)
{
    measure();
    // The same settling as for a laid-out flow: rows are broken again while the page header grows
    // with the page count.
    breakUnderHeader(header_, w_, metrics_, family_, [&](double headHeight) {
        breakRows(pageHeight, headHeight);
        return int(pages_.size());
    });
    QPainter painter;
    beginDrawing(painter, device);
    const int pages = int(pages_.size());
    for (int p = 0; p < pages; ++p) {
        // The hook runs before the page is begun, so a throw from it ends the writing before that
        // page.
        if (hook)
            hook(p + 1, pages);
        // The first page is the device's current one; only later pages start a new one.
        if (p > 0)
            device.newPage();
        drawPage(painter, pages_[size_t(p)]);
        // The page header is drawn last, at the margin, in the space breakRows left above the
        // table.
        headerLines(header_, p + 1, pages, w_, metrics_, family_).draw(painter, format_.margin, format_.margin);
    }
    painter.end();
}

void StreamedTable::measure()
{
    // The header row is measured with row index -1, as it is drawn with it.
    headerHeight_ = element_.rowHeight(*cells_, *columns_, table_.headers, -1);
    heights_.clear();
    // Rows are fetched from 0 until rowAt gives none, so a table of n rows calls it n + 1 times
    // here.
    for (int r = 0;; ++r) {
        const std::optional<QStringList> cells = table_.rowAt(r);
        if (!cells)
            break;
        heights_.push_back(element_.rowHeight(*cells_, *columns_, *cells, r));
    }
}

void StreamedTable::breakRows(double pageHeight, double headHeight)
{
    const double margin = format_.margin;
    const double top = margin + headHeight;
    const double bottom = pageHeight - margin;
    // Each breaking starts again with one page whose rows begin at 0 and which has no header row
    // yet (headerY -1).
    pages_.assign(1, Page{0, 0, -1, top});
    double y = top;
    const bool header = table_.showHeader;
    if (header) {
        pages_[0].headerY = y;
        y += headerHeight_;
    }
    size_t page = 0;
    for (int r = 0; r < rowCount(); ++r) {
        const double h = heights_[size_t(r)];
        // A row that does not fit moves to a new page unless nothing is above it under the top, so
        // a row taller than a page is still placed; e.g. with the bottom at 817.89 and y at 800, a
        // 20 pt row moves on.
        if (y + h > bottom + kEps && y > top + kEps) {
            ++page;
            y = top;
            pages_.push_back(Page{r, 0, -1, top});
            // Continuation pages get the header row again only when the table repeats it.
            if (header && table_.repeatHeader) {
                pages_[page].headerY = y;
                y += headerHeight_;
            }
        }
        ++pages_[page].rows;
        y += h;
    }
}

void StreamedTable::drawPage(QPainter& painter, const Page& page)
{
    const Columns& columns = *columns_;
    // The top of the header and of every row are collected so the grid can draw the lines between
    // them.
    std::vector<double> edges; // the tops of the page's table rows
    double y = page.top;
    if (page.headerY >= 0) {
        edges.push_back(page.headerY);
        element_.drawCells(painter, columns, *cells_, table_.headers, x_, page.headerY, w_, headerHeight_, -1);
        y = page.headerY + headerHeight_;
    }
    for (int k = 0; k < page.rows; ++k) {
        const int r = page.first + k;
        const double h = heights_[size_t(r)];
        edges.push_back(y);
        // Stripes go on odd rows counted from the page's first, so every page starts unstriped; a
        // fully transparent stripe colour draws nothing.
        if (k % 2 == 1 && table_.stripe.alpha() > 0)
            painter.fillRect(deviceRect(x_, y, w_, h), table_.stripe);
        element_.drawCells(painter, columns, *cells_, element_.cellsOf(r), x_, y, w_, h, r);
        y += h;
    }
    // A page with neither a header row nor rows draws no grid.
    if (!edges.empty() && element_.hasGrid())
        drawGrid(painter, edges, y);
}

void StreamedTable::drawGrid(QPainter& painter, const std::vector<double>& edges, double bottom)
{
    const Columns& columns = *columns_;
    const double bandTop = edges.front();
    QList<QLineF> between;
    // Lines go between rows only; the band's top and bottom edges are drawn by the frame.
    for (size_t i = 1; i < edges.size(); ++i)
        between.append(QLineF(x_ * kScale, edges[i] * kScale, (x_ + w_) * kScale, edges[i] * kScale));
    QList<QLineF> columnLines;
    for (size_t i = 1; i < columns.lefts.size(); ++i)
        columnLines.append(
            QLineF(columns.lefts[i] * kScale, bandTop * kScale, columns.lefts[i] * kScale, bottom * kScale));
    painter.save();
    // The grid width is given in points and scaled to device units for the pen.
    QPen pen(table_.gridColor, table_.gridWidth * kScale);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The frame runs from the first edge down to the end of the last row.
    painter.drawRect(deviceRect(x_, bandTop, w_, bottom - bandTop));
    painter.drawLines(columnLines);
    // Ending at the frame, as the edges of the rows' frames do.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLines(between);
    painter.restore();
}

} // namespace twl::documents
