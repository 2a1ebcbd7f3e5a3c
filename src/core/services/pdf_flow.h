#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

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
struct PdfTable {
    QList<double> weights;
    QStringList headers;
    QList<QStringList> rows;
    PdfTextStyle headerStyle;
    PdfTextStyle cellStyle;
    QColor headerBackground = Qt::transparent;
    double padX = 4;
    double padY = 2;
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

// A document laid out top to bottom on A4 portrait pages with 24 pt margins,
// flowing over as many pages as it needs (no page header, footer or
// numbers). Content is added in order; `toPdf` measures, breaks it into
// pages and returns the PDF file's bytes. A box is kept on one page when it
// fits on one; a taller box is split between its lines and framed on every
// page it spans.
class PdfFlow {
public:
    PdfFlow();
    ~PdfFlow();
    PdfFlow(const PdfFlow&) = delete;
    PdfFlow& operator=(const PdfFlow&) = delete;

    static constexpr double kPageWidth = 595.28;
    static constexpr double kPageHeight = 841.89;
    static constexpr double kMargin = 24;

    // A paragraph, wrapped to the width (long words are broken).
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

    // Lays out and writes the document; `title` goes into its metadata.
    // Throws when the fonts cannot be obtained.
    QByteArray toPdf(const QString& title) const;

    struct Element;

private:
    std::vector<std::unique_ptr<Element>> elements_;
    std::vector<PdfBoxStyle> boxes_;
    int openBox_ = -1;
};

} // namespace twl
