#include "screens/reports/services/export_service.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/documents_folder.h"
#include "core/platform/file_opener.h"
#include "core/platform/share_service.h"
#include "core/database/local_db.h"
#include "core/services/export_progress.h"
#include "core/documents/flow.h"
#include "core/documents/workbook.h"
#include "core/utils/background_task.h"

#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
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
// Rows handed on at a time by a report held in memory.
constexpr qsizetype kRowWindow = 1000;
// The page cache of the connection that counts a streamed report's rows.
constexpr int kCountCacheKib = 8192;

bool isAsciiWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

// The rows of a streamed report for a PDF table, read a window at a time
// from the connection attached for the writing; asking for an earlier row
// than the window holds reads again from the first (the table asks in
// order, once to measure and once to draw). The first pass learns how many
// there are; lines written or voided before the second pass fail the
// document (ReportChanged) as it meets the difference, rather than leave it
// short or long, numbered for rows it does not hold. Each window read
// first stops the document once its export was cancelled.
class RowCursor {
public:
    explicit RowCursor(ReportExport report) : report_(std::move(report)) {}

    void attach(SqlDb* db, ExportProgress* progress = nullptr)
    {
        db_ = db;
        progress_ = progress;
        next_ = nullptr;
        window_.clear();
        first_ = 0;
    }

    // The rows the first pass met; -1 until it met the last.
    qint64 count() const { return count_; }

    std::optional<QStringList> rowAt(int row)
    {
        if (!db_)
            throw std::logic_error("the rows' connection is not attached");
        if (!next_ || row < first_) {
            next_ = report_.openRows(*db_);
            first_ = 0;
            window_ = nextWindow();
        }
        while (row >= first_ + window_.size()) {
            if (window_.isEmpty()) {
                if (count_ < 0)
                    count_ = first_; // the first pass has met them all
                else if (row < count_)
                    throw changed(); // fewer rows than measured
                return std::nullopt;
            }
            first_ += int(window_.size());
            window_ = nextWindow();
        }
        const qsizetype at = row - first_;
        if (count_ >= 0
            && (row >= count_ || (row == count_ - 1 && (at + 1 < window_.size() || !nextWindow().isEmpty()))))
            throw changed(); // more rows than measured
        return window_[at];
    }

private:
    static std::runtime_error changed()
    {
        return std::runtime_error("The report changed while its document was made; export it again.");
    }

    QList<QStringList> nextWindow()
    {
        if (progress_)
            progress_->checkpoint();
        return next_();
    }

    ReportExport report_;
    qint64 count_ = -1;
    SqlDb* db_ = nullptr;
    ExportProgress* progress_ = nullptr;
    ReportExport::NextWindow next_;
    QList<QStringList> window_;
    int first_ = 0;
};

// The subtitle of a streamed report's document, once its rows were met.
QString subtitleOf(const ReportExport& report, const RowCursor& cursor)
{
    return report.subtitleFor ? report.subtitleFor(cursor.count()) : report.subtitle;
}

// The report laid out: a page header with the title, the subtitle and the
// page line, then the table, its header row again on every page. With a
// cursor the table has the rows it reads in place of the report's, and the
// header words the number it met.
std::shared_ptr<PdfFlow> layOut(const ReportExport& report, const std::shared_ptr<RowCursor>& cursor = {})
{
    auto flow = std::make_shared<PdfFlow>(kPage);
    flow->setFallbackFamily(QStringLiteral("Helvetica"));
    const QString stamp = QLocale(QLocale::English, QLocale::UnitedStates)
                              .toString(AppServices::clock().now(), QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString title = report.title;
    // A streamed report's header is asked for once its rows were measured.
    const auto subtitle = [report, cursor] { return cursor ? subtitleOf(report, *cursor) : report.subtitle; };
    const auto records = [cursor, held = report.rows.size()] { return cursor ? cursor->count() : qint64(held); };
    flow->pageHeader({[title, subtitle, records, stamp](int page, int pages) {
                          return QList<PdfRun>{{title, kTitle},
                                               {subtitle(), kSubtitle},
                                               {QStringLiteral("Page %1/%2  \u00B7  %3 records  \u00B7  %4")
                                                    .arg(page)
                                                    .arg(pages)
                                                    .arg(records())
                                                    .arg(stamp),
                                                kSubtitle}};
                      },
                      {2, 0},
                      8});
    PdfTable table;
    for (const ReportColumn& column : report.columns) {
        table.weights.append(std::max(column.columnFlex, 0.0));
        table.alignments.append(column.columnNumeric ? Qt::AlignRight : Qt::AlignLeft);
        // Figures are as wide as their widest value: they never break.
        table.fitColumns.append(column.columnNumeric);
        table.headers.append(column.columnLabel);
        table.columnStyles.append(column.columnHighlight ? kHighlightCell : column.columnBold ? kBoldCell : kCell);
    }
    if (cursor) {
        table.rowAt = [cursor](int row) { return cursor->rowAt(row); };
    } else {
        table.rows = report.rows;
    }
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

// Counts a streamed report's rows for its progress beside the writing, on
// a read connection of its own: a year of lines takes seconds to count, and
// the rows need not wait for it. The count is stopped when it is no longer
// wanted (the rows all written, the export cancelled or failed). A
// connection whose file cannot be opened again (one in memory) counts
// first, on its own read.
class CountBeside {
public:
    CountBeside(const ReportExport& report, SqlDb& db, ExportProgress* progress)
    {
        if (!progress)
            return;
        const QString path = db.path();
        if (path.isEmpty() || path == QLatin1String(":memory:") || !QFileInfo::exists(path)) {
            progress->setTotal(report.countRows(db));
            return;
        }
        counting_ = startInBackground([count = report.countRows, path, progress, stop = stop_, state = state_] {
            // A count the writing no longer waits for does not start.
            int queued = kQueued;
            if (!state->compare_exchange_strong(queued, kRunning))
                return;
            SqlDb own;
            try {
                own.open(path, SqlDb::Mode::ReadOnly);
                // A count steps through the lines once: a small page cache
                // does it as quickly as a reader's large one, without the
                // export's memory doubling.
                own.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kCountCacheKib));
                const StopWhen stopping(own, *stop);
                const qint64 total = count(own);
                if (!stop->load(std::memory_order_relaxed))
                    progress->setTotal(total);
            } catch (...) {
                // Stopped, or the count failed: the progress goes on without
                // a total, as it does before one is known.
            }
        });
    }
    ~CountBeside() { stop(); }
    CountBeside(const CountBeside&) = delete;
    CountBeside& operator=(const CountBeside&) = delete;

    // Stops the count and waits for it if it has started. One still queued
    // behind busy workers (the writing itself holds one of them, on a
    // machine of one core the only one) is dropped, never waited for.
    void stop()
    {
        stop_->store(true, std::memory_order_relaxed);
        int queued = kQueued;
        if (state_->compare_exchange_strong(queued, kDropped) || queued == kDropped)
            return;
        counting_.waitForFinished();
    }

private:
    static constexpr int kQueued = 0, kRunning = 1, kDropped = 2;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> state_ = std::make_shared<std::atomic<int>>(kQueued);
    QFuture<void> counting_ = QtFuture::makeReadyFuture();
};

// Hands the report's rows to `sink` a window at a time, counting them on
// `progress` and stopping with ExportCancelled once it is cancelled. A
// streamed report reads them from `db`; its total is counted beside the
// writing and, once every row is handed on, is the number handed on.
void eachWindow(const ReportExport& report, SqlDb* db, ExportProgress* progress, const ReportExport::RowSink& sink)
{
    const auto handOn = [progress, &sink](const QList<QStringList>& rows) {
        if (progress)
            progress->checkpoint();
        sink(rows);
        if (progress)
            progress->advance(rows.size());
    };
    if (report.isStreamed()) {
        if (!db)
            throw std::logic_error("a streamed report needs a connection");
        CountBeside counting(report, *db, progress);
        const ReportExport::NextWindow next = report.openRows(*db);
        qint64 handed = 0;
        for (QList<QStringList> rows = next(); !rows.isEmpty(); rows = next()) {
            handOn(rows);
            handed += rows.size();
        }
        counting.stop();
        if (progress)
            progress->setTotal(handed);
    } else {
        const QList<QStringList> rows = report.allRows();
        if (progress)
            progress->setTotal(rows.size());
        for (qsizetype at = 0; at < rows.size(); at += kRowWindow)
            handOn(rows.mid(at, kRowWindow));
    }
    if (progress)
        progress->checkpoint();
}

// The same, the rows made on a worker thread (read on its connection for a
// streamed report).
QCoro::Task<ReportExport> rowsInBackground(ReportExport report, std::shared_ptr<ExportProgress> progress)
{
    if (report.isStreamed()) {
        auto read = LocalDb::instance().readInBackground(
            [report, progress](SqlDb& db) { return ExportService::withRowsFrom(db, report, progress.get()); });
        co_return co_await std::move(read);
    }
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

// The document written to `path` page by page, its pages counted on
// `progress`; the file takes the place of an older one only once it is
// complete, and a cancelled or failed document leaves none.
void writePdfFile(const PdfFlow& flow, const QString& title, const QString& path, ExportProgress* progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()).toStdString());
    flow.writePdf(file, title, [progress](int page, int pages) {
        if (!progress)
            return;
        progress->checkpoint();
        if (page == 1)
            progress->restart(pages, ExportProgress::Unit::Pages);
        else
            progress->advance();
    });
    if (progress) {
        progress->advance();
        progress->checkpoint();
    }
    if (!file.commit())
        throw std::runtime_error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()).toStdString());
}

// The same for a streamed report on `db`, its rows read through `cursor`
// (which fails the document when they are no longer the rows measured).
void writeStreamedPdf(const PdfFlow& flow, RowCursor& cursor, const ReportExport& report, SqlDb& db,
                      const QString& path, ExportProgress* progress)
{
    cursor.attach(&db, progress);
    try {
        writePdfFile(flow, report.title, path, progress);
    } catch (...) {
        cursor.attach(nullptr);
        throw;
    }
    cursor.attach(nullptr);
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

ReportExport ExportService::withRowsFrom(SqlDb& db, const ReportExport& report, ExportProgress* progress)
{
    ReportExport made = report;
    made.countRows = nullptr;
    made.openRows = nullptr;
    made.subtitleFor = nullptr;
    made.makeRows = nullptr;
    made.rows.clear();
    eachWindow(report, &db, progress, [&made](const QList<QStringList>& rows) { made.rows += rows; });
    if (report.subtitleFor)
        made.subtitle = report.subtitleFor(made.rows.size());
    return made;
}

bool ExportService::writeWorkbook(const QString& path, const ReportExport& report, SqlDb* db,
                                  ExportProgress* progress) const
{
    WorkbookWriter book(path);
    const int header = book.addStyle(kWorkbookHeader);
    const int highlight = book.addStyle(kWorkbookHighlight);
    QList<WorkbookColumn> columns;
    for (const ReportColumn& column : report.columns)
        columns.append({column.columnLabel, std::max(column.columnFlex, 0.0) * kWorkbookWidthPerFlex,
                        column.columnHighlight ? highlight : -1});
    book.beginSheet(sheetNameOf(report.title), columns, header);
    eachWindow(report, db, progress, [&book](const QList<QStringList>& rows) {
        for (const QStringList& row : rows)
            book.appendRow(row);
    });
    return book.save();
}

QCoro::Task<> ExportService::exportPdf(ReportExport report, std::shared_ptr<ExportProgress> progress)
{
    const QString fileName = fileNameOf(report.title) + QStringLiteral(".pdf");
    if (!isPlainFileName(fileName))
        throw std::runtime_error(QStringLiteral("Not a plain file name: %1").arg(fileName).toStdString());
    const QString path = AppServices::documentsFolder().filePath(fileName);
    QString subtitle = report.subtitle;
    if (report.isStreamed()) {
        // Measured and drawn on a worker's connection a window of rows at a
        // time; the measuring counts them for the header.
        auto cursor = std::make_shared<RowCursor>(report);
        const std::shared_ptr<PdfFlow> flow = layOut(report, cursor);
        auto write = LocalDb::instance().readInBackground([flow, cursor, report, path, progress](SqlDb& db) {
            writeStreamedPdf(*flow, *cursor, report, db, path, progress.get());
        });
        co_await std::move(write);
        subtitle = subtitleOf(report, *cursor);
    } else {
        auto made = rowsInBackground(std::move(report), progress);
        report = co_await std::move(made);
        const std::shared_ptr<PdfFlow> flow = layOut(report);
        const QString title = report.title;
        auto write =
            runInBackground([flow, title, path, progress] { writePdfFile(*flow, title, path, progress.get()); });
        co_await std::move(write);
    }
    auto share = AppServices::shareService().shareFile(path, QStringLiteral("application/pdf"), report.title, subtitle);
    co_await std::move(share);
}

void ExportService::writePdf(const QString& path, const ReportExport& report, SqlDb* db, ExportProgress* progress) const
{
    if (!report.isStreamed()) {
        writePdfFile(*layOut(withRows(report)), report.title, path, progress);
        return;
    }
    if (!db)
        throw std::logic_error("a streamed report needs a connection");
    auto cursor = std::make_shared<RowCursor>(report);
    writeStreamedPdf(*layOut(report, cursor), *cursor, report, *db, path, progress);
}

QCoro::Task<> ExportService::exportExcel(ReportExport report, std::shared_ptr<ExportProgress> progress)
{
    const QString path = AppServices::documentsFolder().filePath(fileNameOf(report.title) + QStringLiteral(".xlsx"));
    // Written on a worker thread, as the PDF is; a streamed report reads its
    // rows there, a window at a time, on that worker's connection.
    bool written = false;
    if (report.isStreamed()) {
        auto write = LocalDb::instance().readInBackground([path, report, progress](SqlDb& db) {
            return ExportService::instance().writeWorkbook(path, report, &db, progress.get());
        });
        written = co_await std::move(write);
    } else {
        auto write = runInBackground([path, report, progress] {
            return ExportService::instance().writeWorkbook(path, report, nullptr, progress.get());
        });
        written = co_await std::move(write);
    }
    if (!written)
        co_return;
    // A workbook that no application opens is still saved: a success.
    if (!co_await AppServices::fileOpener().open(path))
        throw SavedNotShownError(path, QStringLiteral("Saved to %1, but no application could open it.").arg(path));
}

QCoro::Task<PrintLayout> ExportService::layOutPrint(ReportExport report, std::shared_ptr<ExportProgress> progress)
{
    auto made = rowsInBackground(std::move(report), progress);
    PrintLayout layout;
    layout.report = co_await std::move(made);
    const std::shared_ptr<PdfFlow> whole = layOut(layout.report);
    auto paginate = runInBackground([whole] { return whole->pages(); });
    layout.pages = co_await std::move(paginate);
    layout.pageCount = std::clamp(int(layout.pages.size()), 1, kMaxPrintPages);
    co_return layout;
}

QCoro::Task<PrintJob> ExportService::printJob(PrintLayout layout, PageRange range)
{
    // The rows of the chosen laid-out pages, under a title that names them.
    const ReportExport& report = layout.report;
    const QList<PdfPageRows>& pages = layout.pages;
    const int first = range.from - 1 < pages.size() ? pages[range.from - 1].first : int(report.rows.size());
    const int end =
        range.to - 1 < pages.size() ? pages[range.to - 1].first + pages[range.to - 1].count : int(report.rows.size());
    ReportExport part = report;
    part.rows = report.rows.mid(first, std::max(end - first, 0));
    part.title = QStringLiteral("%1 (pages %2\u2013%3)").arg(report.title).arg(range.from).arg(range.to);
    const std::shared_ptr<PdfFlow> flow = layOut(part);

    PrintJob job;
    job.name = report.title;
    auto build = pdfInBackground(flow, part.title);
    job.pdf = co_await std::move(build);
    job.pageLayout = flow->pageLayout();
    job.render = [flow](QPagedPaintDevice& device) { flow->render(device); };
    co_return job;
}

} // namespace twl::reports
