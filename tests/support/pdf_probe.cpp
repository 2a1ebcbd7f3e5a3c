/*
 * Inspects PDF files by running the pdftotext, pdfinfo, pdffonts and pdftoppm command-line tools
 * and parsing what they print. Each query starts its own process and waits up to a minute. A
 * timeout, a nonzero exit or a tool that cannot start gives an empty result, zero or false instead
 * of an exception.
 */
#include "support/pdf_probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace twl::PdfProbe {

namespace {

QString run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // Only standard output is kept; standard error is dropped.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

QString text(const QString& pdfPath, int page)
{
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    // A page of zero or below extracts the whole document; page 3 passes -f 3 -l 3, so only that
    // page is extracted.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << pdfPath << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}

QString drawnText(const QString& pdfPath)
{
    // -raw keeps the text in content-stream order rather than the laid-out order that -layout
    // gives.
    return run(QStringLiteral("pdftotext"),
               {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfPath, QStringLiteral("-")});
}

QList<Word> words(const QString& pdfPath, int page)
{
    const QString html =
        run(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
             QString::number(page), QStringLiteral("-l"), QString::number(page), pdfPath, QStringLiteral("-")});
    // Captures each word element of the -bbox output: its four bounding-box numbers and its text.
    static const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" "
                                                        "xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<Word> found;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString text = m.captured(5);
        // Undoes the XML escaping of the word. &amp; is replaced last, so an escaped "&amp;lt;"
        // becomes "&lt;" and not "<".
        text.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&apos;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        found.append({text,
                      QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return found;
}

int pageCount(const QString& pdfPath)
{
    const QString info = run(QStringLiteral("pdfinfo"), {pdfPath});
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    // Zero when pdfinfo fails or prints no Pages line.
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QSizeF pageSize(const QString& pdfPath)
{
    const QString info = run(QStringLiteral("pdfinfo"), {pdfPath});
    const auto match = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    // The size pdfinfo reports, in points; an empty QSizeF when no such line appears.
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble()) : QSizeF();
}

QStringList fonts(const QString& pdfPath)
{
    QStringList lines = run(QStringLiteral("pdffonts"), {pdfPath}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Each remaining line describes one font; with fewer than two lines, mid gives an empty list.
    return lines.mid(2); // the heading and its underline
}

bool renderPage(const QString& pdfPath, int page, const QString& pngPath, int dpi)
{
    QString base = pngPath;
    // pdftoppm with -singlefile adds .png to the base itself, so a trailing .png is chopped first:
    // report.png becomes report and is written as report.png.
    if (base.endsWith(QLatin1String(".png")))
        base.chop(4);
    QProcess process;
    process.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                   QString::number(page), QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"),
                   pdfPath, base});
    return process.waitForFinished(60000) && process.exitCode() == 0
        && QFileInfo::exists(base + QStringLiteral(".png"));
}

QString writeTemp(const QByteArray& bytes, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    // A failure to open is ignored, and the path is returned even if nothing was written.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

} // namespace twl::PdfProbe
