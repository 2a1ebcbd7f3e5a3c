#pragma once

#include "core/documents/styles.h"

#include <QList>

#include <functional>

namespace twl {

// The pages a flow is laid out on, in points: A4 portrait with 24 pt margins
// unless told otherwise. A height of 0 makes one page as long as its content
// (a roll of paper).
struct PdfPageFormat {
    double width = 595.28;
    double height = 841.89;
    double margin = 24;

    static PdfPageFormat roll(double width, double margin) { return {width, 0, margin}; }
};

// Lines at the top of every page, above the flow. `lines(page, pages)`
// gives the runs of page `page` (from 1) of `pages`; `gaps[i]` is the space
// after line i and `spaceBelow` the space between the last line and the flow.
struct PdfPageHeader {
    std::function<QList<PdfRun>(int page, int pages)> lines;
    QList<double> gaps;
    double spaceBelow = 0;
};

// The data rows of the flow's tables that one page holds, counted from 0
// over all its tables in order.
struct PdfPageRows {
    int first = 0;
    int count = 0;
};

} // namespace twl
