#pragma once

#include "core/documents/styles.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace twl {

// A table: relative column widths, header cells and rows of plain cells.
// `alignments` aligns each column's cells (a column without one is left-aligned).
struct PdfTable {
    QList<double> weights;
    QList<Qt::Alignment> alignments;
    QStringList headers;
    QList<QStringList> rows;
    // When set, the rows are had from here in place of `rows`: the cells of
    // row i from `rowAt(i)`, and none past the last row. They are asked for
    // in order from the first, once to measure them (until none comes) and
    // once to draw them, so a source may read them a window at a time, hold
    // no more, and learn their number as the first pass ends; the page
    // header's lines are asked for after that.
    std::function<std::optional<QStringList>(int row)> rowAt;
    PdfTextStyle headerStyle;
    PdfTextStyle cellStyle;
    QColor headerBackground = Qt::transparent;
    double padX = 4;
    double padY = 2;
    bool showHeader = true; // false: the rows only
    // The data cells of column i in `columnStyles[i]`; a column without one
    // in `cellStyle`.
    QList<PdfTextStyle> columnStyles;
    // Lines `gridWidth` wide around and between all cells (none at 0).
    QColor gridColor = Qt::transparent;
    double gridWidth = 0;
    // The background of the 2nd, 4th, … data row of each page.
    QColor stripe = Qt::transparent;
    // The header row opens again each page that the rows continue on.
    bool repeatHeader = false;
    // Column i is as wide as its widest text, header included, when
    // `fitColumns[i]` is true, and its cells never wrap (figures); the other
    // columns share what is left by weight, their texts wrapped at word
    // boundaries. When the fitted columns would leave the others less than a
    // quarter of the width, the fitted columns' texts are drawn smaller,
    // all by the same factor, until they leave that quarter.
    QList<bool> fitColumns;
    // A narrow table (a roll receipt): where the fitted columns would leave
    // the others less than a quarter of the width, each row (the header
    // too) puts its figures on a line of their own at the right, under its
    // other cells, which then share the whole width; the figures are drawn
    // smaller only when they are wider together than the whole width. Not
    // for a table with a grid.
    bool stackWhenTight = false;
    // A line `headerRuleWidth` thick centred in `headerRuleSpace` of space
    // under the header row (none at 0).
    QColor headerRuleColor = Qt::transparent;
    double headerRuleWidth = 0;
    double headerRuleSpace = 0;
};

} // namespace twl
