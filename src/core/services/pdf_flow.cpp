/*
 * Lays out a document as a top-to-bottom flow of elements (texts, gaps, rules, edge rows,
 * two-column headers, tables) and paints it onto a paged device. The adding methods record
 * elements in order, each tagged with the box open at the time. layOut turns every element into
 * atoms: indivisible slices with a height and a draw closure, all measured on an off-screen PDF
 * writer at 1200 dpi, with padding atoms opening and closing each box. render places the atoms
 * page by page, keeping a box's atoms and keepWithNext chains together where they fit, then paints
 * box frames and content. pageLayout sizes the page from the format, measuring the whole flow when
 * no height is set, and toPdf writes the result to PDF bytes.
 */
#include "core/services/pdf_flow.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace twl {

namespace {

// Device resolution of the writer; the layout works in points.
constexpr double kDpi = 1200;
// Points to device units: 1200 / 72 ≈ 16.67, so a 10 pt line width becomes about 166.7 device
// units.
constexpr double kScale = kDpi / 72.0;
// Tolerance for comparing positions, so that rounding noise never pushes an atom onto a new page.
constexpr double kEps = 1e-6;

// Turns control characters and line or paragraph separators into spaces without changing the
// length, so every run lays out as one paragraph that wraps only at the width.
QString plainText(QString text)
{
    for (QChar& c : text) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return text;
}

QFont fontFor(const QString& family, const PdfTextStyle& style)
{
    QFont font(family);
    font.setPointSizeF(style.size);
    font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

// One run laid out in a given width (points).
class Paragraph {
public:
    // The layout is done at once in device units: the width is multiplied by kScale, and the
    // resulting heights and widths are divided back into points.
    Paragraph(const PdfRun& run, double width, Qt::Alignment alignment, QPaintDevice* device,
              const QString& family)
        : layout_(plainText(run.text), fontFor(family, run.style), device), color_(run.style.color)
    {
        QTextOption option(alignment);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
        // A zero or negative width (such as a table cell narrower than its padding) is raised to 1
        // point, so the line width stays positive.
        const double lineWidth = std::max(width, 1.0) * kScale;
        double y = 0;
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, y));
            // Lines are stacked with no extra spacing, so the height is the sum of the line
            // heights.
            y += line.height();
            // The widest line's own text width, whatever the set line width; naturalWidth relies
            // on this.
            natural_ = std::max(natural_, line.naturalTextWidth() / kScale);
        }
        layout_.endLayout();
        height_ = y / kScale;
        if (layout_.lineCount() == 0) // an empty text still takes a line
            height_ = QFontMetricsF(layout_.font(), device).height() / kScale;
    }

    double height() const { return height_; }
    double naturalWidth() const { return natural_; }

    void draw(QPainter& painter, double x, double y) const
    {
        painter.setPen(color_);
        // Positions are scaled back to device units; the painter must already map device units to
        // its target, as render arranges.
        layout_.draw(&painter, QPointF(x * kScale, y * kScale));
    }

private:
    QTextLayout layout_;
    QColor color_;
    double height_ = 0;
    double natural_ = 0;
};

using ParagraphPtr = std::shared_ptr<Paragraph>;

// The widest a run would be on one line (points).
double naturalWidth(const PdfRun& run, QPaintDevice* device, const QString& family)
{
    // Lays the run out 1e6 points wide, so it never wraps and its single line gives the width it
    // needs.
    return Paragraph(run, 1e6, Qt::AlignLeft, device, family).naturalWidth();
}

// An indivisible slice of the flow: its height and how to draw it at a y.
struct Atom {
    double height = 0;
    // Captures its paragraphs through shared pointers, so atoms can be copied and drawn later at
    // whatever y page breaking picks.
    std::function<void(QPainter&, double y)> draw;
    // Index into the flow's boxes, or -1 outside any box; render uses it to keep a box's atoms
    // together and to frame them.
    int box = -1;
    bool space = false;        // dropped at the top of a page
    bool keepWithNext = false; // kept on the page of the atom after it
};

struct Context {
    QPaintDevice* device;
    QString family;
};

QRectF deviceRect(double x, double y, double w, double h)
{
    return QRectF(x * kScale, y * kScale, w * kScale, h * kScale);
}

} // namespace

struct PdfFlow::Element {
    virtual ~Element() = default;
    // Appends the atoms of this element laid out at x over width w.
    virtual void atoms(const Context& ctx, double x, double w, std::vector<Atom>& out) const = 0;
    // Index of the box open when the element was added; layOut copies it onto each atom the
    // element produces.
    int box = -1;
    bool keepWithNext = false;
};

namespace {

using Element = PdfFlow::Element;

struct TextElement : Element {
    PdfRun run;
    Qt::Alignment alignment;
    void atoms(const Context& ctx, double x, double w, std::vector<Atom>& out) const override
    {
        auto p = std::make_shared<Paragraph>(run, w, alignment, ctx.device, ctx.family);
        // The closure shares ownership of the paragraph, so it outlives this call.
        out.push_back({p->height(), [p, x](QPainter& painter, double y) { p->draw(painter, x, y); }});
    }
};

struct GapElement : Element {
    double height = 0;
    void atoms(const Context&, double, double, std::vector<Atom>& out) const override
    {
        // A gap draws nothing; its space flag lets render drop it when it would open any page
        // after the first.
        Atom atom{height, [](QPainter&, double) {}};
        atom.space = true;
        out.push_back(atom);
    }
};

struct RuleElement : Element {
    double thickness = 0;
    double height = 0;
    QColor color;
    void atoms(const Context&, double x, double w, std::vector<Atom>& out) const override
    {
        const double t = thickness, h = height;
        const QColor c = color;
        // The bar is centred in its space: with height 6 and thickness 0.5 its top sits at y +
        // 2.75.
        out.push_back({h, [=](QPainter& painter, double y) {
                           painter.fillRect(deviceRect(x, y + (h - t) / 2, w, t), c);
                       }});
    }
};

struct EdgeRowElement : Element {
    PdfRun left;
    PdfRun right;
    void atoms(const Context& ctx, double x, double w, std::vector<Atom>& out) const override
    {
        constexpr double kBetween = 8;
        // The right text gets its natural width plus kEps, so its own width never wraps it, capped
        // at 60% of the row; the left gets the rest less 8 pt, but at least 30%. With w = 200 and
        // a right text 150 wide: rightW = 120, leftW = max(72, 60) = 72.
        const double rightW = std::min(naturalWidth(right, ctx.device, ctx.family) + kEps, w * 0.6);
        const double leftW = std::max(w - rightW - kBetween, w * 0.3);
        auto l = std::make_shared<Paragraph>(left, leftW, Qt::AlignLeft, ctx.device, ctx.family);
        auto r = std::make_shared<Paragraph>(right, rightW, Qt::AlignRight, ctx.device, ctx.family);
        // The row is as tall as the taller side; each side is centred vertically in it.
        const double h = std::max(l->height(), r->height());
        out.push_back({h, [=](QPainter& painter, double y) {
                           l->draw(painter, x, y + (h - l->height()) / 2);
                           r->draw(painter, x + w - rightW, y + (h - r->height()) / 2);
                       }});
    }
};

struct HeaderElement : Element {
    QList<PdfRun> left, right;
    QList<double> leftGaps, rightGaps;

    struct Column {
        std::vector<ParagraphPtr> lines;
        std::vector<double> offsets;
        double height = 0;
    };

    // Stacks the runs downward, adding gaps[i-1] before run i; a missing gap counts 0. Offsets
    // hold each line's top relative to the column's top.
    static Column stack(const QList<PdfRun>& runs, const QList<double>& gaps, double width,
                        Qt::Alignment alignment, const Context& ctx)
    {
        Column column;
        for (qsizetype i = 0; i < runs.size(); ++i) {
            if (i > 0)
                column.height += gaps.value(i - 1, 0);
            auto p = std::make_shared<Paragraph>(runs[i], width, alignment, ctx.device, ctx.family);
            column.offsets.push_back(column.height);
            column.height += p->height();
            column.lines.push_back(p);
        }
        return column;
    }

    void atoms(const Context& ctx, double x, double w, std::vector<Atom>& out) const override
    {
        constexpr double kBetween = 12;
        double rightNatural = 0;
        for (const PdfRun& run : right)
            rightNatural = std::max(rightNatural, naturalWidth(run, ctx.device, ctx.family));
        // The right column is as wide as its widest line, capped at half the width; the left
        // column takes the rest less 12 pt.
        const double rightW = std::min(rightNatural + kEps, w * 0.5);
        const double leftW = w - rightW - kBetween;
        auto l = std::make_shared<Column>(stack(left, leftGaps, leftW, Qt::AlignLeft, ctx));
        auto r = std::make_shared<Column>(stack(right, rightGaps, rightW, Qt::AlignRight, ctx));
        const double h = std::max(l->height, r->height);
        out.push_back({h, [=](QPainter& painter, double y) {
                           const double ly = y + (h - l->height) / 2;
                           for (size_t i = 0; i < l->lines.size(); ++i)
                               l->lines[i]->draw(painter, x, ly + l->offsets[i]);
                           const double ry = y + (h - r->height) / 2;
                           for (size_t i = 0; i < r->lines.size(); ++i)
                               r->lines[i]->draw(painter, x + w - rightW, ry + r->offsets[i]);
                       }});
    }
};

struct TableElement : Element {
    PdfTable table;

    // Each column gets its weight's share of w: weights {4, 2, 2, 2} on 200 points give 80, 40, 40
    // and 40. If the weights sum to 0, every column is 0 wide. Text width is the column less padX
    // on both sides; a missing alignment counts as left, and a missing cell is empty.
    Atom row(const Context& ctx, double x, double w, const QStringList& cells, const PdfTextStyle& style,
             const QColor& background) const
    {
        double sum = 0;
        for (double weight : table.weights)
            sum += weight;
        std::vector<ParagraphPtr> paragraphs;
        std::vector<double> lefts;
        double cx = x, h = 0;
        for (qsizetype i = 0; i < table.weights.size(); ++i) {
            const double cw = sum > 0 ? w * table.weights[i] / sum : 0;
            auto p = std::make_shared<Paragraph>(PdfRun{cells.value(i), style}, cw - 2 * table.padX,
                                                 table.alignments.value(i, Qt::AlignLeft), ctx.device, ctx.family);
            paragraphs.push_back(p);
            lefts.push_back(cx + table.padX);
            h = std::max(h, p->height());
            cx += cw;
        }
        // Row height is the tallest cell plus padY above and below.
        h += 2 * table.padY;
        const double padY = table.padY;
        return {h, [=](QPainter& painter, double y) {
                    if (background.alpha() > 0)
                        painter.fillRect(deviceRect(x, y, w, h), background);
                    for (size_t i = 0; i < paragraphs.size(); ++i)
                        paragraphs[i]->draw(painter, lefts[i], y + padY);
                }};
    }

    void atoms(const Context& ctx, double x, double w, std::vector<Atom>& out) const override
    {
        if (table.showHeader) {
            Atom head = row(ctx, x, w, table.headers, table.headerStyle, table.headerBackground);
            // Keeps the header on the page of the first row, so a header never ends a page alone;
            // with no rows there is nothing to keep it with.
            head.keepWithNext = !table.rows.isEmpty();
            out.push_back(head);
        }
        for (const QStringList& cells : table.rows)
            out.push_back(row(ctx, x, w, cells, table.cellStyle, Qt::transparent));
    }
};

} // namespace

// Searched in this order: beside the executable, one and two levels up, then the system Noto
// folder. The first folder holding the file wins.
QStringList DocumentFonts::searchFolders()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    return {
        appDir + QStringLiteral("/fonts"),
        appDir + QStringLiteral("/../fonts"),
        appDir + QStringLiteral("/../../fonts"),
        QStringLiteral("/usr/share/fonts/truetype/noto"),
    };
}

QString DocumentFonts::family()
{
    // Cached after the first success; a failure throws before anything is cached, so the next call
    // searches again.
    static QString loaded;
    if (!loaded.isEmpty())
        return loaded;
    // QFontDatabase needs a running QGuiApplication, so building fails early without one.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("Documents can only be built in the running application.");
    QString family;
    for (const QString& file : {QStringLiteral("NotoSans-Regular.ttf"), QStringLiteral("NotoSans-Bold.ttf")}) {
        int id = -1;
        for (const QString& folder : searchFolders()) {
            const QString path = QDir(folder).filePath(file);
            // A file that exists but fails to load leaves id negative, and the search goes on to
            // later folders.
            if (QFileInfo::exists(path) && (id = QFontDatabase::addApplicationFont(path)) >= 0)
                break;
        }
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        if (families.isEmpty())
            throw std::runtime_error(QStringLiteral("The document font %1 could not be loaded.").arg(file).toStdString());
        // Each loaded file overwrites the family, so the one returned comes from the last file,
        // the bold one.
        family = families.first();
    }
    loaded = family;
    return loaded;
}

PdfFlow::PdfFlow(PdfPageFormat format) : format_(format) {}
PdfFlow::~PdfFlow() = default;

namespace {

// Creates the element tagged with the given box and hands ownership to the vector. The raw pointer
// it returns stays valid while the vector holds the element, for the caller to fill in.
template <typename T>
T* add(std::vector<std::unique_ptr<Element>>& elements, int box)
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
    // Boxes do not nest; only debug builds check that none is open.
    Q_ASSERT(openBox_ < 0);
    boxes_.push_back(style);
    // Elements added from now until endBox carry this index into boxes_.
    openBox_ = int(boxes_.size()) - 1;
}

void PdfFlow::endBox()
{
    // Only closes the box for new elements; its style stays in boxes_ for layout and framing.
    openBox_ = -1;
}

void PdfFlow::keepWithNext()
{
    // Does nothing when no element has been added yet.
    if (!elements_.empty())
        elements_.back()->keepWithNext = true;
}

namespace {

// A device that only measures: text is laid out with its metrics (the PDF
// writer's, at kDpi) whatever device it is drawn on, so the PDF and the
// printer get the same layout.
class MetricsDevice {
public:
    // The writer writes into an in-memory buffer that is never read; only its resolution serves
    // for measuring text.
    MetricsDevice() : writer_(&buffer_)
    {
        buffer_.open(QIODevice::WriteOnly);
        writer_.setResolution(int(kDpi));
    }
    QPaintDevice* device() { return &writer_; }

private:
    // Declared before writer_ so it is constructed first, since writer_ is given its address.
    QBuffer buffer_;
    QPdfWriter writer_;
};

} // namespace

// The flow as a list of atoms at the format's width, boxes framed by padding
// atoms.
struct PdfFlow::Layout {
    std::vector<Atom> atoms;
    double contentHeight = 0;
};

PdfFlow::Layout PdfFlow::layOut(QPaintDevice* metrics, const QString& family) const
{
    const Context ctx{metrics, family};
    const double margin = format_.margin;
    const double contentWidth = format_.width - 2 * margin;
    Layout layout;
    std::vector<Atom>& atoms = layout.atoms;
    int currentBox = -1;
    // Closing a box adds a bottom padding atom inside the box, then a spaceBelow atom outside it
    // (box -1) that can be dropped at the top of a page.
    auto closeBox = [&] {
        if (currentBox < 0)
            return;
        const PdfBoxStyle& style = boxes_[size_t(currentBox)];
        Atom bottom{style.padding + style.borderWidth, [](QPainter&, double) {}, currentBox};
        atoms.push_back(bottom);
        Atom below{style.spaceBelow, [](QPainter&, double) {}};
        below.space = true;
        atoms.push_back(below);
        currentBox = -1;
    };
    for (size_t i = 0; i < elements_.size(); ++i) {
        const Element& element = *elements_[i];
        // Consecutive elements of the same box share one frame. An element with another box or
        // none closes the open box, so beginBox right after endBox starts a separate frame.
        const bool continues = element.box >= 0 && element.box == currentBox;
        if (!continues) {
            closeBox();
            if (element.box >= 0) {
                currentBox = element.box;
                const PdfBoxStyle& style = boxes_[size_t(currentBox)];
                // Top padding atom, padding plus border width high, tagged with the box so it
                // counts in the frame.
                atoms.push_back({style.padding + style.borderWidth, [](QPainter&, double) {}, currentBox});
            }
        }
        // Inside a box, content is indented by padding plus border on each side.
        double x = margin, w = contentWidth;
        if (element.box >= 0) {
            const PdfBoxStyle& style = boxes_[size_t(element.box)];
            x += style.padding + style.borderWidth;
            w -= 2 * (style.padding + style.borderWidth);
        }
        const size_t first = atoms.size();
        element.atoms(ctx, x, w, atoms);
        // Every atom the element produced takes the element's box, replacing the -1 default.
        for (size_t k = first; k < atoms.size(); ++k)
            atoms[k].box = element.box;
        // Only the element's last atom is marked, so a table's rows can still split across pages
        // while its last row stays with the next element.
        if (element.keepWithNext && atoms.size() > first)
            atoms.back().keepWithNext = true;
    }
    closeBox();
    // Gaps and padding included; pageLayout uses this total when the format has no height.
    for (const Atom& atom : atoms)
        layout.contentHeight += atom.height;
    return layout;
}

QPageLayout PdfFlow::pageLayout() const
{
    // A height of 0 or less means a page as tall as the content: the full layout is measured, then
    // the top and bottom margins are added.
    double height = format_.height;
    if (height <= 0) {
        MetricsDevice metrics;
        height = layOut(metrics.device(), DocumentFonts::family()).contentHeight + 2 * format_.margin;
    }
    // Millimetres: a page size in points is rounded to whole points.
    constexpr double kMmPerPoint = 25.4 / 72.0;
    return QPageLayout(QPageSize(QSizeF(format_.width * kMmPerPoint, height * kMmPerPoint), QPageSize::Millimeter,
                                 QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// pageLayout may lay the flow out once to measure it; render lays it out again to draw it.
QByteArray PdfFlow::toPdf(const QString& title) const
{
    const QPageLayout page = pageLayout();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(int(kDpi));
    writer.setPageLayout(page);
    writer.setTitle(plainText(title));
    writer.setCreator(QStringLiteral("Tarnwell"));
    render(writer);
    buffer.close();
    return bytes;
}

void PdfFlow::render(QPagedPaintDevice& device) const
{
    MetricsDevice metrics;
    const Layout layout = layOut(metrics.device(), DocumentFonts::family());
    const std::vector<Atom>& atoms = layout.atoms;
    const double margin = format_.margin;
    const double contentWidth = format_.width - 2 * margin;

    // Break into pages of the device's paper.
    double pageHeight = device.pageLayout().fullRect(QPageLayout::Millimeter).height() * 72.0 / 25.4;
    // Paper with no room inside the margins (such as a zero height) gives a single page as tall as
    // the content.
    if (pageHeight <= 2 * margin + kEps)
        pageHeight = layout.contentHeight + 2 * margin;
    struct Placement {
        int page = -1; // -1: not drawn
        double y = 0;
    };
    const double top = margin;
    const double bottom = pageHeight - margin;
    const double available = bottom - top;
    std::vector<Placement> placed(atoms.size());
    int page = 0;
    double y = top;
    // An atom outside a box is a block of its own; inside a box, the block runs over all following
    // atoms of the same box, padding atoms included.
    auto blockEnd = [&](size_t i) {
        size_t end = i + 1;
        if (atoms[i].box >= 0) {
            while (end < atoms.size() && atoms[end].box == atoms[i].box)
                ++end;
        }
        return end;
    };
    for (size_t i = 0; i < atoms.size();) {
        size_t end = blockEnd(i);
        // Blocks whose last atom has keepWithNext are joined to the next block and measured as one
        // group, as with a table header and its first row.
        while (end < atoms.size() && atoms[end - 1].keepWithNext)
            end = blockEnd(end);
        double height = 0;
        for (size_t k = i; k < end; ++k)
            height += atoms[k].height;
        // The group starts a new page only when it overflows this one, the page already has
        // content, and the group fits on an empty page; a taller group starts where it is and is
        // split atom by atom below.
        if (y + height > bottom + kEps && y > top + kEps && height <= available) {
            ++page;
            y = top;
        }
        for (size_t k = i; k < end; ++k) {
            // Space atoms are dropped at the top of every page after the first.
            if (atoms[k].space && page > 0 && y <= top + kEps)
                continue;
            // An atom that overflows moves to a new page unless it already starts one; an atom
            // taller than the page is placed anyway and runs past the bottom margin.
            if (y + atoms[k].height > bottom + kEps && y > top + kEps) {
                ++page;
                y = top;
                if (atoms[k].space)
                    continue;
            }
            // Atoms skipped above keep page -1 and are never drawn.
            placed[k] = {page, y};
            y += atoms[k].height;
        }
        i = end;
    }

    // Draw page by page: box frames first, then the content. The layout is
    // in the metrics device's units; the painter scales it to the device.
    QPainter painter(&device);
    if (!painter.isActive())
        throw std::runtime_error("The document could not be drawn on its device.");
    painter.setRenderHint(QPainter::Antialiasing);
    // The layout is in 1200 dpi units; scaling to the device's logical dpi gives the same layout
    // on a PDF writer or a printer.
    painter.scale(device.logicalDpiX() / kDpi, device.logicalDpiY() / kDpi);
    for (int p = 0; p <= page; ++p) {
        if (p > 0)
            device.newPage();
        for (size_t b = 0; b < boxes_.size(); ++b) {
            // A box's frame spans only its atoms placed on this page, so a box split across pages
            // is framed on each page.
            double y0 = 1e9, y1 = -1e9;
            for (size_t k = 0; k < atoms.size(); ++k) {
                if (atoms[k].box == int(b) && placed[k].page == p) {
                    y0 = std::min(y0, placed[k].y);
                    y1 = std::max(y1, placed[k].y + atoms[k].height);
                }
            }
            if (y1 <= y0)
                continue;
            const PdfBoxStyle& style = boxes_[b];
            // The stroke is centred on the path, so the path is inset by half the border to keep
            // the stroke inside the content width.
            const double half = style.borderWidth / 2;
            QPainterPath path;
            path.addRoundedRect(deviceRect(margin + half, y0 + half, contentWidth - 2 * half, y1 - y0 - 2 * half),
                                style.radius * kScale, style.radius * kScale);
            if (style.background.alpha() > 0)
                painter.fillPath(path, style.background);
            if (style.borderWidth > 0)
                painter.strokePath(path, QPen(style.border, style.borderWidth * kScale));
        }
        for (size_t k = 0; k < atoms.size(); ++k) {
            if (placed[k].page == p)
                atoms[k].draw(painter, placed[k].y);
        }
    }
    painter.end();
}

} // namespace twl
