#include "screens/reports/services/export_service.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/share_service.h"
#include "core/services/pdf_flow.h"

#include <QLocale>

#include <stdexcept>

namespace twl::reports {

namespace {

const QColor kGrey{0x75, 0x75, 0x75};
const QColor kHeaderGrey{0x61, 0x61, 0x61};
const QColor kHeaderFill{0xEE, 0xEE, 0xEE};

const PdfTextStyle kCell{false, 8, Qt::black, 0};
const PdfTextStyle kHeader{true, 8, kHeaderGrey, 0};
const PdfTextStyle kTitle{true, 13, Qt::black, 0};
const PdfTextStyle kSubtitle{false, 9, kGrey, 0};

// A4 landscape, 20 pt margins.
const PdfPageFormat kPage{841.89, 595.28, 20};

bool isAsciiWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

} // namespace

ExportService& ExportService::instance()
{
    static ExportService service;
    return service;
}

QString ExportService::fileNameOf(const QString& title)
{
    QString out;
    for (QChar c : title) {
        if (isAsciiWordChar(c) || c.isSpace())
            out.append(c);
    }
    return safeFileNamePart(out.trimmed());
}

QString ExportService::sheetNameOf(const QString& title)
{
    QString out = title;
    for (QChar& c : out) {
        if (!isAsciiWordChar(c))
            c = QLatin1Char('_');
    }
    return out.left(31);
}

QByteArray ExportService::buildPdf(const ReportExport& report) const
{
    PdfFlow flow(kPage);
    flow.text({report.title, kTitle});
    flow.gap(2);
    flow.text({report.subtitle, kSubtitle});
    const QString stamp = QLocale(QLocale::English, QLocale::UnitedStates)
                              .toString(AppServices::clock().now(), QStringLiteral("yyyy-MM-dd HH:mm"));
    flow.text({QStringLiteral("Page 1/1  ·  %1 records  ·  %2").arg(report.rows.size()).arg(stamp), kSubtitle});
    flow.gap(8);
    PdfTable table;
    for (const ReportColumn& column : report.columns) {
        table.weights.append(column.columnFlex);
        table.alignments.append(column.columnNumeric ? Qt::AlignRight : Qt::AlignLeft);
        table.headers.append(column.columnLabel);
    }
    table.rows = report.rows;
    table.headerStyle = kHeader;
    table.cellStyle = kCell;
    table.headerBackground = kHeaderFill;
    table.padY = 3;
    flow.table(table);
    return flow.toPdf(report.title);
}

int ExportService::pageCount(const ReportExport&) const
{
    return 1;
}

QCoro::Task<> ExportService::exportPdf(ReportExport report)
{
    const QByteArray pdf = buildPdf(report);
    const QString fileName = fileNameOf(report.title) + QStringLiteral(".pdf");
    co_await AppServices::shareService().shareBytes(pdf, fileName, QStringLiteral("application/pdf"), report.title,
                                                    report.subtitle);
}

QCoro::Task<> ExportService::exportExcel(ReportExport)
{
    throw std::runtime_error("Workbook export is not available yet.");
    co_return;
}

QCoro::Task<> ExportService::printReport(ReportExport, QWidget*)
{
    throw std::runtime_error("Printing reports is not available yet.");
    co_return;
}

} // namespace twl::reports
