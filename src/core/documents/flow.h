#pragma once

// The document engine: a flow of paragraphs, rows, boxes and tables laid out
// on pages (see page.h, table.h and styles.h for what it is given), written
// as a PDF or drawn on a printer. fonts.h finds its fonts; the workbook
// writer (workbook.h) is its spreadsheet counterpart.

#include "core/documents/fonts.h"
#include "core/documents/page.h"
#include "core/documents/styles.h"
#include "core/documents/table.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QPageLayout;
class QPagedPaintDevice;

namespace twl {

namespace documents {
struct Element;
}

// A document laid out top to bottom on pages of its format (A4 portrait with
// 24 pt margins by default), flowing over as many pages as it needs, under an
// optional page header that may number the pages. Content is added in order;
// `toPdf` measures, breaks it into pages and returns the PDF file's bytes,
// and `render` draws the same layout on a printer. A box is kept on one page
// when it fits on one; a taller box is split between its lines and framed on
// every page it spans. Table rows flow onto as many pages as they need, each
// row whole on one page.
class PdfFlow {
public:
    explicit PdfFlow(PdfPageFormat format = {});
    ~PdfFlow();
    PdfFlow(const PdfFlow&) = delete;
    PdfFlow& operator=(const PdfFlow&) = delete;

    // A paragraph, wrapped to the width at word boundaries (a word longer
    // than the width on its own is broken).
    void text(const PdfRun& run, Qt::Alignment alignment = Qt::AlignLeft);
    // Empty space; dropped when it would open a page.
    void gap(double points);
    // A horizontal line `thickness` thick, centred in `height` of space.
    void rule(double thickness, double height, const QColor& color = Qt::black);
    // Two texts pushed to the left and right edges, centred on each other.
    void edgeRow(const PdfRun& left, const PdfRun& right);
    // Two columns of lines at the left and right edges, centred on each
    // other vertically; `gaps[i]` is the space after line i of that column.
    void header(const QList<PdfRun>& left, const QList<double>& leftGaps, const QList<PdfRun>& right,
                const QList<double>& rightGaps);
    void table(const PdfTable& table);
    // Everything added between these two goes into one framed box (boxes do
    // not nest).
    void beginBox(const PdfBoxStyle& style);
    void endBox();
    // Keeps the last element on the page of the one added after it.
    void keepWithNext();
    // Lines drawn at the top of every page (see PdfPageHeader).
    void pageHeader(PdfPageHeader header);
    // The font family used when the document fonts cannot be had (none:
    // the document fails instead).
    void setFallbackFamily(QString family) { fallbackFamily_ = std::move(family); }
    // Looks the document fonts up now, on the UI thread (loading a font file
    // belongs there), so the flow can then be laid out and written on a
    // worker thread: nothing after this asks the font database to load.
    // Throws as pages() does when neither the fonts nor a fallback can be had.
    void resolveFonts();

    // The pages the document lays out on its format's paper, each with the
    // table rows it holds. Throws when the fonts cannot be obtained.
    QList<PdfPageRows> pages() const;

    // Lays out and writes the document; `title` goes into its metadata.
    // Throws when the fonts cannot be obtained.
    QByteArray toPdf(const QString& title) const;
    // The same written to `device` as it is drawn, a page at a time, so a
    // long document is not held whole. `onPage(page, pages)` runs before each
    // page is drawn (page from 1); what it throws ends the writing.
    using PageHook = std::function<void(int page, int pages)>;
    void writePdf(QIODevice& device, const QString& title, const PageHook& onPage = {}) const;

    // The page the document asks for: the format's, with the height of the
    // content for a roll. Throws when the fonts cannot be obtained.
    QPageLayout pageLayout() const;

    // Draws the document on `device` from its current page on, at its
    // natural size, breaking pages at the device's own page height (so a
    // printer that keeps a shorter paper than asked for gets more pages).
    // Throws when the fonts cannot be obtained. `onPage` as for writePdf.
    void render(QPagedPaintDevice& device, const PageHook& onPage = {}) const;

    const PdfPageFormat& format() const { return format_; }

private:
    QString family() const;

    PdfPageFormat format_;
    PdfPageHeader header_;
    QString fallbackFamily_;
    QString resolvedFamily_;
    std::vector<std::unique_ptr<documents::Element>> elements_;
    std::vector<PdfBoxStyle> boxes_;
    int openBox_ = -1;
};

} // namespace twl
