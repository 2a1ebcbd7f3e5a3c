#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;
class QPageLayout;
class QPaintDevice;
class QPagedPaintDevice;

namespace twl {

// One text style of a document; sizes in points.
struct PdfTextStyle {
    bool bold = false;
    double size = 9;
    QColor color = Qt::black;
    double letterSpacing = 0;
};

// A piece of text in one style. Texts are always laid out as plain text:
// nothing in them is read as markup, and control characters show as blanks.
struct PdfRun {
    QString text;
    PdfTextStyle style;
};

// The frame of a box: border, rounded corners, inner padding, background and
// the space left below it (points).
struct PdfBoxStyle {
    QColor border = Qt::transparent;
    double borderWidth = 0;
    double radius = 0;
    double padding = 0;
    QColor background = Qt::transparent;
    double spaceBelow = 0;
};

// A table: relative column widths, header cells and rows of plain cells.
// `alignments` aligns each column's cells (a column without one is left-aligned).
struct PdfTable {
    QList<double> weights;
    QList<Qt::Alignment> alignments;
    QStringList headers;
    QList<QStringList> rows;
    // When set, the rows are had from here in place of `rows`: the cells of
    // row i from `rowAt(i)`, and none past the last row. They are asked for
    // in order from the first, once to measure them (until none comes) and
    // once to draw them, so a source may read them a window at a time, hold
    // no more, and learn their number as the first pass ends; the page
    // header's lines are asked for after that.
    std::function<std::optional<QStringList>(int row)> rowAt;
    PdfTextStyle headerStyle;
    PdfTextStyle cellStyle;
    QColor headerBackground = Qt::transparent;
    double padX = 4;
    double padY = 2;
    bool showHeader = true; // false: the rows only
    // The data cells of column i in `columnStyles[i]`; a column without one
    // in `cellStyle`.
    QList<PdfTextStyle> columnStyles;
    // Lines `gridWidth` wide around and between all cells (none at 0).
    QColor gridColor = Qt::transparent;
    double gridWidth = 0;
    // The background of the 2nd, 4th, … data row of each page.
    QColor stripe = Qt::transparent;
    // The header row opens again each page that the rows continue on.
    bool repeatHeader = false;
    // Column i is as wide as its widest text, header included, when
    // `fitColumns[i]` is true, and its cells never wrap (figures); the other
    // columns share what is left by weight, their texts wrapped at word
    // boundaries. When the fitted columns would leave the others less than a
    // quarter of the width, the fitted columns' texts are drawn smaller,
    // all by the same factor, until they leave that quarter.
    QList<bool> fitColumns;
    // A narrow table (a roll receipt): where the fitted columns would leave
    // the others less than a quarter of the width, each row (the header
    // too) puts its figures on a line of their own at the right, under its
    // other cells, which then share the whole width; the figures are drawn
    // smaller only when they are wider together than the whole width. Not
    // for a table with a grid.
    bool stackWhenTight = false;
    // A line `headerRuleWidth` thick centred in `headerRuleSpace` of space
    // under the header row (none at 0).
    QColor headerRuleColor = Qt::transparent;
    double headerRuleWidth = 0;
    double headerRuleSpace = 0;
};

// Lines at the top of every page, above the flow. `lines(page, pages)`
// gives the runs of page `page` (from 1) of `pages`; `gaps[i]` is the space
// after line i and `spaceBelow` the space between the last line and the flow.
struct PdfPageHeader {
    std::function<QList<PdfRun>(int page, int pages)> lines;
    QList<double> gaps;
    double spaceBelow = 0;
};

// The data rows of the flow's tables that one page holds, counted from 0
// over all its tables in order.
struct PdfPageRows {
    int first = 0;
    int count = 0;
};

// The fonts of the documents: Noto Sans regular and bold, loaded from the
// font files shipped beside the application or installed on the system.
// Throws std::runtime_error when either file cannot be found or loaded;
// there is no fallback font.
class DocumentFonts {
public:
    static QString family();
    // Folders searched for NotoSans-Regular.ttf and NotoSans-Bold.ttf.
    static QStringList searchFolders();
};

// The pages a flow is laid out on, in points: A4 portrait with 24 pt margins
// unless told otherwise. A height of 0 makes one page as long as its content
// (a roll of paper).
struct PdfPageFormat {
    double width = 595.28;
    double height = 841.89;
    double margin = 24;

    static PdfPageFormat roll(double width, double margin) { return {width, 0, margin}; }
};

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

    struct Element;
    struct Layout;

    struct Pagination;

private:
    Layout layOut(QPaintDevice* metrics, const QString& family) const;
    Pagination paginate(const Layout& layout, double pageHeight, QPaintDevice* metrics, const QString& family) const;
    QString family() const;

    PdfPageFormat format_;
    PdfPageHeader header_;
    QString fallbackFamily_;
    QString resolvedFamily_;
    std::vector<std::unique_ptr<Element>> elements_;
    std::vector<PdfBoxStyle> boxes_;
    int openBox_ = -1;
};

} // namespace twl
