/*
 * Reads parts of an XLSX workbook by piping them out of the zip with the unzip tool, then pulls
 * texts out of the XML with regular expressions rather than an XML parser. Sheet names come from
 * the workbook part. Cell texts come from the shared strings part and then from each numbered
 * sheet part.
 */
#include "support/workbook_probe.h"

#include <QProcess>
#include <QRegularExpression>

namespace twl::WorkbookProbe {

namespace {

// Returns capture group 1 of each match in order; the pattern must have a group.
QStringList captures(const QString& text, const QString& pattern)
{
    QStringList out;
    for (const auto& m : QRegularExpression(pattern).globalMatch(text))
        out << m.captured(1);
    return out;
}

} // namespace

QString part(const QString& path, const QString& name)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, name});
    // Both a 60 s timeout and a non-zero exit give an empty string, the same as an empty part.
    if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
        return {};
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

QStringList sheetNames(const QString& path)
{
    return captures(part(path, QStringLiteral("xl/workbook.xml")), QStringLiteral("<sheet name=\"([^\"]*)\""));
}

QStringList strings(const QString& path)
{
    const QString text = QStringLiteral("<t[^>]*>([^<]*)</t>");
    QStringList out = captures(part(path, QStringLiteral("xl/sharedStrings.xml")), text);
    // Sheet parts are taken as sheet1 to sheetN, N being the count of sheet names. The loop test
    // reruns unzip on the workbook part at every step.
    for (qsizetype sheet = 1; sheet <= sheetNames(path).size(); ++sheet)
        out << captures(part(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)), text);
    return out;
}

} // namespace twl::WorkbookProbe
