/*
 * Places the laid-out atoms on pages. A block is one atom, or a whole box, extended over any atoms
 * kept with the next. It moves whole to a new page when it fits on one; otherwise its atoms are
 * placed one by one, breaking wherever the next one does not fit. Table rows record their stripes
 * and bring a repeated header to the top of each page they continue on. The page header may grow
 * with the page count it shows, so breakUnderHeader reruns the breaking until the header's height
 * settles.
 */
#include "core/documents/pagination.h"

#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace twl::documents {

Pagination paginate(const Layout& layout, const PdfPageFormat& format, const PdfPageHeader& header, double pageHeight,
                    QPaintDevice* metrics, const QString& family)
{
    const std::vector<Atom>& atoms = layout.atoms;
    const double margin = format.margin;
    const double contentWidth = format.width - 2 * margin;

    // Breaks the atoms into pages below a header of `headerHeight`.
    auto breakPages = [&](double headerHeight) {
        Pagination out;
        out.headerHeight = headerHeight;
        // Every atom starts unplaced (page -1), so one skipped as space at the top of a page is
        // not drawn.
        out.placed.assign(atoms.size(), Placement{});
        const double top = margin + headerHeight;
        const double bottom = pageHeight - margin;
        const double available = bottom - top;
        std::map<int, int> lastPage;    // table -> the page of its last row
        std::map<int, int> rowsOnPage;  // table -> its data rows on that page
        std::map<int, size_t> headerOf; // table -> its header atom
        int page = 0;
        double y = top;
        auto newPage = [&] {
            ++page;
            y = top;
        };
        auto put = [&](size_t k) {
            const Atom& atom = atoms[k];
            bool striped = false;
            // A table's header atom records where the header is and resets the table's row count,
            // so later rows can tell a continuation page from the header's own page.
            if (atom.table >= 0 && atom.tableHeader) {
                headerOf[atom.table] = k;
                lastPage[atom.table] = page;
                rowsOnPage[atom.table] = 0;
            } else if (atom.table >= 0) {
                const auto last = lastPage.find(atom.table);
                // This is the table's first row on this page: stripes restart. If the table
                // already had rows on an earlier page and its header repeats, the header is drawn
                // again at y and pushes the row down by its height.
                if (last == lastPage.end() || last->second != page) {
                    rowsOnPage[atom.table] = 0;
                    const auto head = headerOf.find(atom.table);
                    if (last != lastPage.end() && head != headerOf.end() && atoms[head->second].repeatHeader) {
                        out.repeats.push_back({page, y, head->second});
                        y += atoms[head->second].height;
                    }
                }
                // Rows are striped by their count on the page: rows 0, 1, 2 give plain, striped,
                // plain.
                striped = rowsOnPage[atom.table]++ % 2 == 1;
                lastPage[atom.table] = page;
            }
            out.placed[k] = {page, y, striped};
            y += atom.height;
        };
        auto blockEnd = [&](size_t i) {
            // An unboxed atom is a block of its own; a boxed one extends over every following atom
            // of the same box, frame atoms included.
            size_t end = i + 1;
            if (atoms[i].box >= 0) {
                while (end < atoms.size() && atoms[end].box == atoms[i].box)
                    ++end;
            }
            return end;
        };
        for (size_t i = 0; i < atoms.size();) {
            size_t end = blockEnd(i);
            // While the block's last atom is kept with the next, the whole following block is
            // pulled in too.
            while (end < atoms.size() && atoms[end - 1].keepWithNext)
                end = blockEnd(end);
            double height = 0;
            for (size_t k = i; k < end; ++k)
                height += atoms[k].height;
            // The block moves whole to a fresh page only when it overflows, the page already holds
            // something and the block fits on an empty page. A block taller than a page starts
            // where it is and is split below.
            if (y + height > bottom + kEps && y > top + kEps && height <= available)
                newPage();
            for (size_t k = i; k < end; ++k) {
                // Space atoms are dropped at the top of every page after the first.
                if (atoms[k].space && page > 0 && y <= top + kEps)
                    continue;
                // A break inside a split block; a space atom that forced the break is dropped
                // rather than opening the new page.
                if (y + atoms[k].height > bottom + kEps && y > top + kEps) {
                    newPage();
                    if (atoms[k].space)
                        continue;
                }
                put(k);
            }
            i = end;
        }
        // Pages are counted from 0 here, so the count is the last index plus one.
        out.pages = page + 1;
        return out;
    };

    Pagination pagination;
    // Each call overwrites the result, so the one returned is the breaking under the last header
    // height tried.
    breakUnderHeader(header, contentWidth, metrics, family, [&](double headerHeight) {
        pagination = breakPages(headerHeight);
        return pagination.pages;
    });
    return pagination;
}

StackedLines headerLines(const PdfPageHeader& header, int page, int pages, double width, QPaintDevice* device,
                         const QString& family)
{
    if (!header.lines)
        return {};
    const QList<PdfRun> runs = header.lines(page, pages);
    StackedLines out = stackLines(runs, header.gaps, width, Qt::AlignLeft, device, family);
    // The space below is added only when this page has header lines.
    if (!runs.isEmpty())
        out.height += header.spaceBelow;
    return out;
}

void breakUnderHeader(const PdfPageHeader& header, double width, QPaintDevice* device, const QString& family,
                      const std::function<int(double headerHeight)>& breakUnder)
{
    if (!header.lines) {
        breakUnder(0);
        return;
    }
    // First guess: the header of page 1 of 1.
    double headerHeight = headerLines(header, 1, 1, width, device, family).height;
    int pages = breakUnder(headerHeight);
    // At most three more breakings. Each round measures the header of every page with the new
    // count and breaks again under the tallest. It stops once no page needs more height. The
    // height only grows, so a header that shrinks with more pages keeps the taller height.
    for (int round = 0; round < 3; ++round) {
        double tallest = headerHeight;
        for (int p = 1; p <= pages; ++p)
            tallest = std::max(tallest, headerLines(header, p, pages, width, device, family).height);
        if (tallest <= headerHeight + kEps)
            break;
        headerHeight = tallest;
        pages = breakUnder(headerHeight);
    }
}

void beginDrawing(QPainter& painter, QPagedPaintDevice& device)
{
    if (!painter.begin(&device))
        throw std::runtime_error("The document could not be drawn on its device.");
    painter.setRenderHint(QPainter::Antialiasing);
    // Layout positions are in the metrics device's kDpi units; scaling by the target's logical DPI
    // over kDpi maps them onto it, e.g. a 600 dpi printer scales by 0.5.
    painter.scale(device.logicalDpiX() / kDpi, device.logicalDpiY() / kDpi);
}

} // namespace twl::documents
