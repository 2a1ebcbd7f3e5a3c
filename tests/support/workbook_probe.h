#pragma once

#include <QString>
#include <QStringList>

namespace twl {

// Reads XLSX workbooks with unzip (tests only).
namespace WorkbookProbe {

// One part of the workbook's zip as text ("xl/worksheets/sheet1.xml");
// empty when it cannot be read.
QString part(const QString& path, const QString& name);
// The sheet names, in workbook order.
QStringList sheetNames(const QString& path);
// The texts of the cells: the shared strings, then the inline strings of
// each sheet in workbook order, as the XML holds them.
QStringList strings(const QString& path);

} // namespace WorkbookProbe

} // namespace twl
