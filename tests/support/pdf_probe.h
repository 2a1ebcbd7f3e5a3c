#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace twl {

// Reads PDF files with the poppler command-line tools (tests only).
namespace PdfProbe {

// The text of the document (pdftotext -layout); `page` 0 means all pages.
QString text(const QString& pdfPath, int page = 0);
// The text in the order it was drawn (pdftotext -raw): a paragraph's lines
// follow each other.
QString drawnText(const QString& pdfPath);
// A word of a page and the box it is drawn in, in points from the page's top
// left corner.
struct Word {
    QString text;
    QRectF box;
};
// The words of page `page` (1-based; pdftotext -bbox).
QList<Word> words(const QString& pdfPath, int page = 1);
int pageCount(const QString& pdfPath);
// The size of the first page in points (pdfinfo); empty when unreadable.
QSizeF pageSize(const QString& pdfPath);
// pdffonts' table rows ("name type encoding emb sub uni ...").
QStringList fonts(const QString& pdfPath);
// Renders one page (1-based) to `pngPath` at `dpi`; true on success.
bool renderPage(const QString& pdfPath, int page, const QString& pngPath, int dpi = 110);
// Writes `bytes` to a temporary file in `folder` and returns its path.
QString writeTemp(const QByteArray& bytes, const QString& folder, const QString& name);

} // namespace PdfProbe

} // namespace twl
