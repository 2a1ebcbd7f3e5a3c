#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/platform/print_service.h"
#include "core/documents/flow.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace twl {
class ExportProgress;
class SqlDb;
} // namespace twl

namespace twl::reports {

// One column of a report's export table.
struct ReportColumn {
    QString columnLabel;          // header text
    double columnFlex = 1;        // relative width (PDF) and width / 18 (workbook)
    bool columnBold = false;      // data cells bold in the PDF
    bool columnNumeric = false;   // header and data cells right-aligned in the PDF
    bool columnHighlight = false; // data cells red (PDF bold red, workbook red font)
};

// What a report hands to the exports: its title, its subtitle (the kind, the
// range and the count, as the report words it), its columns and its listed
// rows already turned into texts, one text per column in column order. The
// exports take every text as it is: nothing is formatted, and nothing is read
// as markup or as a formula.
struct ReportExport {
    QString title;
    QString subtitle;
    QList<ReportColumn> columns;
    QList<QStringList> rows;
    // When set, makes the rows in place of `rows`: a report's texts are
    // made when its export runs, on the export's worker thread, so it owns
    // what it reads (copies of the listed rows).
    std::function<QList<QStringList>()> makeRows;
    // When set, the rows are read when the export runs, on its worker's
    // read-only connection, and only a window of them is held at a time:
    // `countRows` gives how many there are (the progress's total, until the
    // rows handed on give the number), `openRows` starts reading them
    // from the first (each call of what it gives answers the next window's
    // texts, in order, and nothing after the last), and `subtitleFor` words
    // the subtitle for the count (in place of `subtitle`).
    using RowSink = std::function<void(const QList<QStringList>&)>;
    using NextWindow = std::function<QList<QStringList>()>;
    std::function<qint64(SqlDb&)> countRows;
    std::function<NextWindow(SqlDb&)> openRows;
    std::function<QString(qint64)> subtitleFor;

    bool isStreamed() const { return bool(openRows); }
    // The rows, made by makeRows when that is set (not for a streamed one).
    QList<QStringList> allRows() const { return makeRows ? makeRows() : rows; }
};

// The pages to print, from 1.
struct PageRange {
    int from = 1;
    int to = 1;
};

// A report laid out in pages for printing: how many pages it has, so that
// the one who prints can ask which of them, and the rows of each page.
struct PrintLayout {
    ReportExport report; // with its rows made
    QList<PdfPageRows> pages;
    int pageCount = 1; // at least 1
};

// The rows of a report's PDF, workbook and print exports.
//
//   co_await ExportService::instance().exportPdf(report);
//
// Each export throws std::exception with a message fit to show when it
// fails (the document, the file, the share or the print); ExportBar shows it.
// Given a progress, each counts the rows it has written there and stops at
// the next window once it is cancelled, throwing ExportCancelled and
// leaving no file behind.
class ExportService {
public:
    static ExportService& instance();

    // The PDF handed to the share service as "<file name>.pdf".
    QCoro::Task<> exportPdf(ReportExport report, std::shared_ptr<ExportProgress> progress = {});
    // The workbook written to the documents folder as "<file name>.xlsx"
    // (replacing an older one) and opened with the default application.
    QCoro::Task<> exportExcel(ReportExport report, std::shared_ptr<ExportProgress> progress = {});
    // The report laid out in pages, on a worker thread (the first step of a
    // print: the pages to print are then asked for).
    QCoro::Task<PrintLayout> layOutPrint(ReportExport report, std::shared_ptr<ExportProgress> progress = {});
    // The print job of the chosen pages (within 1..pageCount), under a title
    // that names them; hand it to AppServices::printService().
    QCoro::Task<PrintJob> printJob(PrintLayout layout, PageRange range);

    // The PDF document of the report (all its rows).
    QByteArray buildPdf(const ReportExport& report) const;
    // How many pages the PDF of the report lays out (at least 1).
    int pageCount(const ReportExport& report) const;
    // Writes the report's workbook to `path` (what exportExcel writes, on
    // the calling thread; a streamed report reads its rows from `db`); false
    // when there was nothing to write. Throws as WorkbookWriter::save does,
    // and ExportCancelled once `progress` is cancelled.
    bool writeWorkbook(const QString& path, const ReportExport& report, SqlDb* db = nullptr,
                       ExportProgress* progress = nullptr) const;
    // Writes the report's PDF to `path` (what exportPdf offers, on the
    // calling thread) a page at a time; a streamed report's rows are read
    // from `db` a window at a time, once to measure and once to draw them.
    // Throws as exportPdf does; nothing is left at `path` on a failure.
    void writePdf(const QString& path, const ReportExport& report, SqlDb* db = nullptr,
                  ExportProgress* progress = nullptr) const;
    // A streamed report with its rows read from `db` (print lays out every
    // row).
    static ReportExport withRowsFrom(SqlDb& db, const ReportExport& report, ExportProgress* progress = nullptr);

    // The title with every character but ASCII letters, digits, "_" and
    // white space removed, trimmed ("Sales/Report: May" gives
    // "SalesReport May").
    static QString fileNameOf(const QString& title);
    // The title with every character but ASCII letters, digits and "_"
    // replaced by "_", cut to 31 characters.
    static QString sheetNameOf(const QString& title);

private:
    ExportService() = default;
};

} // namespace twl::reports
