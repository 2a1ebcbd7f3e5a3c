#include "screens/reports/services/export_service.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/documents_folder.h"
#include "core/platform/file_opener.h"
#include "core/platform/print_service.h"
#include "core/platform/share_service.h"
#include "core/services/pdf_flow.h"
#include "core/services/workbook_writer.h"
#include "core/utils/background_task.h"
#include "screens/reports/widgets/export_bar.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace twl::reports {

namespace {

const QColor kGrey{0x75, 0x75, 0x75};
const QColor kHeaderGrey{0x61, 0x61, 0x61};
const QColor kHeaderFill{0xEE, 0xEE, 0xEE};
const QColor kStripe{0xFA, 0xFA, 0xFA};
const QColor kGrid{0xE0, 0xE0, 0xE0};
const QColor kRed{0xD3, 0x2F, 0x2F};

const PdfTextStyle kCell{false, 8, Qt::black, 0};
const PdfTextStyle kBoldCell{true, 8, Qt::black, 0};
const PdfTextStyle kHighlightCell{true, 8, kRed, 0};
const PdfTextStyle kHeader{true, 8, kHeaderGrey, 0};
const PdfTextStyle kTitle{true, 13, Qt::black, 0};
const PdfTextStyle kSubtitle{false, 9, kGrey, 0};

// A4 landscape, 20 pt margins.
const PdfPageFormat kPage{841.89, 595.28, 20};

const CellStyle kWorkbookHeader{true, QStringLiteral("#F3F4F6"), QStringLiteral("#374151")};
const CellStyle kWorkbookHighlight{false, {}, QStringLiteral("#DC2626")};
constexpr double kWorkbookWidthPerFlex = 18;

constexpr int kMaxPrintPages = 9999;

bool isAsciiWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

// The report laid out: a page header with the title, the subtitle and the
// page line, then the table, its header row again on every page.
std::shared_ptr<PdfFlow> layOut(const ReportExport& report)
{
    auto flow = std::make_shared<PdfFlow>(kPage);
    flow->setFallbackFamily(QStringLiteral("Helvetica"));
    const QString stamp = QLocale(QLocale::English, QLocale::UnitedStates)
                              .toString(AppServices::clock().now(), QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString title = report.title;
    const QString subtitle = report.subtitle;
    const qsizetype records = report.rows.size();
    flow->pageHeader({[title, subtitle, records, stamp](int page, int pages) {
                          return QList<PdfRun>{{title, kTitle},
                                               {subtitle, kSubtitle},
                                               {QStringLiteral("Page %1/%2  \u00B7  %3 records  \u00B7  %4")
                                                    .arg(page)
                                                    .arg(pages)
                                                    .arg(records)
                                                    .arg(stamp),
                                                kSubtitle}};
                      },
                      {2, 0},
                      8});
    PdfTable table;
    for (const ReportColumn& column : report.columns) {
        table.weights.append(std::max(column.columnFlex, 0.0));
        table.alignments.append(column.columnNumeric ? Qt::AlignRight : Qt::AlignLeft);
        table.headers.append(column.columnLabel);
        table.columnStyles.append(column.columnHighlight ? kHighlightCell : column.columnBold ? kBoldCell : kCell);
    }
    table.rows = report.rows;
    table.headerStyle = kHeader;
    table.cellStyle = kCell;
    table.headerBackground = kHeaderFill;
    table.padX = 4;
    table.padY = 3;
    table.gridColor = kGrid;
    table.gridWidth = 0.5;
    table.stripe = kStripe;
    table.repeatHeader = true;
    flow->table(table);
    // The layout and the writing may then run on a worker thread.
    flow->resolveFonts();
    return flow;
}

// The report with its rows made (see ReportExport::makeRows).
ReportExport withRows(const ReportExport& report)
{
    if (!report.makeRows)
        return report;
    ReportExport made = report;
    made.rows = report.makeRows();
    made.makeRows = nullptr;
    return made;
}

// The same, the rows made on a worker thread.
QCoro::Task<ReportExport> rowsInBackground(ReportExport report)
{
    if (!report.makeRows)
        co_return report;
    auto make = runInBackground([report] { return withRows(report); });
    co_return co_await std::move(make);
}

// The document's bytes, laid out and written on a worker thread: a year of
// lines takes seconds, and the window stays in use meanwhile.
QCoro::Task<QByteArray> pdfInBackground(std::shared_ptr<PdfFlow> flow, QString title)
{
    auto build = runInBackground([flow, title] { return flow->toPdf(title); });
    co_return co_await std::move(build);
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
    return layOut(withRows(report))->toPdf(report.title);
}

int ExportService::pageCount(const ReportExport& report) const
{
    return std::clamp(int(layOut(withRows(report))->pages().size()), 1, kMaxPrintPages);
}

bool ExportService::writeWorkbook(const QString& path, const ReportExport& report) const
{
    WorkbookWriter book(path);
    const int header = book.addStyle(kWorkbookHeader);
    const int highlight = book.addStyle(kWorkbookHighlight);
    QList<WorkbookColumn> columns;
    for (const ReportColumn& column : report.columns)
        columns.append({column.columnLabel, std::max(column.columnFlex, 0.0) * kWorkbookWidthPerFlex,
                        column.columnHighlight ? highlight : -1});
    book.beginSheet(sheetNameOf(report.title), columns, header);
    for (const QStringList& row : report.allRows())
        book.appendRow(row);
    return book.save();
}

QCoro::Task<> ExportService::exportPdf(ReportExport report)
{
    auto made = rowsInBackground(std::move(report));
    report = co_await std::move(made);
    auto build = pdfInBackground(layOut(report), report.title);
    const QByteArray pdf = co_await std::move(build);
    const QString fileName = fileNameOf(report.title) + QStringLiteral(".pdf");
    co_await AppServices::shareService().shareBytes(pdf, fileName, QStringLiteral("application/pdf"), report.title,
                                                    report.subtitle);
}

QCoro::Task<> ExportService::exportExcel(ReportExport report)
{
    const QString path = AppServices::documentsFolder().filePath(fileNameOf(report.title) + QStringLiteral(".xlsx"));
    // Written on a worker thread, as the PDF is.
    auto write = runInBackground([this, path, report] { return writeWorkbook(path, report); });
    if (!co_await std::move(write))
        co_return;
    if (!co_await AppServices::fileOpener().open(path))
        throw std::runtime_error(
            QStringLiteral("Saved to %1, but no application could open it.").arg(path).toStdString());
}

QCoro::Task<> ExportService::printReport(ReportExport report, QWidget* screen)
{
    QPointer<QWidget> guard(screen);
    auto made = rowsInBackground(std::move(report));
    report = co_await std::move(made);
    const std::shared_ptr<PdfFlow> whole = layOut(report);
    auto paginate = runInBackground([whole] { return whole->pages(); });
    const QList<PdfPageRows> pages = co_await std::move(paginate);
    const int n = std::clamp(int(pages.size()), 1, kMaxPrintPages);
    if (!guard || !guard->isVisible())
        co_return;
    const std::optional<PageRange> range = co_await askPrintRange(guard, n);
    if (!range || !guard || !guard->isVisible())
        co_return;

    // The rows of the chosen laid-out pages, under a title that names them.
    const int first = range->from - 1 < pages.size() ? pages[range->from - 1].first : int(report.rows.size());
    const int end = range->to - 1 < pages.size() ? pages[range->to - 1].first + pages[range->to - 1].count
                                                 : int(report.rows.size());
    ReportExport part = report;
    part.rows = report.rows.mid(first, std::max(end - first, 0));
    part.title = QStringLiteral("%1 (pages %2\u2013%3)").arg(report.title).arg(range->from).arg(range->to);
    const std::shared_ptr<PdfFlow> flow = layOut(part);

    PrintJob job;
    job.name = report.title;
    auto build = pdfInBackground(flow, part.title);
    job.pdf = co_await std::move(build);
    if (!guard || !guard->isVisible())
        co_return;
    job.pageLayout = flow->pageLayout();
    job.render = [flow](QPagedPaintDevice& device) { flow->render(device); };
    co_await AppServices::printService().print(std::move(job));
}

} // namespace twl::reports
