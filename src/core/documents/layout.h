#pragma once

#include "core/documents/element.h"
#include "core/documents/page.h"

#include <memory>
#include <vector>

class QPaintDevice;

namespace twl::documents {

using Elements = std::vector<std::unique_ptr<Element>>;

// The flow as a list of atoms at the format's width, boxes framed by padding
// atoms.
struct Layout {
    std::vector<Atom> atoms;
    double contentHeight = 0;
};

// The elements laid out at the format's width, those of box i inside the
// frame of `boxes[i]`, measured on `metrics` in the font `family`.
Layout layOut(const Elements& elements, const std::vector<PdfBoxStyle>& boxes, const PdfPageFormat& format,
              QPaintDevice* metrics, const QString& family);

} // namespace twl::documents
