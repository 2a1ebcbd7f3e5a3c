/*
 * Builds single paragraphs with QTextLayout at the metrics device's resolution. They work in
 * device units inside and report heights and widths in points through kScale. stackLines stacks
 * paragraphs one under another with gaps. naturalWidth and lineHeightOf measure a run by laying it
 * out in a width too wide to wrap.
 */
#include "core/documents/paragraph.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace twl::documents {

namespace {

bool breaksLine(QChar c)
{
    const auto category = c.category();
    // Tabs, newlines and the other controls, and the Unicode line and paragraph separators, all
    // count as breaks.
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

} // namespace

QString plainText(QString text)
{
    // The scan first lets a text with nothing to replace be returned without the loop below
    // writing to it, which would detach its shared data.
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
    // Unhinted glyphs scale linearly, so their advances do not depend on the device's pixel grid.
    font.setHintingPreference(QFont::PreferNoHinting);
    // No ligatures (nor other shaping that Latin text does not need): a
    // document's text must read back as it was written ("fi", not one
    // ligature glyph), so a search for a name finds it.
    font.setStyleStrategy(QFont::PreferNoShaping);
    if (style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

QRectF deviceRect(double x, double y, double w, double h)
{
    return QRectF(x * kScale, y * kScale, w * kScale, h * kScale);
}

Paragraph::Paragraph(const PdfRun& run, double width, Qt::Alignment alignment, QPaintDevice* device,
                     const QString& family)
    : Paragraph(run.text, fontFor(family, run.style), run.style.color, width, alignment, device)
{}

Paragraph::Paragraph(const QString& text, const QFont& font, const QColor& color, double width, Qt::Alignment alignment,
                     QPaintDevice* device, bool wrap)
    : layout_(plainText(text), font, device), color_(color)
{
    QTextOption option(alignment);
    // Breaks at word boundaries, and inside a word only when the word alone is longer than the
    // line.
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout_.setTextOption(option);
    // Its glyphs are kept: without them each draw would shape it again.
    layout_.setCacheEnabled(true);
    // A width under 1 pt is raised to 1 pt, so a zero or negative width still gives lines; e.g.
    // 100 pt becomes 100 × 1200 / 72 ≈ 1666.67 device units.
    const double lineWidth = std::max(width, 1.0) * kScale;
    double y = 0;
    layout_.beginLayout();
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        // Each line sits directly under the one before it, so the paragraph's height is the sum of
        // its lines.
        y += line.height();
        // naturalTextWidth is the text's own width on the line, not the line width, so the maximum
        // is how wide the paragraph needs to be.
        natural_ = std::max(natural_, line.naturalTextWidth() / kScale);
    }
    layout_.endLayout();
    height_ = y / kScale;
    if (layout_.lineCount() == 0) // an empty text still takes a line
        height_ = QFontMetricsF(layout_.font(), device).height() / kScale;
}

void Paragraph::draw(QPainter& painter, double x, double y) const
{
    painter.setPen(color_);
    // The painter works in the metrics device's units (see beginDrawing), so the position is
    // scaled from points.
    layout_.draw(&painter, QPointF(x * kScale, y * kScale));
}

double naturalWidth(const PdfRun& run, QPaintDevice* device, const QString& family)
{
    // At 1e6 pt nothing wraps, so the widest line is the whole run.
    return Paragraph(run, 1e6, Qt::AlignLeft, device, family).naturalWidth();
}

void StackedLines::draw(QPainter& painter, double x, double y) const
{
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i]->draw(painter, x, y + offsets[i]);
}

StackedLines stackLines(const QList<PdfRun>& runs, const QList<double>& gaps, double width, Qt::Alignment alignment,
                        QPaintDevice* device, const QString& family)
{
    StackedLines stacked;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        // The gap before line i is gaps[i - 1]; a missing gap counts as 0, so fewer gaps than
        // lines are allowed.
        if (i > 0)
            stacked.height += gaps.value(i - 1, 0);
        auto p = std::make_shared<Paragraph>(runs[i], width, alignment, device, family);
        stacked.offsets.push_back(stacked.height);
        stacked.height += p->height();
        stacked.lines.push_back(p);
    }
    return stacked;
}

double lineHeightOf(const PdfTextStyle& style, QPaintDevice* device, const QString& family)
{
    // A short text laid out unwrapped gives the height of one line in the style.
    return Paragraph(PdfRun{QStringLiteral("Xg"), style}, 1e6, Qt::AlignLeft, device, family).height();
}

} // namespace twl::documents
