#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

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

    // The rows, made by makeRows when that is set.
    QList<QStringList> allRows() const { return makeRows ? makeRows() : rows; }
};

// The rows of a report's PDF, workbook and print exports.
//
//   co_await ExportService::instance().exportPdf(report);
//
// Each export throws std::exception with a message fit to show when it
// fails (the document, the file, the share or the print); ExportBar shows it.
class ExportService {
public:
    static ExportService& instance();

    // The PDF handed to the share service as "<file name>.pdf".
    QCoro::Task<> exportPdf(ReportExport report);
    // The workbook written to the documents folder as "<file name>.xlsx"
    // (replacing an older one) and opened with the default application.
    QCoro::Task<> exportExcel(ReportExport report);
    // Asks over `screen` for a range of pages and prints them; a cancelled
    // dialog, or a screen closed meanwhile, prints nothing.
    QCoro::Task<> printReport(ReportExport report, QWidget* screen);

    // The PDF document of the report (all its rows).
    QByteArray buildPdf(const ReportExport& report) const;
    // How many pages the PDF of the report lays out (at least 1).
    int pageCount(const ReportExport& report) const;
    // Writes the report's workbook to `path` (what exportExcel writes, on
    // the calling thread); false when there was nothing to write. Throws as
    // WorkbookWriter::save does.
    bool writeWorkbook(const QString& path, const ReportExport& report) const;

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
