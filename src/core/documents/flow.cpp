#include "core/documents/flow.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace twl {

namespace {

// Device resolution of the writer; the layout works in points.
constexpr double kDpi = 1200;
constexpr double kScale = kDpi / 72.0;
constexpr double kEps = 1e-6;

bool breaksLine(QChar c)
{
    const auto category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// The text with its controls and line breaks as spaces; a text without any
// (most) is kept as it is, not copied.
QString plainText(QString text)
{
    if (std::none_of(text.cbegin(), text.cend(), breaksLine))
        return text;
    for (QChar& c : text) {
        if (breaksLine(c))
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
    // No ligatures (nor other shaping that Latin text does not need): a
    // document's text must read back as it was written ("fi", not one
    // ligature glyph), so a search for a name finds it.
    font.setStyleStrategy(QFont::PreferNoShaping);
    if (style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

// One run laid out in a given width (points): wrapped at word boundaries,
// a word broken only when it is longer than the width on its own; or, with
// `wrap` false (a figure), on one line whatever the width.
class Paragraph {
public:
    Paragraph(const PdfRun& run, double width, Qt::Alignment alignment, QPaintDevice* device, const QString& family)
        : Paragraph(run.text, fontFor(family, run.style), run.style.color, width, alignment, device)
    {}

    Paragraph(const QString& text, const QFont& font, const QColor& color, double width, Qt::Alignment alignment,
              QPaintDevice* device, bool wrap = true)
        : layout_(plainText(text), font, device), color_(color)
    {
        QTextOption option(alignment);
        option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout_.setTextOption(option);
        // Its glyphs are kept: without them each draw would shape it again.
        layout_.setCacheEnabled(true);
        const double lineWidth = std::max(width, 1.0) * kScale;
        double y = 0;
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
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
    return Paragraph(run, 1e6, Qt::AlignLeft, device, family).naturalWidth();
}

// An indivisible slice of the flow: its height and how to draw it at a y.
struct Atom {
    double height = 0;
    std::function<void(QPainter&, double y)> draw;
    int box = -1;
    bool space = false;        // dropped at the top of a page
    bool keepWithNext = false; // kept on the page of the atom after it
    // Table rows: the table (its element index), whether this is its header
    // row, whether that header opens each page again, the data row counted
    // over the flow, and the stripe drawn behind it on every second row of a
    // page over x..x+w.
    int table = -1;
    bool tableHeader = false;
    bool repeatHeader = false;
    int flowRow = -1;
    double x = 0;
    double w = 0;
    QColor stripe = Qt::transparent;
};

struct Context {
    Context(QPaintDevice* d, QString f) : device(d), family(std::move(f)) {}

    QPaintDevice* device;
    QString family;
    int element = 0; // index of the element being laid out
    int nextRow = 0; // data rows of tables laid out so far

    // The height of one line of text in `style` (points).
    double lineHeight(const PdfTextStyle& style) { return metricsFor(style).line; }
    // The width of `text` on one line in `style` (points).
    double advance(const QString& text, const PdfTextStyle& style)
    {
        return metricsFor(style).metrics->horizontalAdvance(text) / kScale;
    }
    // The same from the single advances of its characters where they are all
    // Latin-1 (a figure, most names): without shaping, as the document's text
    // is drawn, the sum is the width to within kerning, which the document
    // fonts apply little of.
    double quickAdvance(const QString& text, const PdfTextStyle& style)
    {
        if (style.letterSpacing != 0)
            return advance(text, style);
        Metrics& m = metricsFor(style);
        if (m.latin1.empty())
            m.latin1.assign(0x100, -1.0);
        double width = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF || u == 0xAD)
                return advance(text, style);
            double& a = m.latin1[u];
            if (a < 0)
                a = m.metrics->horizontalAdvance(c);
            width += a;
        }
        return width / kScale;
    }

private:
    struct Metrics {
        std::shared_ptr<QFontMetricsF> metrics;
        double line = 0;
        std::vector<double> latin1; // the advances of the Latin-1 characters met
    };
    Metrics& metricsFor(const PdfTextStyle& style)
    {
        const auto key = std::make_tuple(style.bold, style.size, style.letterSpacing);
        auto it = cache.find(key);
        if (it == cache.end()) {
            Metrics m;
            m.metrics = std::make_shared<QFontMetricsF>(fontFor(family, style), device);
            m.line = Paragraph(PdfRun{QStringLiteral("Xg"), style}, 1e6, Qt::AlignLeft, device, family).height();
            it = cache.emplace(key, m).first;
        }
        return it->second;
    }
    std::map<std::tuple<bool, double, double>, Metrics> cache;
};

QRectF deviceRect(double x, double y, double w, double h)
{
    return QRectF(x * kScale, y * kScale, w * kScale, h * kScale);
}

// How one kind of table cell is laid out: its style, the width its text
// wraps at (points) and its alignment; a figure's cell (`wrap` false) never
// wraps.
struct CellSlot {
    PdfTextStyle style;
    double width = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool wrap = true;
};

// The cells of a table, each distinct text of a slot (a column's data cells,
// or its header) measured and laid out once: a text that repeats down a
// column (a product, a unit, a date, an amount) is shaped the first time only,
// and drawn from that layout after. Each slot keeps a bounded number of the
// texts it met last (those met again stay), so the memory stays flat however
// long the table is. One is used from one thread.
class CellLayouts {
public:
    CellLayouts(QPaintDevice* device, QString family, std::vector<CellSlot> kinds)
        : device_(device), family_(std::move(family)), kinds_(std::move(kinds)), texts_(kinds_.size()),
          advances_(kinds_.size(), std::vector<double>(0x100, -1.0))
    {
        for (const CellSlot& slot : kinds_) {
            fonts_.push_back(fontFor(family_, slot.style));
            metrics_.push_back(std::make_unique<QFontMetricsF>(fonts_.back(), device_));
            lineHeights_.push_back(
                Paragraph(PdfRun{QStringLiteral("Xg"), slot.style}, 1e6, Qt::AlignLeft, device_, family_).height());
        }
    }

    // The height of `text` in slot `slot`: one line when it fits on one,
    // else as many as it wraps to.
    double height(size_t slot, const QString& text)
    {
        if (!kinds_[slot].wrap || surelyFits(slot, text))
            return lineHeights_[slot];
        Laid& laid = laidOut(slot, text);
        if (laid.height < 0) {
            const QString plain = plainText(text);
            const CellSlot& kind = kinds_[slot];
            laid.height = metrics_[slot]->horizontalAdvance(plain) / kScale <= kind.width - 0.5
                ? lineHeights_[slot]
                : paragraph(slot, text, laid).height();
        }
        return laid.height;
    }

    // Draws `text` of slot `slot` with its top left at (x, y) (points).
    void draw(QPainter& painter, size_t slot, const QString& text, double x, double y)
    {
        Laid& laid = laidOut(slot, text);
        paragraph(slot, text, laid).draw(painter, x, y);
    }

private:
    // Texts a slot keeps of those it met last, and of those before.
    static constexpr qsizetype kRecentTexts = 128;
    // What kerning may add to a text's width at most, per character, in ems:
    // the pairs of the document fonts move by far less, and mostly closer.
    static constexpr double kKernAllowance = 0.03;

    // Whether `text` is sure to fit the slot's width on one line without
    // shaping it: a text of Latin-1 letters whose single advances, with the
    // kerning allowance, add up to less (most cells). Else it is measured
    // as laid out.
    bool surelyFits(size_t slot, const QString& text)
    {
        const CellSlot& kind = kinds_[slot];
        if (kind.style.letterSpacing != 0)
            return false;
        const double limit = (kind.width - 0.5) * kScale;
        if (limit <= 0)
            return false;
        const double allowance = kKernAllowance * kind.style.size * kScale;
        std::vector<double>& advances = advances_[slot];
        double width = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF || u == 0xAD)
                return false;
            double& advance = advances[u];
            if (advance < 0)
                advance = metrics_[slot]->horizontalAdvance(c);
            width += advance + allowance;
            if (width > limit)
                return false;
        }
        return true;
    }

    struct Laid {
        double height = -1; // not yet measured
        std::shared_ptr<const Paragraph> paragraph;
    };
    struct Texts {
        QHash<QString, Laid> recent;
        QHash<QString, Laid> older;
    };

    Laid& laidOut(size_t slot, const QString& text)
    {
        Texts& texts = texts_[slot];
        const auto it = texts.recent.find(text);
        if (it != texts.recent.end())
            return *it;
        Laid met;
        const auto before = texts.older.find(text);
        if (before != texts.older.end()) {
            met = *before;
            texts.older.erase(before);
        }
        if (texts.recent.size() >= kRecentTexts) {
            texts.older = std::move(texts.recent);
            texts.recent = {};
        }
        return *texts.recent.insert(text, std::move(met));
    }

    // The text laid out as in a paragraph: wrapped to the slot's width, in
    // its alignment.
    const Paragraph& paragraph(size_t slot, const QString& text, Laid& laid)
    {
        if (!laid.paragraph) {
            const CellSlot& kind = kinds_[slot];
            laid.paragraph = std::make_shared<const Paragraph>(text, fonts_[slot], kind.style.color, kind.width,
                                                               kind.alignment, device_, kind.wrap);
        }
        return *laid.paragraph;
    }

    QPaintDevice* device_;
    QString family_;
    std::vector<CellSlot> kinds_;
    std::vector<QFont> fonts_;
    std::vector<std::unique_ptr<QFontMetricsF>> metrics_;
    std::vector<double> lineHeights_;
    std::vector<Texts> texts_;
    std::vector<std::vector<double>> advances_; // of the Latin-1 characters met, by slot
};

} // namespace

struct PdfFlow::Element {
    virtual ~Element() = default;
    // Appends the atoms of this element laid out at x over width w.
    virtual void atoms(Context& ctx, double x, double w, std::vector<Atom>& out) const = 0;
    int box = -1;
    bool keepWithNext = false;
};

namespace {

using Element = PdfFlow::Element;

struct TextElement : Element {
    PdfRun run;
    Qt::Alignment alignment;
    void atoms(Context& ctx, double x, double w, std::vector<Atom>& out) const override
    {
        auto p = std::make_shared<Paragraph>(run, w, alignment, ctx.device, ctx.family);
        out.push_back({p->height(), [p, x](QPainter& painter, double y) { p->draw(painter, x, y); }});
    }
};

struct GapElement : Element {
    double height = 0;
    void atoms(Context&, double, double, std::vector<Atom>& out) const override
    {
        Atom atom{height, [](QPainter&, double) {}};
        atom.space = true;
        out.push_back(atom);
    }
};

struct RuleElement : Element {
    double thickness = 0;
    double height = 0;
    QColor color;
    void atoms(Context&, double x, double w, std::vector<Atom>& out) const override
    {
        const double t = thickness, h = height;
        const QColor c = color;
        out.push_back(
            {h, [=](QPainter& painter, double y) { painter.fillRect(deviceRect(x, y + (h - t) / 2, w, t), c); }});
    }
};

struct EdgeRowElement : Element {
    PdfRun left;
    PdfRun right;
    void atoms(Context& ctx, double x, double w, std::vector<Atom>& out) const override
    {
        constexpr double kBetween = 8;
        const double rightW = std::min(naturalWidth(right, ctx.device, ctx.family) + kEps, w * 0.6);
        const double leftW = std::max(w - rightW - kBetween, w * 0.3);
        auto l = std::make_shared<Paragraph>(left, leftW, Qt::AlignLeft, ctx.device, ctx.family);
        auto r = std::make_shared<Paragraph>(right, rightW, Qt::AlignRight, ctx.device, ctx.family);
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

    static Column stack(const QList<PdfRun>& runs, const QList<double>& gaps, double width, Qt::Alignment alignment,
                        const Context& ctx)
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

    void atoms(Context& ctx, double x, double w, std::vector<Atom>& out) const override
    {
        constexpr double kBetween = 12;
        double rightNatural = 0;
        for (const PdfRun& run : right)
            rightNatural = std::max(rightNatural, naturalWidth(run, ctx.device, ctx.family));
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
    int dataRows() const
    {
        if (!table.rowAt)
            return int(table.rows.size());
        int rows = 0;
        while (table.rowAt(rows))
            ++rows;
        return rows;
    }
    QStringList cellsOf(int row) const
    {
        if (row < 0)
            return table.headers;
        return table.rowAt ? table.rowAt(row).value_or(QStringList()) : table.rows[row];
    }

    PdfTextStyle styleOf(qsizetype column) const
    {
        return column < table.columnStyles.size() ? table.columnStyles[column] : table.cellStyle;
    }

    // The slots of the cells: the data cells of column i at i, its header at
    // count + i.
    std::vector<CellSlot> slotsFor(const Columns& columns) const
    {
        std::vector<CellSlot> kinds;
        const size_t count = columns.widths.size();
        for (int header = 0; header < 2; ++header) {
            for (size_t i = 0; i < count; ++i) {
                PdfTextStyle style = header ? table.headerStyle : styleOf(qsizetype(i));
                style.size *= columns.scales[i];
                kinds.push_back({style, columns.widths[i] - 2 * table.padX,
                                 table.alignments.value(qsizetype(i), Qt::AlignLeft),
                                 !table.fitColumns.value(qsizetype(i))});
            }
        }
        return kinds;
    }

    static size_t slotOf(size_t column, size_t count, int row) { return row < 0 ? count + column : column; }

    // The height of the first line of a row of `texts` (of all of it when
    // it is not stacked), and of its second.
    std::pair<double, double> lineHeights(const Columns& columns, CellLayouts& cells, const QStringList& texts,
                                          int row) const
    {
        double h[2] = {0, 0};
        const size_t count = columns.widths.size();
        for (size_t i = 0; i < count; ++i) {
            double& line = h[columns.lines[i]];
            line = std::max(line, cells.height(slotOf(i, count, row), texts.value(qsizetype(i))));
        }
        return {h[0], h[1]};
    }

    // The height of a row of `texts`; `row` -1 for the header.
    double rowHeight(CellLayouts& cells, const Columns& columns, const QStringList& texts, int row) const
    {
        const auto [first, second] = lineHeights(columns, cells, texts, row);
        return first + second + 2 * table.padY;
    }

    // One row; `row` -1 for the header.
    Atom makeRow(Context& ctx, const std::shared_ptr<const Columns>& columns, const std::shared_ptr<CellLayouts>& cells,
                 double x, double w, int row) const
    {
        const double h = rowHeight(*cells, *columns, cellsOf(row), row);
        const TableElement* self = this;
        Atom atom{h, [self, columns, cells, x, w, h, row](QPainter& painter, double y) {
                      self->drawRow(painter, *columns, *cells, x, y, w, h, row);
                  }};
        atom.table = ctx.element;
        atom.tableHeader = row < 0;
        atom.repeatHeader = table.repeatHeader;
        atom.x = x;
        atom.w = w;
        atom.stripe = row < 0 ? QColor(Qt::transparent) : table.stripe;
        return atom;
    }

    // The texts of a row, and its background when it is the header.
    void drawCells(QPainter& painter, const Columns& columns, CellLayouts& cells, const QStringList& texts, double x,
                   double y, double w, double h, int row) const
    {
        if (row < 0 && table.headerBackground.alpha() > 0)
            painter.fillRect(deviceRect(x, y, w, h), table.headerBackground);
        const size_t count = columns.widths.size();
        const double second = columns.stacked ? lineHeights(columns, cells, texts, row).first : 0;
        for (size_t i = 0; i < count; ++i)
            cells.draw(painter, slotOf(i, count, row), texts.value(qsizetype(i)), columns.lefts[i] + table.padX,
                       y + table.padY + (columns.lines[i] ? second : 0));
    }

    bool hasGrid() const { return table.gridWidth > 0 && table.gridColor.alpha() > 0; }

    void drawRow(QPainter& painter, const Columns& columns, CellLayouts& cells, double x, double y, double w, double h,
                 int row) const
    {
        drawCells(painter, columns, cells, cellsOf(row), x, y, w, h, row);
        if (hasGrid() && !columns.stacked) {
            painter.save();
            painter.setPen(QPen(table.gridColor, table.gridWidth * kScale));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(deviceRect(x, y, w, h));
            for (size_t i = 1; i < columns.lefts.size(); ++i)
                painter.drawLine(QPointF(columns.lefts[i] * kScale, y * kScale),
                                 QPointF(columns.lefts[i] * kScale, (y + h) * kScale));
            painter.restore();
        }
    }

    // Fitted columns at their widest text, the rest by weight; `scales` as
    // in Columns. The rows are read once, and only when a column is fitted.
    std::vector<double> columnWidths(Context& ctx, double w, std::vector<double>& scales, bool& stacked) const
    {
        const qsizetype count = table.weights.size();
        std::vector<double> widths(size_t(count), 0.0);
        scales.assign(size_t(count), 1.0);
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
            for (int row = 0;; ++row) {
                const std::optional<QStringList> cells =
                    table.rowAt ? table.rowAt(row)
                                : row < table.rows.size() ? std::optional<QStringList>(table.rows[row]) : std::nullopt;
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
        const double room = weightLeft > 0 && !stacked ? w * 3 / 4 : w;
        const double scale = text > 0 && text + framing > room ? std::max(room - framing, 0.0) / text : 1.0;
        double fitted = 0;
        for (qsizetype i = 0; i < count; ++i) {
            if (widest[size_t(i)] < 0)
                continue;
            scales[size_t(i)] = scale;
            widths[size_t(i)] = widest[size_t(i)] * scale + spare;
            fitted += widths[size_t(i)];
        }
        const double others = stacked ? w : std::max(w - fitted, 0.0);
        for (qsizetype i = 0; i < count; ++i) {
            if (widest[size_t(i)] < 0 && weightLeft > 0)
                widths[size_t(i)] = others * table.weights[i] / weightLeft;
        }
        return widths;
    }

    // Where the columns stand at x over width w.
    std::shared_ptr<Columns> placeColumns(Context& ctx, double x, double w) const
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
        for (size_t i = 0; i < count; ++i) {
            double& left = columns->lines[i] ? fx : cx;
            columns->lefts.push_back(left);
            left += columns->widths[i];
        }
        return columns;
    }

    void atoms(Context& ctx, double x, double w, std::vector<Atom>& out) const override
    {
        const std::shared_ptr<const Columns> columns = placeColumns(ctx, x, w);
        auto cells = std::make_shared<CellLayouts>(ctx.device, ctx.family, slotsFor(*columns));
        const int rows = dataRows();
        if (table.showHeader) {
            Atom head = makeRow(ctx, columns, cells, x, w, -1);
            const bool rule = table.headerRuleSpace > 0;
            head.keepWithNext = rule || rows > 0;
            out.push_back(head);
            if (rule) {
                const double t = table.headerRuleWidth, h = table.headerRuleSpace;
                const QColor c = table.headerRuleColor;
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
            atom.flowRow = ctx.nextRow++;
            out.push_back(atom);
        }
    }
};

} // namespace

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
    static QString loaded;
    if (!loaded.isEmpty())
        return loaded;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("Documents can only be built in the running application.");
    QString family;
    for (const QString& file : {QStringLiteral("NotoSans-Regular.ttf"), QStringLiteral("NotoSans-Bold.ttf")}) {
        int id = -1;
        for (const QString& folder : searchFolders()) {
            const QString path = QDir(folder).filePath(file);
            if (QFileInfo::exists(path) && (id = QFontDatabase::addApplicationFont(path)) >= 0)
                break;
        }
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        if (families.isEmpty())
            throw std::runtime_error(
                QStringLiteral("The document font %1 could not be loaded.").arg(file).toStdString());
        family = families.first();
    }
    loaded = family;
    return loaded;
}

PdfFlow::PdfFlow(PdfPageFormat format) : format_(format) {}
PdfFlow::~PdfFlow() = default;

namespace {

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
    if (!elements_.empty())
        elements_.back()->keepWithNext = true;
}

void PdfFlow::pageHeader(PdfPageHeader header)
{
    header_ = std::move(header);
}

void PdfFlow::resolveFonts()
{
    resolvedFamily_.clear();
    resolvedFamily_ = family();
}

QString PdfFlow::family() const
{
    if (!resolvedFamily_.isEmpty())
        return resolvedFamily_;
    try {
        return DocumentFonts::family();
    } catch (const std::exception&) {
        if (fallbackFamily_.isEmpty())
            throw;
        return fallbackFamily_;
    }
}

namespace {

// A device that only measures: text is laid out with its metrics (the PDF
// writer's, at kDpi) whatever device it is drawn on, so the PDF and the
// printer get the same layout.
class MetricsDevice {
public:
    MetricsDevice() : writer_(&buffer_)
    {
        buffer_.open(QIODevice::WriteOnly);
        writer_.setResolution(int(kDpi));
    }
    QPaintDevice* device() { return &writer_; }

private:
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
    Context ctx{metrics, family};
    const double margin = format_.margin;
    const double contentWidth = format_.width - 2 * margin;
    Layout layout;
    std::vector<Atom>& atoms = layout.atoms;
    int currentBox = -1;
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
        const bool continues = element.box >= 0 && element.box == currentBox;
        if (!continues) {
            closeBox();
            if (element.box >= 0) {
                currentBox = element.box;
                const PdfBoxStyle& style = boxes_[size_t(currentBox)];
                atoms.push_back({style.padding + style.borderWidth, [](QPainter&, double) {}, currentBox});
            }
        }
        double x = margin, w = contentWidth;
        if (element.box >= 0) {
            const PdfBoxStyle& style = boxes_[size_t(element.box)];
            x += style.padding + style.borderWidth;
            w -= 2 * (style.padding + style.borderWidth);
        }
        const size_t first = atoms.size();
        ctx.element = int(i);
        element.atoms(ctx, x, w, atoms);
        for (size_t k = first; k < atoms.size(); ++k)
            atoms[k].box = element.box;
        if (element.keepWithNext && atoms.size() > first)
            atoms.back().keepWithNext = true;
    }
    closeBox();
    for (const Atom& atom : atoms)
        layout.contentHeight += atom.height;
    return layout;
}

namespace {

// The page header's lines of one page, stacked.
struct HeaderLines {
    std::vector<ParagraphPtr> lines;
    std::vector<double> offsets;
    double height = 0;
};

HeaderLines headerLines(const PdfPageHeader& header, int page, int pages, double width, QPaintDevice* device,
                        const QString& family)
{
    HeaderLines out;
    if (!header.lines)
        return out;
    const QList<PdfRun> runs = header.lines(page, pages);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (i > 0)
            out.height += header.gaps.value(i - 1, 0);
        auto p = std::make_shared<Paragraph>(runs[i], width, Qt::AlignLeft, device, family);
        out.offsets.push_back(out.height);
        out.height += p->height();
        out.lines.push_back(p);
    }
    if (!runs.isEmpty())
        out.height += header.spaceBelow;
    return out;
}

struct Placement {
    int page = -1; // -1: not drawn
    double y = 0;
    bool striped = false;
};

// A table's header row drawn again at the top of a page.
struct Repeat {
    int page;
    double y;
    size_t atom;
};

// A flow that is one table whose rows come from a source (a report of many
// thousand lines) is written in two passes over its rows, holding only their
// heights: the first measures them and breaks the pages (the page header
// numbers them all), the second draws each page, its grid at once. The
// pages are the ones the general layout would give.
class StreamedTable {
public:
    StreamedTable(const TableElement& element, const PdfFlow& flow, const PdfPageHeader& header, QPaintDevice* metrics,
                  QString family)
        : element_(element), table_(element.table), flow_(flow), header_(header), metrics_(metrics),
          family_(std::move(family)), ctx_(metrics, family_)
    {
        const PdfPageFormat& format = flow.format();
        x_ = format.margin;
        w_ = format.width - 2 * format.margin;
        columns_ = element.placeColumns(ctx_, x_, w_);
        cells_ = std::make_unique<CellLayouts>(metrics, family_, element.slotsFor(*columns_));
    }

    // Whether `element`, alone in a flow, is written this way.
    static bool fits(const Element& element, const PdfPageFormat& format)
    {
        const auto* table = dynamic_cast<const TableElement*>(&element);
        return table && table->table.rowAt && element.box < 0 && format.height > 0
            && table->table.headerRuleSpace <= 0;
    }

    void render(QPagedPaintDevice& device, double pageHeight, const PdfFlow::PageHook& hook)
    {
        measure();
        breakPages(pageHeight);
        QPainter painter(&device);
        if (!painter.isActive())
            throw std::runtime_error("The document could not be drawn on its device.");
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(device.logicalDpiX() / kDpi, device.logicalDpiY() / kDpi);
        const int pages = int(pages_.size());
        for (int p = 0; p < pages; ++p) {
            if (hook)
                hook(p + 1, pages);
            if (p > 0)
                device.newPage();
            drawPage(painter, pages_[size_t(p)]);
            if (header_.lines) {
                const PdfPageFormat& format = flow_.format();
                const HeaderLines head = headerLines(header_, p + 1, pages, w_, metrics_, family_);
                for (size_t i = 0; i < head.lines.size(); ++i)
                    head.lines[i]->draw(painter, format.margin, format.margin + head.offsets[i]);
            }
        }
        painter.end();
    }

private:
    // One page: its first row, how many rows it holds, and where the table's
    // header row stands on it (none: below 0).
    struct Page {
        int first = 0;
        int rows = 0;
        double headerY = -1;
        double top = 0; // where its table band starts
    };

    int rowCount() const { return int(heights_.size()); }

    void measure()
    {
        headerHeight_ = element_.rowHeight(*cells_, *columns_, table_.headers, -1);
        heights_.clear();
        for (int r = 0;; ++r) {
            const std::optional<QStringList> cells = table_.rowAt(r);
            if (!cells)
                break;
            heights_.push_back(element_.rowHeight(*cells_, *columns_, *cells, r));
        }
    }

    // The pages below a page header of `headHeight`, as the general layout
    // breaks them: the header row opens the table with its first row, each
    // row is whole on one page, and a page the rows continue on opens with
    // the header row again.
    void breakRows(double pageHeight, double headHeight)
    {
        const double margin = flow_.format().margin;
        const double top = margin + headHeight;
        const double bottom = pageHeight - margin;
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
            if (y + h > bottom + kEps && y > top + kEps) {
                ++page;
                y = top;
                pages_.push_back(Page{r, 0, -1, top});
                if (header && table_.repeatHeader) {
                    pages_[page].headerY = y;
                    y += headerHeight_;
                }
            }
            ++pages_[page].rows;
            y += h;
        }
    }

    void breakPages(double pageHeight)
    {
        if (!header_.lines) {
            breakRows(pageHeight, 0);
            return;
        }
        // The header's height may change with the number of pages it names:
        // break again under the tallest header until it stays.
        double headHeight = headerLines(header_, 1, 1, w_, metrics_, family_).height;
        breakRows(pageHeight, headHeight);
        for (int round = 0; round < 3; ++round) {
            double tallest = headHeight;
            const int pages = int(pages_.size());
            for (int p = 1; p <= pages; ++p)
                tallest = std::max(tallest, headerLines(header_, p, pages, w_, metrics_, family_).height);
            if (tallest <= headHeight + kEps)
                break;
            headHeight = tallest;
            breakRows(pageHeight, headHeight);
        }
    }

    void drawPage(QPainter& painter, const Page& page)
    {
        const Columns& columns = *columns_;
        std::vector<double> edges; // the tops of the page's table rows, then the bottom of the last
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
            if (k % 2 == 1 && table_.stripe.alpha() > 0)
                painter.fillRect(deviceRect(x_, y, w_, h), table_.stripe);
            element_.drawCells(painter, columns, *cells_, element_.cellsOf(r), x_, y, w_, h, r);
            y += h;
        }
        if (edges.empty() || !element_.hasGrid())
            return;
        // The frame, the lines between the rows and those between the
        // columns, as the rows' own frames would draw them.
        const double bandTop = edges.front();
        QList<QLineF> between;
        for (size_t i = 1; i < edges.size(); ++i)
            between.append(QLineF(x_ * kScale, edges[i] * kScale, (x_ + w_) * kScale, edges[i] * kScale));
        QList<QLineF> columnLines;
        for (size_t i = 1; i < columns.lefts.size(); ++i)
            columnLines.append(
                QLineF(columns.lefts[i] * kScale, bandTop * kScale, columns.lefts[i] * kScale, y * kScale));
        painter.save();
        QPen pen(table_.gridColor, table_.gridWidth * kScale);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(deviceRect(x_, bandTop, w_, y - bandTop));
        painter.drawLines(columnLines);
        // Ending at the frame, as the edges of the rows' frames do.
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLines(between);
        painter.restore();
    }

    using Columns = TableElement::Columns;

    const TableElement& element_;
    const PdfTable& table_;
    const PdfFlow& flow_;
    const PdfPageHeader& header_;
    QPaintDevice* metrics_;
    QString family_;
    Context ctx_;
    double x_ = 0;
    double w_ = 0;
    std::shared_ptr<const Columns> columns_;
    std::unique_ptr<CellLayouts> cells_;
    double headerHeight_ = 0;
    std::vector<double> heights_;
    std::vector<Page> pages_;
};

} // namespace

struct PdfFlow::Pagination {
    std::vector<Placement> placed;
    std::vector<Repeat> repeats;
    int pages = 1;
    double headerHeight = 0;
};

PdfFlow::Pagination PdfFlow::paginate(const Layout& layout, double pageHeight, QPaintDevice* metrics,
                                      const QString& family) const
{
    const std::vector<Atom>& atoms = layout.atoms;
    const double margin = format_.margin;
    const double contentWidth = format_.width - 2 * margin;

    // Breaks the atoms into pages below a header of `headerHeight`.
    auto breakPages = [&](double headerHeight) {
        Pagination out;
        out.headerHeight = headerHeight;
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
            if (atom.table >= 0 && atom.tableHeader) {
                headerOf[atom.table] = k;
                lastPage[atom.table] = page;
                rowsOnPage[atom.table] = 0;
            } else if (atom.table >= 0) {
                const auto last = lastPage.find(atom.table);
                if (last == lastPage.end() || last->second != page) {
                    rowsOnPage[atom.table] = 0;
                    const auto head = headerOf.find(atom.table);
                    if (last != lastPage.end() && head != headerOf.end() && atoms[head->second].repeatHeader) {
                        out.repeats.push_back({page, y, head->second});
                        y += atoms[head->second].height;
                    }
                }
                striped = rowsOnPage[atom.table]++ % 2 == 1;
                lastPage[atom.table] = page;
            }
            out.placed[k] = {page, y, striped};
            y += atom.height;
        };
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
            while (end < atoms.size() && atoms[end - 1].keepWithNext)
                end = blockEnd(end);
            double height = 0;
            for (size_t k = i; k < end; ++k)
                height += atoms[k].height;
            if (y + height > bottom + kEps && y > top + kEps && height <= available)
                newPage();
            for (size_t k = i; k < end; ++k) {
                if (atoms[k].space && page > 0 && y <= top + kEps)
                    continue;
                if (y + atoms[k].height > bottom + kEps && y > top + kEps) {
                    newPage();
                    if (atoms[k].space)
                        continue;
                }
                put(k);
            }
            i = end;
        }
        out.pages = page + 1;
        return out;
    };

    if (!header_.lines)
        return breakPages(0);
    // The header's height may change with the number of pages it names:
    // break again under the tallest header until it stays.
    double headerHeight = headerLines(header_, 1, 1, contentWidth, metrics, family).height;
    Pagination pagination = breakPages(headerHeight);
    for (int round = 0; round < 3; ++round) {
        double tallest = headerHeight;
        for (int p = 1; p <= pagination.pages; ++p)
            tallest =
                std::max(tallest, headerLines(header_, p, pagination.pages, contentWidth, metrics, family).height);
        if (tallest <= headerHeight + kEps)
            break;
        headerHeight = tallest;
        pagination = breakPages(headerHeight);
    }
    return pagination;
}

QPageLayout PdfFlow::pageLayout() const
{
    double height = format_.height;
    if (height <= 0) {
        MetricsDevice metrics;
        height = layOut(metrics.device(), family()).contentHeight + 2 * format_.margin;
    }
    // Millimetres: a page size in points is rounded to whole points.
    constexpr double kMmPerPoint = 25.4 / 72.0;
    return QPageLayout(QPageSize(QSizeF(format_.width * kMmPerPoint, height * kMmPerPoint), QPageSize::Millimeter,
                                 QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QList<PdfPageRows> PdfFlow::pages() const
{
    MetricsDevice metrics;
    const QString fontFamily = family();
    const Layout layout = layOut(metrics.device(), fontFamily);
    const double pageHeight = format_.height > 0 ? format_.height : layout.contentHeight + 2 * format_.margin;
    const Pagination pagination = paginate(layout, pageHeight, metrics.device(), fontFamily);
    QList<PdfPageRows> pages(pagination.pages);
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

void PdfFlow::render(QPagedPaintDevice& device, const PageHook& hook) const
{
    MetricsDevice metrics;
    const QString fontFamily = family();
    if (elements_.size() == 1 && StreamedTable::fits(*elements_.front(), format_)) {
        const double paperHeight = device.pageLayout().fullRect(QPageLayout::Millimeter).height() * 72.0 / 25.4;
        if (paperHeight > 2 * format_.margin + kEps) {
            StreamedTable table(static_cast<const TableElement&>(*elements_.front()), *this, header_, metrics.device(),
                                fontFamily);
            table.render(device, paperHeight, hook);
            return;
        }
    }
    const Layout layout = layOut(metrics.device(), fontFamily);
    const std::vector<Atom>& atoms = layout.atoms;
    const double margin = format_.margin;
    const double contentWidth = format_.width - 2 * margin;

    // Break into pages of the device's paper.
    double pageHeight = device.pageLayout().fullRect(QPageLayout::Millimeter).height() * 72.0 / 25.4;
    if (pageHeight <= 2 * margin + kEps)
        pageHeight = layout.contentHeight + 2 * margin;
    const Pagination pagination = paginate(layout, pageHeight, metrics.device(), fontFamily);
    const std::vector<Placement>& placed = pagination.placed;

    // Draw page by page: box frames first, then the content. The layout is
    // in the metrics device's units; the painter scales it to the device.
    QPainter painter(&device);
    if (!painter.isActive())
        throw std::runtime_error("The document could not be drawn on its device.");
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(device.logicalDpiX() / kDpi, device.logicalDpiY() / kDpi);
    // Atoms by page, so each page looks only at its own.
    std::vector<std::vector<size_t>> onPage(size_t(pagination.pages));
    for (size_t k = 0; k < atoms.size(); ++k) {
        if (placed[k].page >= 0)
            onPage[size_t(placed[k].page)].push_back(k);
    }
    for (int p = 0; p < pagination.pages; ++p) {
        if (hook)
            hook(p + 1, pagination.pages);
        if (p > 0)
            device.newPage();
        const std::vector<size_t>& mine = onPage[size_t(p)];
        for (size_t b = 0; b < boxes_.size(); ++b) {
            double y0 = 1e9, y1 = -1e9;
            for (size_t k : mine) {
                if (atoms[k].box == int(b)) {
                    y0 = std::min(y0, placed[k].y);
                    y1 = std::max(y1, placed[k].y + atoms[k].height);
                }
            }
            if (y1 <= y0)
                continue;
            const PdfBoxStyle& style = boxes_[b];
            const double half = style.borderWidth / 2;
            QPainterPath path;
            path.addRoundedRect(deviceRect(margin + half, y0 + half, contentWidth - 2 * half, y1 - y0 - 2 * half),
                                style.radius * kScale, style.radius * kScale);
            if (style.background.alpha() > 0)
                painter.fillPath(path, style.background);
            if (style.borderWidth > 0)
                painter.strokePath(path, QPen(style.border, style.borderWidth * kScale));
        }
        for (size_t k : mine) {
            const Atom& atom = atoms[k];
            if (placed[k].striped && atom.stripe.alpha() > 0)
                painter.fillRect(deviceRect(atom.x, placed[k].y, atom.w, atom.height), atom.stripe);
            atom.draw(painter, placed[k].y);
        }
        for (const Repeat& repeat : pagination.repeats) {
            if (repeat.page == p)
                atoms[repeat.atom].draw(painter, repeat.y);
        }
        if (header_.lines) {
            const HeaderLines head =
                headerLines(header_, p + 1, pagination.pages, contentWidth, metrics.device(), fontFamily);
            for (size_t i = 0; i < head.lines.size(); ++i)
                head.lines[i]->draw(painter, margin, margin + head.offsets[i]);
        }
    }
    painter.end();
}

} // namespace twl
