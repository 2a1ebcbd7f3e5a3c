// Report figures for twl-bench: each report's read of the large business
// against the same statement stepped raw, on a warm connection and on a
// fresh one; the sales report's first rows and its figures; a search
// keystroke as the screen shows it against its page statement raw; and the
// exports against libxlsxwriter in constant-memory mode and a PDF drawn
// page by page from the same statement.

#include "bench_reports.h"
#include "bench_report_passes.h"
#include "process_memory.h"

#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"
#include "core/services/export_all_service.h"
#include "core/services/export_progress.h"
#include "core/documents/flow.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/auth_provider.h"
#include "screens/reports/report_logic.h"
#include "screens/reports/report_windows.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/reports/screens/sales_report_screen.h"
#include "screens/reports/services/export_service.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <sqlite3.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <stdexcept>

namespace twl::bench {

namespace {

using namespace twl::reports;

// Every statement a call runs, with its values written in. The statements
// run inside another (a trigger's, or those a virtual table such as the
// search index's makes itself) are left out: stepping the outer one runs them.
QList<QByteArray> tracedStatements(sqlite3* db, const std::function<void()>& call)
{
    static QList<QByteArray> seen;
    seen.clear();
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void*, void* statement, void* text) -> int {
            if (qstrncmp(static_cast<const char*>(text), "--", 2) == 0)
                return 0;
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

// The first statement a read runs, with its values written in; the read is
// interrupted as that statement starts, so none of its rows are made.
QByteArray firstStatement(sqlite3* db, const std::function<void()>& read)
{
    static QByteArray first;
    first.clear();
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void* on, void* statement, void*) -> int {
            if (first.isEmpty()) {
                if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
                    first = QByteArray(sql);
                    sqlite3_free(sql);
                }
                sqlite3_interrupt(static_cast<sqlite3*>(on));
            }
            return 0;
        },
        db);
    try {
        read();
    } catch (const std::exception&) {
        // the interruption
    }
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return first;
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

// How the raw workbook writes a value of the sales report's statement.
enum class RawCell { Text, Fixed2, Money, Date };

// The sales report's export columns, in order: the statement's result
// column each is read from and how its text is made.
struct RawColumn {
    const char* name;
    RawCell kind;
};
constexpr RawColumn kRawSalesColumns[] = {
    {"product_name", RawCell::Text},  {"batch_number", RawCell::Text}, {"unit_name", RawCell::Text},
    {"qty", RawCell::Fixed2},         {"unit_price", RawCell::Money},  {"unit_cost", RawCell::Money},
    {"bought_value", RawCell::Money}, {"sold_value", RawCell::Money},  {"profit", RawCell::Money},
    {"amount_paid", RawCell::Money},  {"balance_due", RawCell::Money}, {"customer_name", RawCell::Text},
    {"sale_date", RawCell::Date},
};

// `value` with two decimals, its shortest decimal digits rounded half away
// from zero at the cents, into `out`; "Le " and thousands separators for
// money ("Le 1,234.50", "12.00"). Returns the end of the text.
char* rawAmount(double value, bool money, char* out)
{
    char digits[400];
    const char* end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed).ptr;
    const char* p = digits;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char* dot = std::find(p, end, '.');
    // The whole digits and two decimals, one more digit in front for a carry.
    char number[400];
    char* n = number;
    *n++ = '0';
    n = std::copy(p, dot, n);
    const char* fraction = dot < end ? dot + 1 : end;
    for (int i = 0; i < 2; ++i)
        *n++ = fraction + i < end ? fraction[i] : '0';
    if (fraction + 2 < end && fraction[2] >= '5') {
        char* d = n - 1;
        while (*d == '9')
            *d-- = '0';
        ++*d;
    }
    const char* cents = n - 2;
    // The whole digits without leading zeros, at least one.
    const char* whole = number;
    while (whole < cents - 1 && *whole == '0')
        ++whole;
    const bool zero = std::all_of(number, n, [](char c) { return c == '0'; });
    if (money)
        out = std::copy_n("Le ", 3, out);
    if (negative && !zero)
        *out++ = '-';
    const qsizetype wholeDigits = cents - whole;
    for (qsizetype i = 0; i < wholeDigits; ++i) {
        if (money && i > 0 && (wholeDigits - i) % 3 == 0)
            *out++ = ',';
        *out++ = whole[i];
    }
    *out++ = '.';
    *out++ = cents[0];
    *out++ = cents[1];
    *out = 0;
    return out;
}

// A stored "YYYY-MM-DD…" as "DD Mon YYYY" ("—" for none).
void rawDate(const char* stored, char* out)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!stored || std::strlen(stored) < 10) {
        std::strcpy(out, "\u2014");
        return;
    }
    const int month = (stored[5] - '0') * 10 + (stored[6] - '0');
    std::snprintf(out, 16, "%.2s %s %.4s", stored + 8, kMonths[(month + 11) % 12], stored);
}

// The report's statement stepped raw, each export column's value written
// straight to a constant-memory workbook with the report workbook's header
// row, widths and formats: the texts as the export shows them, the money and
// dates formatted by the plain code above.
void rawReportWorkbook(sqlite3* db, const QByteArray& sql, const QString& path, const ReportExport& report)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_format* header = headerFormat(book, 0xF3F4F6, 0x374151);
    lxw_format* red = workbook_add_format(book);
    format_set_font_color(red, 0xDC2626);
    lxw_worksheet* sheet = workbook_add_worksheet(book, ExportService::sheetNameOf(report.title).toUtf8().constData());
    const int columns = int(report.columns.size());
    for (int c = 0; c < columns; ++c) {
        const ReportColumn& column = report.columns[c];
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), column.columnFlex * 18, nullptr);
        written(worksheet_write_string(sheet, 0, lxw_col_t(c), column.columnLabel.toUtf8().constData(), header));
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    constexpr int kCells = int(std::size(kRawSalesColumns));
    if (columns != kCells)
        throw std::logic_error("the raw workbook writes the sales report's columns");
    int source[kCells];
    for (int c = 0; c < kCells; ++c) {
        source[c] = -1;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            if (std::strcmp(sqlite3_column_name(statement, i), kRawSalesColumns[c].name) == 0)
                source[c] = i;
        if (source[c] < 0)
            throw std::logic_error(kRawSalesColumns[c].name);
    }
    char made[512];
    lxw_row_t r = 1;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < kCells; ++c) {
            const char* text = made;
            switch (kRawSalesColumns[c].kind) {
            case RawCell::Text: text = reinterpret_cast<const char*>(sqlite3_column_text(statement, source[c])); break;
            case RawCell::Fixed2: rawAmount(sqlite3_column_double(statement, source[c]), false, made); break;
            case RawCell::Money: rawAmount(sqlite3_column_double(statement, source[c]), true, made); break;
            case RawCell::Date:
                rawDate(reinterpret_cast<const char*>(sqlite3_column_text(statement, source[c])), made);
                break;
            }
            if (text && *text)
                written(worksheet_write_string(sheet, r, lxw_col_t(c), text,
                                               report.columns[c].columnHighlight ? red : nullptr));
        }
        ++r;
    }
    sqlite3_finalize(statement);
    written(workbook_close(book));
}

// What the first sheet of a workbook holds: its XML's size, how many cells
// it has and a digest of it, read from the file's zip entry (two workbooks
// of the same cells, styles and widths have the same sheet XML).
struct SheetDigest {
    qint64 bytes = 0;
    qint64 cells = 0;
    QByteArray sha1;
    bool operator==(const SheetDigest&) const = default;
};

quint32 le(const uchar* p, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

SheetDigest sheetDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no workbook to read");
    const QByteArray zip = file.readAll();
    const auto* bytes = reinterpret_cast<const uchar*>(zip.constData());
    // The central directory's entry of the sheet gives where its data is.
    const QByteArray name = "xl/worksheets/sheet1.xml";
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06"));
    if (end < 0)
        throw std::runtime_error("not a zip file");
    qsizetype entry = le(bytes + end + 16, 4);
    for (int left = int(le(bytes + end + 10, 2)); left > 0; --left) {
        const int nameSize = int(le(bytes + entry + 28, 2));
        const qsizetype next = entry + 46 + nameSize + le(bytes + entry + 30, 2) + le(bytes + entry + 32, 2);
        if (zip.mid(entry + 46, nameSize) != name) {
            entry = next;
            continue;
        }
        const qsizetype local = le(bytes + entry + 42, 4);
        const qsizetype data = local + 30 + le(bytes + local + 26, 2) + le(bytes + local + 28, 2);
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw std::runtime_error("inflate");
        stream.next_in = const_cast<Bytef*>(bytes + data);
        stream.avail_in = uInt(le(bytes + entry + 20, 4));
        SheetDigest digest;
        QCryptographicHash hash(QCryptographicHash::Sha1);
        QByteArray out(1 << 20, Qt::Uninitialized);
        QByteArray carry;
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END)
                throw std::runtime_error("a broken sheet");
            const QByteArrayView chunk(out.constData(), out.size() - stream.avail_out);
            hash.addData(chunk);
            digest.bytes += chunk.size();
            // "<c " opens a cell; a chunk's last two bytes go before the next.
            const QByteArray seen = carry + chunk.toByteArray();
            digest.cells += seen.count("<c ");
            carry = seen.right(2);
        }
        inflateEnd(&stream);
        digest.sha1 = hash.result().toHex().left(16);
        return digest;
    }
    throw std::runtime_error("no first sheet");
}

// The report's statement stepped raw and drawn straight onto A4 landscape
// pages, a page at a time, as the same document in the plainest way: its
// lines counted first for the page count each page's heading names, then
// each page's heading (title, subtitle, "Page N/M"), its header row on a
// grey band, its rows with every second one striped, each cell's text
// (the value formatted as the report shows it) drawn with drawText in its
// cell with the column's alignment and style, and the grid drawn with
// drawLine. The rows are one line each, so the pages are had from the count.
void rawReportPdf(sqlite3* db, const QByteArray& sql, const QString& path, const ReportExport& report)
{
    QPdfWriter writer(path);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(20, 20, 20, 20), QPageLayout::Point));
    writer.setResolution(1200);
    QPainter painter(&writer);
    const auto fontOf = [](double size, bool bold) {
        QFont font(DocumentFonts::family());
        font.setPointSizeF(size);
        font.setBold(bold);
        return font;
    };
    const QFont cellFont = fontOf(8, false), boldFont = fontOf(8, true), titleFont = fontOf(13, true),
                smallFont = fontOf(9, false);
    const QColor grey{0x75, 0x75, 0x75}, headerGrey{0x61, 0x61, 0x61}, headerFill{0xEE, 0xEE, 0xEE},
        stripe{0xFA, 0xFA, 0xFA}, grid{0xE0, 0xE0, 0xE0}, red{0xD3, 0x2F, 0x2F};
    const double dots = 1200.0 / 72.0; // device units per point
    const QRect page = painter.viewport();
    const int pad = int(4 * dots);
    const int line = int(QFontMetricsF(cellFont, &writer).height() + 6 * dots);
    const int titleLine = int(QFontMetricsF(titleFont, &writer).height());
    const int smallLine = int(QFontMetricsF(smallFont, &writer).height());
    const int heading = titleLine + smallLine * 2 + int(10 * dots);
    const int columns = int(report.columns.size());
    double flex = 0;
    for (const ReportColumn& column : report.columns)
        flex += column.columnFlex;
    QList<int> lefts;
    double x = 0;
    for (const ReportColumn& column : report.columns) {
        lefts << int(x);
        x += page.width() * column.columnFlex / flex;
    }
    lefts << page.width();
    // The statement's values of the report's columns, as the report words
    // them: texts, the quantity to two places, money, the date.
    enum class Kind { Text, Fixed, Money, Date };
    struct Source {
        const char* name;
        Kind kind;
    };
    const QList<Source> sources{
        {"product_name", Kind::Text},  {"batch_number", Kind::Text}, {"unit_name", Kind::Text},
        {"qty", Kind::Fixed},          {"unit_price", Kind::Money},  {"unit_cost", Kind::Money},
        {"bought_value", Kind::Money}, {"sold_value", Kind::Money},  {"profit", Kind::Money},
        {"amount_paid", Kind::Money},  {"balance_due", Kind::Money}, {"customer_name", Kind::Text},
        {"sale_date", Kind::Date}};
    qint64 count = 0;
    {
        const QByteArray countSql = "SELECT count(*) FROM (" + sql + ")";
        sqlite3_stmt* counting = nullptr;
        if (sqlite3_prepare_v2(db, countSql.constData(), int(countSql.size()), &counting, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        if (sqlite3_step(counting) == SQLITE_ROW)
            count = sqlite3_column_int64(counting, 0);
        sqlite3_finalize(counting);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    QList<int> at;
    for (const Source& source : sources) {
        int index = -1;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            if (qstrcmp(sqlite3_column_name(statement, c), source.name) == 0)
                index = c;
        }
        at << index;
    }
    const int rowsPerPage = std::max(1, (page.height() - heading - line) / line);
    const qint64 pages = std::max<qint64>(1, (count + rowsPerPage - 1) / rowsPerPage);
    const QString subtitle = report.subtitleFor ? report.subtitleFor(count) : report.subtitle;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QPen gridPen(grid, 0.5 * dots);
    int y = 0;
    int pageNumber = 0;
    int onPage = 0;
    int bandTop = 0;
    QByteArray lastDate;
    QString lastDateText;
    const auto cell = [&](int c, const QString& text) {
        const Qt::Alignment side = report.columns[c].columnNumeric ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(QRect(lefts[c] + pad, y, lefts[c + 1] - lefts[c] - 2 * pad, line), side | Qt::AlignVCenter,
                         text);
    };
    const auto closeBand = [&] {
        painter.setPen(gridPen);
        for (int ly = bandTop; ly <= y; ly += line)
            painter.drawLine(0, ly, page.width(), ly);
        for (int c = 0; c <= columns; ++c)
            painter.drawLine(lefts[c], bandTop, lefts[c], y);
    };
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (onPage == rowsPerPage || pageNumber == 0) {
            if (pageNumber++ > 0) {
                closeBand();
                writer.newPage();
            }
            onPage = 0;
            painter.setPen(Qt::black);
            painter.setFont(titleFont);
            painter.drawText(QRect(0, 0, page.width(), titleLine), Qt::AlignLeft | Qt::AlignVCenter, report.title);
            painter.setPen(grey);
            painter.setFont(smallFont);
            painter.drawText(QRect(0, titleLine, page.width(), smallLine), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
            painter.drawText(QRect(0, titleLine + smallLine, page.width(), smallLine), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("Page %1/%2  \u00B7  %3 records  \u00B7  %4")
                                 .arg(pageNumber)
                                 .arg(pages)
                                 .arg(count)
                                 .arg(stamp));
            y = bandTop = heading;
            painter.fillRect(QRect(0, y, page.width(), line), headerFill);
            painter.setPen(headerGrey);
            painter.setFont(boldFont);
            for (int c = 0; c < columns; ++c)
                cell(c, report.columns[c].columnLabel);
            y += line;
        }
        if (onPage % 2 == 1)
            painter.fillRect(QRect(0, y, page.width(), line), stripe);
        for (int c = 0; c < columns; ++c) {
            const ReportColumn& column = report.columns[c];
            painter.setPen(column.columnHighlight ? red : QColor(Qt::black));
            painter.setFont(column.columnHighlight || column.columnBold ? boldFont : cellFont);
            const int index = at.value(c, -1);
            QString text;
            if (index >= 0) {
                switch (sources[c].kind) {
                case Kind::Text:
                    text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)));
                    break;
                case Kind::Fixed: text = toFixed(sqlite3_column_double(statement, index), 2); break;
                case Kind::Money: text = formatMoney(sqlite3_column_double(statement, index)); break;
                case Kind::Date: { // the rows run by date: each date is worded once
                    const QByteArray stored(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)));
                    if (stored != lastDate) {
                        lastDate = stored;
                        lastDateText = dateText(QString::fromUtf8(stored));
                    }
                    text = lastDateText;
                    break;
                }
                }
            }
            cell(c, text);
        }
        y += line;
        ++onPage;
    }
    if (pageNumber > 0)
        closeBand();
    sqlite3_finalize(statement);
}

// The statements of the whole-business export stepped raw, each value's
// text written straight to a sheet of its own.
void rawBusinessWorkbook(sqlite3* db, const QList<QByteArray>& statements, const QString& path)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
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

// A read's statements on the warm connection, and each on a fresh
// read-only connection as a worker's first read makes it ("<name>_cold"),
// against the same statements stepped raw the same way.
void benchRead(const char* name, sqlite3* db, int runs, const TimeFn& time, const ReportFn& report,
               const std::function<Rows(SqlDb&)>& read)
{
    SqlDb& handle = LocalDb::instance().db();
    Rows rows;
    const double ours = time(runs, [&] { rows = read(handle); });
    const QList<QByteArray> statements = tracedStatements(db, [&] { read(handle); });
    const auto stepAll = [&statements](sqlite3* on) {
        for (const QByteArray& sql : statements)
            stepRaw(on, sql);
    };
    const double baseline = time(runs, [&] { stepAll(db); });
    report(name, ours, baseline);

    const QString path = LocalDb::databasePath();
    const double cold = time(runs, [&] {
        SqlDb fresh(path, SqlDb::Mode::ReadOnly);
        Schema::openReader(fresh);
        rows = read(fresh);
    });
    const double rawCold = time(runs, [&] {
        sqlite3* fresh = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &fresh, SQLITE_OPEN_READONLY, nullptr);
        for (const QString& pragma : Schema::readerPragmas())
            sqlite3_exec(fresh, pragma.toUtf8().constData(), nullptr, nullptr, nullptr);
        stepAll(fresh);
        sqlite3_close(fresh);
    });
    report((QByteArray(name) + "_cold").constData(), cold, rawCold);
}

// Runs the event loop until `done` holds.
void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The sales report screen of `business`, shown offscreen and loaded.
// Ours and the baseline run in turn, `runs` times each: the milliseconds
// of the pair of runs (ours, then the baseline straight after) whose ratio
// is the median of the pairs'. The machine's speed drifts by a third over
// the minutes these take; two runs side by side drift alike.
std::pair<double, double> inTurn(int runs, const TimeFn& time, const std::function<void()>& ours,
                                 const std::function<void()>& baseline)
{
    std::vector<std::pair<double, double>> pairs;
    for (int i = 0; i < runs; ++i) {
        const double oursMs = time(1, ours);
        pairs.emplace_back(oursMs, time(1, baseline));
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.first * b.second < b.first * a.second; });
    return pairs[pairs.size() / 2];
}

std::unique_ptr<SalesReportScreen> openSalesReport(const QString& business)
{
    UserSession session;
    session.id = QStringLiteral("bench-user");
    session.businessId = business;
    session.businessName = QStringLiteral("Bench Shop");
    session.username = QStringLiteral("bench");
    session.role = QStringLiteral("Admin");
    authProvider().set(AuthState{session});
    auto screen = std::make_unique<SalesReportScreen>();
    screen->resize(1100, 820);
    screen->show();
    waitUntil([&] { return screen->isLoaded() && screen->isSettled(); });
    if (!screen->isWindowed())
        throw std::runtime_error("the all-time sales report is not shown a window at a time");
    screen->grab();
    return screen;
}

} // namespace

void benchReports(sqlite3* db, const QString& business, QDate today, int runs, const TimeFn& time,
                  const ReportFn& report)
{
    SqlDb& handle = LocalDb::instance().db();
    const ReportKey allTime{business, DateRange::allTime()};
    const ReportKey lastMonth{business, DateRange::between(today.addDays(-29), today)};
    // What the sales report reads first: its first window (the rows it
    // shows at once), then its count, summary and top five.
    const auto firstWindow = [&](SqlDb& on) {
        return readLines(on, salesreport::lineSql(), allTime, {}, std::nullopt, reportWindow() + 1);
    };
    benchRead("report_sales_first", db, runs, time, report, firstWindow);
    benchRead("report_sales_30d", db, runs, time, report, [&](SqlDb& on) {
        return readLines(on, salesreport::lineSql(), lastMonth, {}, std::nullopt, reportWindow() + 1);
    });
    benchReportPasses(db, business, runs, time, report);

    // The screen: all time to its first rows painted, against the first
    // window's statement raw; then keystrokes as the user feels them (the
    // search set to the first page of its lines painted) against the page
    // statement raw, and to the figures of those lines against their
    // aggregates raw. A dense search keeps most lines, a narrow one few.
    {
        QElapsedTimer opened;
        opened.start();
        std::unique_ptr<SalesReportScreen> screen = openSalesReport(business);
        std::printf("# report_sales screen loaded with its figures in %.1f ms\n", opened.nsecsElapsed() / 1e6);
        const QByteArray firstSql = tracedStatement(db, [&] { firstWindow(handle); });
        for (const auto& [name, needle] : {std::pair{"report_search_dense", QStringLiteral("7")},
                                           std::pair{"report_search_narrow", QStringLiteral("customer 00042")},
                                           std::pair{"report_search_product", QStringLiteral("product 0004")}}) {
            std::vector<double> rowsMs;
            double figuresMs = 0;
            for (int i = 0; i < runs; ++i) {
                screen->setSearch(QString());
                waitUntil([&] { return screen->isSettled(); });
                QElapsedTimer timer;
                timer.start();
                screen->setSearch(needle);
                waitUntil([&] { return screen->isWindowed() && screen->shownSearch() == needle; });
                screen->grab();
                rowsMs.push_back(timer.nsecsElapsed() / 1e6);
                waitUntil([&] { return screen->isSettled(); });
                // The screen keeps the figures of a search met before: only
                // the first run reads them.
                if (i == 0)
                    figuresMs = timer.nsecsElapsed() / 1e6;
            }
            std::sort(rowsMs.begin(), rowsMs.end());
            const QList<QByteArray> page = tracedStatements(
                db, [&] { readLines(handle, salesreport::lineSql(), allTime, needle, std::nullopt, reportWindow()); });
            const QList<QByteArray> sums = tracedStatements(db, [&] { salesreport::totals(handle, allTime, needle); });
            const double pageRaw = time(runs, [&] {
                for (const QByteArray& sql : page)
                    stepRaw(db, sql);
            });
            const double sumsRaw = time(runs, [&] {
                for (const QByteArray& sql : sums)
                    stepRaw(db, sql);
            });
            report(name, rowsMs[rowsMs.size() / 2], pageRaw);
            report((QByteArray(name) + "_figures").constData(), figuresMs, pageRaw + sumsRaw);
        }
        // All time, to the first rows painted, from a closed screen.
        std::vector<double> firstMs;
        for (int i = 0; i < runs; ++i) {
            screen.reset();
            clearReportFamilies();
            QElapsedTimer timer;
            timer.start();
            screen = std::make_unique<SalesReportScreen>();
            screen->resize(1100, 820);
            screen->show();
            waitUntil([&] { return screen->isLoaded(); });
            screen->grab();
            firstMs.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::sort(firstMs.begin(), firstMs.end());
        report("report_sales_to_rows", firstMs[firstMs.size() / 2], time(runs, [&] { stepRaw(db, firstSql); }));
        screen.reset();
        clearReportFamilies();
    }
    std::fflush(stdout);
}

void benchReportExports(sqlite3* db, const QString& business, int runs, const TimeFn& time, const ReportFn& report)
{
    SqlDb& handle = LocalDb::instance().db();
    const ReportKey allTime{business, DateRange::allTime()};
    // The exports of the all-time sales report, its lines read in windows
    // as the export runs, against the report's statement stepped raw into a
    // constant-memory workbook and onto PDF pages drawn one at a time.
    const int heavyRuns = std::min(runs, 5);
    const QString folder = AppServices::documentsFolder().path();
    const ReportExport streamed = salesreport::exportOfLines(allTime, {});
    const QByteArray allSql = firstStatement(db, [&] { salesreport::query(handle, allTime); });
    const QString oursPath = folder + QStringLiteral("/bench_report.xlsx");
    const QString rawPath = folder + QStringLiteral("/bench_report_raw.xlsx");
    // Ours as the export bar runs it: counted beside for its progress.
    const auto [xlsxOurs, xlsxRaw] = inTurn(
        heavyRuns, time,
        [&] {
            ExportProgress progress;
            ExportService::instance().writeWorkbook(oursPath, streamed, &handle, &progress);
        },
        [&] { rawReportWorkbook(db, allSql, rawPath, streamed); });
    report("report_xlsx", xlsxOurs, xlsxRaw);
    const SheetDigest oursSheet = sheetDigest(oursPath);
    const SheetDigest rawSheet = sheetDigest(rawPath);
    std::printf("# report_xlsx: %s sheets: %lld cells, %lld bytes of XML, sha1 %s (ours); %lld cells, %lld bytes, "
                "sha1 %s (raw)\n",
                oursSheet == rawSheet ? "the same" : "DIFFERENT", static_cast<long long>(oursSheet.cells),
                static_cast<long long>(oursSheet.bytes), oursSheet.sha1.constData(),
                static_cast<long long>(rawSheet.cells), static_cast<long long>(rawSheet.bytes),
                rawSheet.sha1.constData());

    // A PDF of 10,000 pages takes a minute: one run each.
    const QString pdfPath = folder + QStringLiteral("/bench_report.pdf");
    const QString pdfRawPath = folder + QStringLiteral("/bench_report_raw.pdf");
    QElapsedTimer pdfTimer;
    pdfTimer.start();
    ExportProgress pdfProgress;
    ExportService::instance().writePdf(pdfPath, streamed, &handle, &pdfProgress);
    const double pdfOurs = pdfTimer.nsecsElapsed() / 1e6;
    pdfTimer.restart();
    rawReportPdf(db, allSql, pdfRawPath, streamed);
    report("report_pdf", pdfOurs, pdfTimer.nsecsElapsed() / 1e6);
    std::printf("# report_pdf: %lld bytes (ours), %lld bytes (drawn raw)\n",
                static_cast<long long>(QFileInfo(pdfPath).size()),
                static_cast<long long>(QFileInfo(pdfRawPath).size()));

    const QString allPath = folder + QStringLiteral("/bench_all.xlsx");
    const QString allRawPath = folder + QStringLiteral("/bench_all_raw.xlsx");
    const QList<QByteArray> statements =
        tracedStatements(db, [&] { ExportAllService::writeWorkbook(handle, business, allPath); });
    const auto [allOurs, allRaw] = inTurn(
        heavyRuns, time,
        [&] {
            ExportProgress progress;
            ExportAllService::writeWorkbook(handle, business, allPath, &progress);
        },
        [&] { rawBusinessWorkbook(db, statements, allRawPath); });
    report("export_all", allOurs, allRaw);
    for (const QString& path : {oursPath, rawPath, pdfPath, pdfRawPath, allPath, allRawPath})
        QFile::remove(path);
    std::fflush(stdout);
}

int runExportChild(const QString& kind, const QString& databasePath, const QString& business)
{
    AppServices::setDocumentsFolder(std::make_shared<FixedDocumentsFolder>(QFileInfo(databasePath).absolutePath()));
    SqlDb& handle = LocalDb::instance().db();
    const ReportKey allTime{business, DateRange::allTime()};
    const ReportExport streamed = salesreport::exportOfLines(allTime, {});
    const QString out = QFileInfo(databasePath).absolutePath() + QStringLiteral("/bench_child_") + kind;
    const QByteArray allSql = firstStatement(handle.handle(), [&] { salesreport::query(handle, allTime); });
    // The export's own peak: the resident memory's high-water mark is set
    // back to what is resident now, so the peak after it less this is what
    // the export grew by.
    const long before = statusKb("VmRSS");
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (before < 0 || !clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        return 1;
    clearRefs.close();
    ExportProgress progress;
    if (kind == QLatin1String("xlsx"))
        ExportService::instance().writeWorkbook(out, streamed, &handle, &progress);
    else if (kind == QLatin1String("raw-xlsx"))
        rawReportWorkbook(handle.handle(), allSql, out, streamed);
    else if (kind == QLatin1String("pdf"))
        ExportService::instance().writePdf(out, streamed, &handle, &progress);
    else if (kind == QLatin1String("raw-pdf"))
        rawReportPdf(handle.handle(), allSql, out, streamed);
    else
        return 2;
    const long peakKb = statusKb("VmHWM");
    QFile::remove(out);
    const QString target = qEnvironmentVariable("TWL_BENCH_PEAK_FILE");
    QFile peak(target);
    if (target.isEmpty() || peakKb < 0 || !peak.open(QIODevice::WriteOnly))
        return 1;
    peak.write(QByteArray::number(std::max(1L, peakKb - before)));
    return 0;
}

} // namespace twl::bench
