#pragma once

#include <QColor>
#include <QString>

namespace twl {

// One text style of a document; sizes in points.
struct PdfTextStyle {
    bool bold = false;
    double size = 9;
    QColor color = Qt::black;
    double letterSpacing = 0;
};

// A piece of text in one style. Texts are always laid out as plain text:
// nothing in them is read as markup, and control characters show as blanks.
struct PdfRun {
    QString text;
    PdfTextStyle style;
};

// The frame of a box: border, rounded corners, inner padding, background and
// the space left below it (points).
struct PdfBoxStyle {
    QColor border = Qt::transparent;
    double borderWidth = 0;
    double radius = 0;
    double padding = 0;
    QColor background = Qt::transparent;
    double spaceBelow = 0;
};

} // namespace twl
