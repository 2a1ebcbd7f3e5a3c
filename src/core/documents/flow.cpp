/*
 * Collects the elements added by the builder methods, tags each with the currently open box, and
 * renders them to a PDF. Rendering lays the elements out into atoms against a metrics device and
 * paginates them to the paper height together with the page header. It then draws each page in
 * order: box frames, stripes, atoms, repeated table headers and header lines. A flow that is only
 * a table accepted by StreamedTable::fits takes a separate streamed path. When the format's height
 * is zero or less, the page is as tall as the content plus both margins.
 */
#include "core/documents/flow.h"

#include "core/documents/elements.h"
#include "core/documents/layout_context.h"
#include "core/documents/pagination.h"
#include "core/documents/streamed_table.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <stdexcept>

namespace twl {

using namespace documents;

PdfFlow::PdfFlow(PdfPageFormat format) : format_(format) {}
PdfFlow::~PdfFlow() = default;

namespace {

// Creates the element, stamps it with the open box index (-1 when none is open) and hands
// ownership to elements; the returned raw pointer stays valid because the element lives on the
// heap.
template <typename T>
T* add(Elements& elements, int box)
{
    auto element = std::make_unique<T>();
    T* raw = element.get();
    raw->box = box;
    elements.push_back(std::move(element));
    return raw;
}

} // namespace

void PdfFlow::text(const PdfRun& run, Qt::Alignment alignment)
{
    auto* e = add<TextElement>(elements_, openBox_);
    e->run = run;
    e->alignment = alignment;
}

void PdfFlow::gap(double points)
{
    add<GapElement>(elements_, openBox_)->height = points;
}

void PdfFlow::rule(double thickness, double height, const QColor& color)
{
    auto* e = add<RuleElement>(elements_, openBox_);
    e->thickness = thickness;
    e->height = height;
    e->color = color;
}

void PdfFlow::edgeRow(const PdfRun& left, const PdfRun& right)
{
    auto* e = add<EdgeRowElement>(elements_, openBox_);
    e->left = left;
    e->right = right;
}

void PdfFlow::header(const QList<PdfRun>& left, const QList<double>& leftGaps, const QList<PdfRun>& right,
                     const QList<double>& rightGaps)
{
    auto* e = add<HeaderElement>(elements_, openBox_);
    e->left = left;
    e->leftGaps = leftGaps;
    e->right = right;
    e->rightGaps = rightGaps;
}

void PdfFlow::table(const PdfTable& table)
{
    add<TableElement>(elements_, openBox_)->table = table;
}

void PdfFlow::beginBox(const PdfBoxStyle& style)
{
    // Boxes do not nest; every element added until endBox carries this box's index.
    Q_ASSERT(openBox_ < 0);
    boxes_.push_back(style);
    openBox_ = int(boxes_.size()) - 1;
}

void PdfFlow::endBox()
{
    openBox_ = -1;
}

void PdfFlow::keepWithNext()
{
    // Marks the last element added, so calling it before any element does nothing.
    if (!elements_.empty())
        elements_.back()->keepWithNext = true;
}

void PdfFlow::pageHeader(PdfPageHeader header)
{
    header_ = std::move(header);
}

void PdfFlow::resolveFonts()
{
    // Clearing first makes family() consult DocumentFonts again instead of returning the old
    // result; the new result then sticks for later calls.
    resolvedFamily_.clear();
    resolvedFamily_ = family();
}

QString PdfFlow::family() const
{
    if (!resolvedFamily_.isEmpty())
        return resolvedFamily_;
    // When DocumentFonts::family throws, the exception propagates unless a fallback family is set.
    try {
        return DocumentFonts::family();
    } catch (const std::exception&) {
        if (fallbackFamily_.isEmpty())
            throw;
        return fallbackFamily_;
    }
}

QPageLayout PdfFlow::pageLayout() const
{
    double height = format_.height;
    if (height <= 0) {
        MetricsDevice metrics;
        // An unbounded format lays the whole flow out here just to learn its height; render lays
        // it out again.
        height = layOut(elements_, boxes_, format_, metrics.device(), family()).contentHeight + 2 * format_.margin;
    }
    // Millimetres: a page size in points is rounded to whole points.
    constexpr double kMmPerPoint = 25.4 / 72.0;
    // ExactMatch keeps QPageSize from snapping to a standard paper; for example, a width of 595
    // points becomes about 209.9 mm.
    return QPageLayout(QPageSize(QSizeF(format_.width * kMmPerPoint, height * kMmPerPoint), QPageSize::Millimeter,
                                 QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QList<PdfPageRows> PdfFlow::pages() const
{
    MetricsDevice metrics;
    const QString fontFamily = family();
    const Layout layout = layOut(elements_, boxes_, format_, metrics.device(), fontFamily);
    const double pageHeight = format_.height > 0 ? format_.height : layout.contentHeight + 2 * format_.margin;
    const Pagination pagination = paginate(layout, format_, header_, pageHeight, metrics.device(), fontFamily);
    QList<PdfPageRows> pages(pagination.pages);
    // Counts the data rows (atoms with a flowRow) placed on each page, skipping unplaced atoms
    // (page -1); first is then the running total, so counts 30, 28 and 5 give firsts 0, 30 and 58.
    for (size_t k = 0; k < layout.atoms.size(); ++k) {
        if (layout.atoms[k].flowRow >= 0 && pagination.placed[k].page >= 0)
            ++pages[pagination.placed[k].page].count;
    }
    int seen = 0;
    for (PdfPageRows& page : pages) {
        page.first = seen;
        seen += page.count;
    }
    return pages;
}

QByteArray PdfFlow::toPdf(const QString& title) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writePdf(buffer, title);
    buffer.close();
    return bytes;
}

void PdfFlow::writePdf(QIODevice& device, const QString& title, const PageHook& onPage) const
{
    const QPageLayout page = pageLayout();
    QPdfWriter writer(&device);
    writer.setResolution(int(kDpi));
    writer.setPageLayout(page);
    writer.setTitle(plainText(title));
    writer.setCreator(QStringLiteral("Tarnwell"));
    render(writer, onPage);
}

namespace {

// The paper's height (points).
double paperHeightOf(const QPagedPaintDevice& device)
{
    // The full rect of the layout, which pageLayout builds with zero margins, converted from
    // millimetres back to points.
    return device.pageLayout().fullRect(QPageLayout::Millimeter).height() * 72.0 / 25.4;
}

// The frames of the boxes over the atoms `mine` of one page.
void drawBoxes(QPainter& painter, const std::vector<Atom>& atoms, const std::vector<Placement>& placed,
               const std::vector<size_t>& mine, const std::vector<PdfBoxStyle>& boxes, const PdfPageFormat& format)
{
    const double margin = format.margin;
    const double contentWidth = format.width - 2 * margin;
    for (size_t b = 0; b < boxes.size(); ++b) {
        // If no atom on this page belongs to box b, y1 stays below y0 and the box is skipped.
        double y0 = 1e9, y1 = -1e9;
        for (size_t k : mine) {
            if (atoms[k].box == int(b)) {
                y0 = std::min(y0, placed[k].y);
                y1 = std::max(y1, placed[k].y + atoms[k].height);
            }
        }
        if (y1 <= y0)
            continue;
        const PdfBoxStyle& style = boxes[b];
        // A stroke is centred on its path, so insetting by half the border width keeps the whole
        // border inside the content width.
        const double half = style.borderWidth / 2;
        QPainterPath path;
        path.addRoundedRect(deviceRect(margin + half, y0 + half, contentWidth - 2 * half, y1 - y0 - 2 * half),
                            style.radius * kScale, style.radius * kScale);
        if (style.background.alpha() > 0)
            painter.fillPath(path, style.background);
        if (style.borderWidth > 0)
            painter.strokePath(path, QPen(style.border, style.borderWidth * kScale));
    }
}

} // namespace

void PdfFlow::render(QPagedPaintDevice& device, const PageHook& hook) const
{
    MetricsDevice metrics;
    const QString fontFamily = family();
    // The streamed path is taken only for a lone table that fits, and only when the paper is
    // taller than both margins; otherwise control falls through to the full layout.
    if (elements_.size() == 1 && StreamedTable::fits(*elements_.front(), format_)) {
        const double paperHeight = paperHeightOf(device);
        if (paperHeight > 2 * format_.margin + kEps) {
            StreamedTable table(static_cast<const TableElement&>(*elements_.front()), format_, header_,
                                metrics.device(), fontFamily);
            table.render(device, paperHeight, hook);
            return;
        }
    }
    const Layout layout = layOut(elements_, boxes_, format_, metrics.device(), fontFamily);
    const std::vector<Atom>& atoms = layout.atoms;
    const double margin = format_.margin;
    const double contentWidth = format_.width - 2 * margin;

    // Break into pages of the device's paper.
    double pageHeight = paperHeightOf(device);
    // Paper no taller than the margins is treated as unbounded: one page tall enough for all the
    // content.
    if (pageHeight <= 2 * margin + kEps)
        pageHeight = layout.contentHeight + 2 * margin;
    const Pagination pagination = paginate(layout, format_, header_, pageHeight, metrics.device(), fontFamily);
    const std::vector<Placement>& placed = pagination.placed;

    // Draw page by page: box frames first, then the content. The layout is
    // in the metrics device's units; the painter scales it to the device.
    QPainter painter;
    beginDrawing(painter, device);
    // Atoms by page, so each page looks only at its own.
    std::vector<std::vector<size_t>> onPage(size_t(pagination.pages));
    for (size_t k = 0; k < atoms.size(); ++k) {
        if (placed[k].page >= 0)
            onPage[size_t(placed[k].page)].push_back(k);
    }
    for (int p = 0; p < pagination.pages; ++p) {
        // The hook gets the 1-based page number and the total before the page is drawn; newPage is
        // called only between pages because the device starts on the first.
        if (hook)
            hook(p + 1, pagination.pages);
        if (p > 0)
            device.newPage();
        const std::vector<size_t>& mine = onPage[size_t(p)];
        drawBoxes(painter, atoms, placed, mine, boxes_, format_);
        for (size_t k : mine) {
            const Atom& atom = atoms[k];
            // A stripe is drawn under its atom only where pagination marked the row striped and
            // the colour is not transparent.
            if (placed[k].striped && atom.stripe.alpha() > 0)
                painter.fillRect(deviceRect(atom.x, placed[k].y, atom.w, atom.height), atom.stripe);
            atom.draw(painter, placed[k].y);
        }
        // Repeated table headers are drawn again on continuation pages at the y pagination gave
        // them, reusing the header atom's closure.
        for (const Repeat& repeat : pagination.repeats) {
            if (repeat.page == p)
                atoms[repeat.atom].draw(painter, repeat.y);
        }
        // Header lines are drawn last, at the top-left margin, with this page's number and the
        // total.
        headerLines(header_, p + 1, pagination.pages, contentWidth, metrics.device(), fontFamily)
            .draw(painter, margin, margin);
    }
    painter.end();
}

} // namespace twl
