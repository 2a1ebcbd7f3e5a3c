/*
 * Turns the flow's elements into one list of atoms at the content width, each element appending
 * its own atoms in order. Consecutive elements of the same box share one frame: an opening atom of
 * padding plus border height before them, and after them a closing atom and a space atom for the
 * box's space below. Every atom is tagged with its element's box so pagination can keep the box
 * together or split it. The heights are summed into the content height.
 */
#include "core/documents/layout.h"

#include "core/documents/layout_context.h"

namespace twl::documents {

Layout layOut(const Elements& elements, const std::vector<PdfBoxStyle>& boxes, const PdfPageFormat& format,
              QPaintDevice* metrics, const QString& family)
{
    LayoutContext ctx{metrics, family};
    const double margin = format.margin;
    const double contentWidth = format.width - 2 * margin;
    Layout layout;
    std::vector<Atom>& atoms = layout.atoms;
    int currentBox = -1;
    // Ends the open box, if any. The bottom padding atom carries the box index, so it stays with
    // the box's lines. The space below is marked as space so a page break can drop it.
    auto closeBox = [&] {
        if (currentBox < 0)
            return;
        const PdfBoxStyle& style = boxes[size_t(currentBox)];
        Atom bottom{style.padding + style.borderWidth, [](QPainter&, double) {}, currentBox};
        atoms.push_back(bottom);
        Atom below{style.spaceBelow, [](QPainter&, double) {}};
        below.space = true;
        atoms.push_back(below);
        currentBox = -1;
    };
    for (size_t i = 0; i < elements.size(); ++i) {
        const Element& element = *elements[i];
        // An element continues the open box only when it names the same box. A different box or an
        // unboxed element closes it first, so two boxes in a row get two frames.
        const bool continues = element.box >= 0 && element.box == currentBox;
        if (!continues) {
            closeBox();
            if (element.box >= 0) {
                currentBox = element.box;
                const PdfBoxStyle& style = boxes[size_t(currentBox)];
                atoms.push_back({style.padding + style.borderWidth, [](QPainter&, double) {}, currentBox});
            }
        }
        // Inside a box the content is inset by padding plus border on each side; e.g. padding 6
        // and border 1 on a 547.28 pt width give x = margin + 7 and w = 533.28.
        double x = margin, w = contentWidth;
        if (element.box >= 0) {
            const PdfBoxStyle& style = boxes[size_t(element.box)];
            x += style.padding + style.borderWidth;
            w -= 2 * (style.padding + style.borderWidth);
        }
        const size_t first = atoms.size();
        ctx.element = int(i);
        element.atoms(ctx, x, w, atoms);
        // Tagged after the element makes them, whatever box the element gave its atoms.
        for (size_t k = first; k < atoms.size(); ++k)
            atoms[k].box = element.box;
        // The flag goes on the element's last atom only; an element that adds no atoms cannot keep
        // with the next.
        if (element.keepWithNext && atoms.size() > first)
            atoms.back().keepWithNext = true;
    }
    closeBox();
    for (const Atom& atom : atoms)
        layout.contentHeight += atom.height;
    return layout;
}

} // namespace twl::documents
