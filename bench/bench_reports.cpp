// Report figures for twl-bench: each report's read of the large business
// against the same statement stepped raw, a search keystroke against a plain
// loop over the rows' texts, and the workbook exports against libxlsxwriter
// writing the same cells directly.

#include "bench_reports.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"
#include "core/services/export_all_service.h"
#include "screens/reports/report_logic.h"
#include "screens/reports/screens/customers_report_logic.h"
#include "screens/reports/screens/inventory_report_logic.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/reports/services/export_service.h"

#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>

#include <stdexcept>

namespace twl::bench {

namespace {

using namespace twl::reports;

// Every statement a call runs, with its values written in.
QList<QByteArray> tracedStatements(sqlite3* db, const std::function<void()>& call)
{
    static QList<QByteArray> seen;
    seen.clear();
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void*, void* statement, void*) -> int {
            if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
                seen << QByteArray(sql);
                sqlite3_free(sql);
            }
            return 0;
        },
        nullptr);
    call();
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return seen;
}

// The statement a read runs, with its values written in, caught by tracing
// one run of it.
QByteArray tracedStatement(sqlite3* db, const std::function<void()>& read)
{
    const QList<QByteArray> statements = tracedStatements(db, read);
    return statements.isEmpty() ? QByteArray() : statements.last();
}

// Steps through every row of `sql`, touching each column.
double stepRaw(sqlite3* db, const QByteArray& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    double sink = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c)
            sink += sqlite3_column_bytes(statement, c);
    sqlite3_finalize(statement);
    return sink;
}

[[noreturn]] void xlsxFailed(lxw_error error)
{
    throw std::runtime_error(lxw_strerror(error));
}

void written(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        xlsxFailed(error);
}

lxw_format* headerFormat(lxw_workbook* book, lxw_color_t fill, lxw_color_t font)
{
    lxw_format* format = workbook_add_format(book);
    format_set_bold(format);
    format_set_pattern(format, LXW_PATTERN_SOLID);
    format_set_bg_color(format, fill);
    format_set_font_color(format, font);
    return format;
}

// The report's texts written straight with libxlsxwriter: the same sheet,
// header row, widths, formats and cells as the report workbook.
void rawReportWorkbook(const QString& path, const ReportExport& report)
{
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    lxw_format* header = headerFormat(book, 0xF3F4F6, 0x374151);
    lxw_format* red = workbook_add_format(book);
    format_set_font_color(red, 0xDC2626);
    lxw_worksheet* sheet = workbook_add_worksheet(book, ExportService::sheetNameOf(report.title).toUtf8().constData());
    const qsizetype columns = report.columns.size();
    for (qsizetype c = 0; c < columns; ++c) {
        const ReportColumn& column = report.columns[c];
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), column.columnFlex * 18, nullptr);
        written(worksheet_write_string(sheet, 0, lxw_col_t(c), column.columnLabel.toUtf8().constData(), header));
    }
    lxw_row_t r = 1;
    for (const QStringList& row : report.rows) {
        for (qsizetype c = 0; c < std::min(columns, row.size()); ++c) {
            if (!row[c].isEmpty())
                written(worksheet_write_string(sheet, r, lxw_col_t(c), row[c].toUtf8().constData(),
                                               report.columns[c].columnHighlight ? red : nullptr));
        }
        ++r;
    }
    written(workbook_close(book));
}

// The statements of the whole-business export stepped raw, each value's
// text written straight to a sheet of its own.
void rawBusinessWorkbook(sqlite3* db, const QList<QByteArray>& statements, const QString& path)
{
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    lxw_format* header = headerFormat(book, 0x1C2128, 0xD4A843);
    int sheetNumber = 0;
    for (const QByteArray& sql : statements) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        const int columns = sqlite3_column_count(statement);
        lxw_worksheet* sheet = nullptr;
        lxw_row_t r = 1;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            if (!sheet) {
                sheet =
                    workbook_add_worksheet(book, QByteArray("Sheet" + QByteArray::number(++sheetNumber)).constData());
                for (int c = 0; c < columns; ++c) {
                    worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), 18, nullptr);
                    written(worksheet_write_string(sheet, 0, lxw_col_t(c), sqlite3_column_name(statement, c), header));
                }
            }
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_NULL)
                    continue;
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                if (text && *text)
                    written(worksheet_write_string(sheet, r, lxw_col_t(c), text, nullptr));
            }
            ++r;
        }
        sqlite3_finalize(statement);
    }
    written(workbook_close(book));
}

void benchRead(const char* name, sqlite3* db, int runs, const TimeFn& time, const ReportFn& report,
               const std::function<Rows()>& read)
{
    Rows rows;
    const double ours = time(runs, [&] { rows = read(); });
    const QByteArray sql = tracedStatement(db, [&] { read(); });
    const double baseline = time(runs, [&] { stepRaw(db, sql); });
    report(name, ours, baseline);
}

} // namespace

void benchReports(sqlite3* db, const QString& business, QDate today, int runs, const TimeFn& time,
                  const ReportFn& report)
{
    SqlDb& handle = LocalDb::instance().db();
    const ReportKey allTime{business, DateRange::allTime()};
    const ReportKey lastMonth{business, DateRange::between(today.addDays(-29), today)};
    benchRead("report_sales", db, runs, time, report, [&] { return sales::query(handle, allTime); });
    benchRead("report_sales_30d", db, runs, time, report, [&] { return sales::query(handle, lastMonth); });
    benchRead("report_customers", db, runs, time, report,
              [&] { return queryParties(handle, allTime, customers::kind()); });
    benchRead("report_inventory", db, runs, time, report, [&] { return inventory::query(handle, allTime); });

    // A keystroke over a year of lines: the search against a loop over the
    // same texts already lower-cased. The index a read's first keystroke
    // makes (report_search_index) against lowering every text once.
    const Rows lines = sales::query(handle, allTime);
    QStringList haystacks;
    const auto lowerAll = [&] {
        haystacks.clear();
        haystacks.reserve(lines.size() * sales::kSearchFields.size());
        for (const Row& line : lines)
            for (const QString& field : sales::kSearchFields)
                haystacks << line.text(field).toLower();
    };
    RowSearch index;
    const double indexOurs = time(runs, [&] { index = RowSearch(lines, sales::kSearchFields); });
    const double indexBaseline = time(runs, lowerAll);
    const QString needle = QStringLiteral("ric");
    qsizetype found = 0;
    const double ours = time(runs, [&] { found = index.find(lines, needle).size(); });
    const double baseline = time(runs, [&] {
        qsizetype hits = 0;
        for (const QString& text : haystacks)
            hits += text.contains(needle) ? 1 : 0;
        found += hits;
    });
    report("report_search", ours, baseline);
    report("report_search_index", indexOurs, indexBaseline);

    // The workbooks take seconds each at full size: a few runs are enough.
    const int heavyRuns = std::min(runs, 3);
    const QString folder = AppServices::documentsFolder().path();
    // The texts an all-time sales export makes on its worker thread.
    const ReportExport lazy = sales::exportOf(lines, DateRange::allTime());
    ReportExport sheet = lazy;
    const double cellsMs = time(heavyRuns, [&] { sheet.rows = lazy.allRows(); });
    sheet.makeRows = nullptr;
    std::printf("# report_export_cells: %.1f ms for %lld lines (made on a worker thread)\n", cellsMs,
                static_cast<long long>(lines.size()));
    const QString oursPath = folder + QStringLiteral("/bench_report.xlsx");
    const QString rawPath = folder + QStringLiteral("/bench_report_raw.xlsx");
    const double xlsxOurs = time(heavyRuns, [&] { ExportService::instance().writeWorkbook(oursPath, sheet); });
    const double xlsxRaw = time(heavyRuns, [&] { rawReportWorkbook(rawPath, sheet); });
    report("report_xlsx", xlsxOurs, xlsxRaw);

    QElapsedTimer pdfTimer;
    pdfTimer.start();
    const QByteArray pdf = ExportService::instance().buildPdf(sheet);
    std::printf("# report_pdf: %.1f ms for %lld lines, %lld bytes (made on a worker thread)\n",
                pdfTimer.nsecsElapsed() / 1e6, static_cast<long long>(lines.size()),
                static_cast<long long>(pdf.size()));

    const QString allPath = folder + QStringLiteral("/bench_all.xlsx");
    const QString allRawPath = folder + QStringLiteral("/bench_all_raw.xlsx");
    const QList<QByteArray> statements =
        tracedStatements(db, [&] { ExportAllService::writeWorkbook(handle, business, allPath); });
    const double allOurs = time(heavyRuns, [&] { ExportAllService::writeWorkbook(handle, business, allPath); });
    const double allRaw = time(heavyRuns, [&] { rawBusinessWorkbook(db, statements, allRawPath); });
    report("export_all", allOurs, allRaw);
    for (const QString& path : {oursPath, rawPath, allPath, allRawPath})
        QFile::remove(path);
    std::fflush(stdout);
}

} // namespace twl::bench
