#pragma once

// The elements of a flow other than its tables (see table_element.h).

#include "core/documents/element.h"
#include "core/documents/styles.h"

#include <QList>

namespace twl::documents {

// A paragraph in one alignment.
struct TextElement : Element {
    PdfRun run;
    Qt::Alignment alignment;
    void atoms(LayoutContext& ctx, double x, double w, std::vector<Atom>& out) const override;
};

// Empty space, dropped at the top of a page.
struct GapElement : Element {
    double height = 0;
    void atoms(LayoutContext& ctx, double x, double w, std::vector<Atom>& out) const override;
};

// A horizontal line centred in its height.
struct RuleElement : Element {
    double thickness = 0;
    double height = 0;
    QColor color;
    void atoms(LayoutContext& ctx, double x, double w, std::vector<Atom>& out) const override;
};

// Two texts at the left and right edges, centred on each other.
struct EdgeRowElement : Element {
    PdfRun left;
    PdfRun right;
    void atoms(LayoutContext& ctx, double x, double w, std::vector<Atom>& out) const override;
};

// Two columns of lines at the left and right edges, centred on each other.
struct HeaderElement : Element {
    QList<PdfRun> left, right;
    QList<double> leftGaps, rightGaps;
    void atoms(LayoutContext& ctx, double x, double w, std::vector<Atom>& out) const override;
};

} // namespace twl::documents
