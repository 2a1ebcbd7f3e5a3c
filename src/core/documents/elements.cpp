/*
 * Turns each non-table element into one atom. Each method lays its text out as Paragraphs or
 * StackedLines at the given x and width, records the resulting height, and captures the layouts in
 * the atom's draw closure, so painting later needs only a y. The layouts are held by shared_ptr
 * because a std::function closure must be copyable.
 */
#include "core/documents/elements.h"

#include "core/documents/layout_context.h"
#include "core/documents/paragraph.h"

#include <QPainter>

#include <algorithm>
#include <memory>

namespace twl::documents {

void TextElement::atoms(LayoutContext& ctx, double x, double w, std::vector<Atom>& out) const
{
    auto p = std::make_shared<Paragraph>(run, w, alignment, ctx.device, ctx.family);
    out.push_back({p->height(), [p, x](QPainter& painter, double y) { p->draw(painter, x, y); }});
}

void GapElement::atoms(LayoutContext&, double, double, std::vector<Atom>& out) const
{
    // The space flag lets pagination drop this gap at the top of a page; its draw does nothing.
    Atom atom{height, [](QPainter&, double) {}};
    atom.space = true;
    out.push_back(atom);
}

void RuleElement::atoms(LayoutContext&, double x, double w, std::vector<Atom>& out) const
{
    const double t = thickness, h = height;
    const QColor c = color;
    // The line is centred in its height: with height 6 and thickness 1 it starts 2.5 below y.
    out.push_back({h, [=](QPainter& painter, double y) { painter.fillRect(deviceRect(x, y + (h - t) / 2, w, t), c); }});
}

void EdgeRowElement::atoms(LayoutContext& ctx, double x, double w, std::vector<Atom>& out) const
{
    constexpr double kBetween = 8;
    // Example: in width 400 the right text gets its natural width, capped at 240 (60 percent); the
    // left gets the rest minus 8, but never less than 120.
    const double rightW = std::min(naturalWidth(right, ctx.device, ctx.family) + kEps, w * 0.6);
    const double leftW = std::max(w - rightW - kBetween, w * 0.3);
    auto l = std::make_shared<Paragraph>(left, leftW, Qt::AlignLeft, ctx.device, ctx.family);
    auto r = std::make_shared<Paragraph>(right, rightW, Qt::AlignRight, ctx.device, ctx.family);
    // Both paragraphs are centred vertically on the taller one.
    const double h = std::max(l->height(), r->height());
    out.push_back({h, [=](QPainter& painter, double y) {
                       l->draw(painter, x, y + (h - l->height()) / 2);
                       r->draw(painter, x + w - rightW, y + (h - r->height()) / 2);
                   }});
}

void HeaderElement::atoms(LayoutContext& ctx, double x, double w, std::vector<Atom>& out) const
{
    constexpr double kBetween = 12;
    double rightNatural = 0;
    for (const PdfRun& run : right)
        rightNatural = std::max(rightNatural, naturalWidth(run, ctx.device, ctx.family));
    const double rightW = std::min(rightNatural + kEps, w * 0.5);
    // Unlike EdgeRowElement, the left column has no floor here: the right takes up to half the
    // width and the left gets the remainder minus 12.
    const double leftW = w - rightW - kBetween;
    auto l = std::make_shared<StackedLines>(stackLines(left, leftGaps, leftW, Qt::AlignLeft, ctx.device, ctx.family));
    auto r =
        std::make_shared<StackedLines>(stackLines(right, rightGaps, rightW, Qt::AlignRight, ctx.device, ctx.family));
    const double h = std::max(l->height, r->height);
    out.push_back({h, [=](QPainter& painter, double y) {
                       l->draw(painter, x, y + (h - l->height) / 2);
                       r->draw(painter, x + w - rightW, y + (h - r->height) / 2);
                   }});
}

} // namespace twl::documents
