/*
 * Writes xlsx workbooks through libxlsxwriter, loaded at run time, into a dot-named temporary file
 * beside the target that save renames over it. Styles may be added at any time; beginSheet opens
 * the workbook on its first call and starts a sheet, appendRow writes its rows in order and starts
 * a numbered continuation sheet when kMaxDataRows rows are full, and save closes everything once.
 * All state lives in State, which queues styles asked for before the workbook exists. A writer
 * dropped without a successful save frees its workbook and deletes the temporary file.
 */
#include "core/documents/workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QRandomGenerator>
#include <QSet>

#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

// The functions of the workbook library this file calls.
#define TWL_XLSX_FUNCTIONS(X)                                                                                          \
    X(workbook_new_opt)                                                                                                \
    X(workbook_add_format)                                                                                             \
    X(workbook_add_worksheet)                                                                                          \
    X(workbook_close)                                                                                                  \
    X(lxw_workbook_free)                                                                                               \
    X(lxw_strerror) X(worksheet_write_string) X(worksheet_set_column) X(format_set_bold) X(format_set_pattern)         \
        X(format_set_bg_color) X(format_set_font_color)

namespace twl {

namespace {

// Every failure here is a runtime_error carrying the message; [[noreturn]] lets callers end on it
// without returning a value.
[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Reserves a new, empty file with a unique name beside the workbook, which
// the writer then fills. It is created as any new file of the user is, so
// the creation mask alone decides who else may read the finished workbook.
QString reserveBeside(const QDir& folder, const QString& fileName, const QString& target)
{
    // NewOnly makes an existing name fail the open, so a clash tries another random base-36
    // suffix, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->generate(), 36);
        const QString name = folder.filePath(QStringLiteral(".%1.%2.tmp").arg(fileName, suffix));
        QFile file(name);
        // The QFile closes when it leaves scope; the empty file stays for the writer to open by
        // its name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
        // A failed open with no file at that name is no name clash, so another name would not help
        // and it fails at once with Qt's error text.
        if (!file.exists())
            fail(QStringLiteral("Could not write %1: %2").arg(target, file.errorString()));
    }
    fail(QStringLiteral("Could not write %1: no free name for the file being written.").arg(target));
}

// The workbook library is loaded when the first workbook is written, not at
// start-up: it brings a cryptography library with it whose loading would cost
// every start time and memory.
struct WorkbookLibrary {
// Each listed function becomes a pointer member of its own function type, null until resolved.
#define TWL_XLSX_FUNCTION(name) decltype(&::name) name = nullptr;
    TWL_XLSX_FUNCTIONS(TWL_XLSX_FUNCTION)
#undef TWL_XLSX_FUNCTION
    bool loaded = false;
};

const WorkbookLibrary& library()
{
    // A function-local static: loading and resolving happen once, on first use, and the outcome,
    // failed or not, is kept for every later call.
    static const WorkbookLibrary api = [] {
        WorkbookLibrary made;
        // The name with major version 4 is tried first, then the unversioned name.
        QLibrary lib(QStringLiteral("xlsxwriter"), 4);
        if (!lib.load()) {
            lib.setFileName(QStringLiteral("xlsxwriter"));
            // If neither loads, every pointer stays null and loaded false.
            if (!lib.load())
                return made;
        }
        bool all = true;
#define TWL_XLSX_FUNCTION(name)                                                                                        \
    made.name = reinterpret_cast<decltype(&::name)>(lib.resolve(#name));                                               \
    all = all && made.name;
        TWL_XLSX_FUNCTIONS(TWL_XLSX_FUNCTION)
#undef TWL_XLSX_FUNCTION
        made.loaded = all;
        // Destroying lib does not unload the library, so the resolved pointers stay valid.
        return made;
    }();
    return api;
}

// The library's functions, or a failure when it cannot be had.
const WorkbookLibrary& xlsx(const QString& target)
{
    const WorkbookLibrary& api = library();
    // Checked on each call, so a missing library surfaces as a failure naming the file being
    // written.
    if (!api.loaded)
        fail(QStringLiteral("Could not write %1: the workbook library could not be loaded.").arg(target));
    return api;
}

lxw_color_t colorOf(const QString& hex)
{
    // Accepts exactly six hex digits, with or without a leading '#' and surrounding spaces:
    // '#1A2B3C' gives 0x1A2B3C, while '#FFF' or '12345G' fail.
    QString digits = hex.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok || digits.size() != 6)
        fail(QStringLiteral("Not a colour: %1").arg(hex));
    return lxw_color_t(value);
}

bool isSheetNameChar(QChar c)
{
    // These seven characters, NUL and control characters are the ones sheetNameOf replaces.
    switch (c.unicode()) {
    case '[':
    case ']':
    case ':':
    case '*':
    case '?':
    case '/':
    case '\\': return false;
    default: return !c.isNull() && c.category() != QChar::Other_Control;
    }
}

// At most `length` UTF-16 units, never half a surrogate pair.
QString cut(const QString& text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype end = length;
    // Dropping a high surrogate at the cut keeps its pair whole: cutting to 31 units where the
    // 31st opens a pair leaves 30.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

} // namespace

struct WorkbookWriter::State {
    // target is the path save renames to; temp is the reserved file, emptied once renamed so the
    // destructor keeps the result.
    QString target;
    QString temp;
    lxw_workbook* book = nullptr;
    // Indices returned by addStyle point into styles once open has made the queued ones.
    QList<lxw_format*> styles;
    QList<CellStyle> pendingStyles; // styles asked for before the workbook exists
    QStringList sheetNames;
    QSet<QString> takenNames; // lower case: sheet names are unique whatever the case

    // The sheet rows go to.
    lxw_worksheet* sheet = nullptr;
    // baseName, columns and headerStyle are kept so each continuation sheet repeats the first
    // one's name, widths and header.
    QString baseName;
    QList<WorkbookColumn> columns;
    int headerStyle = -1;
    // part numbers the sheets of the current table from 1; nextRow is the next worksheet row,
    // dataRows the rows below this sheet's header.
    int part = 1;
    lxw_row_t nextRow = 0;
    int dataRows = 0;
    // saved is set by the first save and blocks any later sheet, row or save.
    bool saved = false;
    QByteArray utf8;

    // Frees a workbook never closed and deletes a file never renamed, so an abandoned or failed
    // write leaves no partial file; it uses library() since a book exists only if loading
    // succeeded.
    ~State()
    {
        if (book)
            library().lxw_workbook_free(book);
        if (!temp.isEmpty())
            QFile::remove(temp);
    }

    // Indices out of range, -1 included, give a null format, which the library takes as its
    // default.
    lxw_format* format(int style) const { return style >= 0 && style < styles.size() ? styles[style] : nullptr; }

    lxw_format* makeFormat(const CellStyle& style)
    {
        // Called only once the book exists; a null format is reported as lack of memory.
        lxw_format* f = xlsx(target).workbook_add_format(book);
        if (!f)
            fail(QStringLiteral("The workbook ran out of memory."));
        if (style.bold)
            xlsx(target).format_set_bold(f);
        if (!style.fill.isEmpty()) {
            xlsx(target).format_set_pattern(f, LXW_PATTERN_SOLID);
            xlsx(target).format_set_bg_color(f, colorOf(style.fill));
        }
        if (!style.fontColor.isEmpty())
            xlsx(target).format_set_font_color(f, colorOf(style.fontColor));
        return f;
    }

    void open()
    {
        // Later calls return at once, so only the first beginSheet creates the workbook.
        if (book)
            return;
        const QFileInfo info(target);
        const QDir folder = info.absoluteDir();
        // Checked before reserving so a missing folder is reported as such.
        if (!folder.exists())
            fail(QStringLiteral("Could not write %1: the folder does not exist.").arg(target));
        temp = reserveBeside(folder, info.fileName(), target);
        // Each row goes to the file once it is complete, so a workbook of a
        // million rows takes the memory of one: rows are written in order.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        // encodeName gives the path in the file system's 8-bit encoding for the C library.
        const QByteArray path = QFile::encodeName(temp);
        book = xlsx(target).workbook_new_opt(path.constData(), &options);
        if (!book)
            fail(QStringLiteral("Could not write %1: the workbook could not be created.").arg(target));
        // Queued styles become formats in order, so their indices match what addStyle returned.
        for (const CellStyle& style : pendingStyles)
            styles.append(makeFormat(style));
        pendingStyles.clear();
    }

    QString uniqueName(const QString& wanted)
    {
        QString name = wanted;
        // Names compare in lower case; on a clash a space and 2, 3, … are appended, the wanted
        // name cut so the whole stays within kMaxSheetNameLength: 'Sales' taken gives 'Sales 2'.
        for (int n = 2; takenNames.contains(name.toLower()); ++n) {
            const QString suffix = QStringLiteral(" %1").arg(n);
            name = cut(wanted, kMaxSheetNameLength - suffix.size()) + suffix;
        }
        takenNames.insert(name.toLower());
        return name;
    }

    // The UTF-8 of a cell's text, made in `utf8` (kept between cells, so a
    // cell of ASCII text costs no allocation).
    const char* utf8Of(const QString& whole)
    {
        QString cutText;
        QStringView text = whole;
        // Texts over kMaxTextLength are cut first, never splitting a surrogate pair.
        if (whole.size() > kMaxTextLength) {
            cutText = cellText(whole);
            text = cutText;
        }
        // ASCII is copied as it is; any other text is converted.
        unsigned seen = 0;
        // ORing every unit shows whether any is 0x80 or above, that is, not ASCII.
        for (const QChar c : text)
            seen |= c.unicode();
        if (seen >= 0x80) {
            utf8 = text.toUtf8();
            return utf8.constData();
        }
        // Each ASCII unit maps to one byte; QByteArray keeps a terminating NUL after resize, so
        // the pointer is a C string, valid until the next call.
        utf8.resize(text.size());
        std::transform(text.begin(), text.end(), utf8.data(), [](QChar c) { return char(c.unicode()); });
        return utf8.constData();
    }

    void writeText(lxw_row_t row, int column, const QString& text, lxw_format* style)
    {
        // The text pointer points into utf8 and is used at once, before the next cell overwrites
        // it.
        const lxw_error error = xlsx(target).worksheet_write_string(sheet, row, lxw_col_t(column), utf8Of(text), style);
        if (error != LXW_NO_ERROR)
            fail(QStringLiteral("Could not write a cell: %1").arg(QString::fromUtf8(library().lxw_strerror(error))));
    }

    void startPart()
    {
        // Continuation sheets are named 'Base 2', 'Base 3' and so on, the base cut to leave room
        // for the suffix before uniqueness is sought.
        const QString suffix = part > 1 ? QStringLiteral(" %1").arg(part) : QString();
        const QString name = uniqueName(cut(baseName, kMaxSheetNameLength - suffix.size()) + suffix);
        const QByteArray utf8 = name.toUtf8();
        sheet = xlsx(target).workbook_add_worksheet(book, utf8.constData());
        if (!sheet)
            fail(QStringLiteral("The sheet %1 could not be added.").arg(name));
        sheetNames.append(name);
        // Every sheet, continuations too, gets the column widths and a header row at row 0 in
        // headerStyle, so data starts at row 1.
        for (qsizetype i = 0; i < columns.size(); ++i)
            xlsx(target).worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), columns[i].width, nullptr);
        nextRow = 0;
        dataRows = 0;
        for (qsizetype i = 0; i < columns.size(); ++i)
            writeText(nextRow, int(i), columns[i].header, format(headerStyle));
        ++nextRow;
    }
};

WorkbookWriter::WorkbookWriter(QString targetPath) : d_(std::make_unique<State>())
{
    // Nothing touches the disk until beginSheet.
    d_->target = std::move(targetPath);
}

WorkbookWriter::~WorkbookWriter() = default;

QString WorkbookWriter::cellText(const QString& text)
{
    return cut(text, kMaxTextLength);
}

QString WorkbookWriter::sheetNameOf(const QString& name)
{
    QString out = name;
    // Each character not allowed in a sheet name becomes '_'.
    for (QChar& c : out) {
        if (!isSheetNameChar(c))
            c = QLatin1Char('_');
    }
    // A sheet name may neither begin nor end with an apostrophe.
    if (out.startsWith(QLatin1Char('\'')))
        out[0] = QLatin1Char('_');
    // The end is checked after cutting, since the cut may bring an apostrophe to the last place.
    out = cut(out, kMaxSheetNameLength);
    if (out.endsWith(QLatin1Char('\'')))
        out[out.size() - 1] = QLatin1Char('_');
    // A name that is empty or only spaces becomes 'Sheet'.
    if (out.trimmed().isEmpty())
        out = QStringLiteral("Sheet");
    return out;
}

int WorkbookWriter::addStyle(const CellStyle& style)
{
    // Both colours are checked now, an empty one standing in as black, so a bad colour fails here
    // and not later when open makes the queued format.
    colorOf(style.fill.isEmpty() ? QStringLiteral("#000000") : style.fill); // checks early
    colorOf(style.fontColor.isEmpty() ? QStringLiteral("#000000") : style.fontColor);
    if (!d_->book) {
        d_->pendingStyles.append(style);
        // Before the workbook exists the index counts made and queued styles, the place open will
        // give this one.
        return int(d_->styles.size() + d_->pendingStyles.size()) - 1;
    }
    d_->styles.append(d_->makeFormat(style));
    return int(d_->styles.size()) - 1;
}

void WorkbookWriter::beginSheet(const QString& name, const QList<WorkbookColumn>& columns, int headerStyle)
{
    if (d_->saved)
        fail(QStringLiteral("The workbook has already been saved."));
    // The first sheet opens the workbook; later calls add sheets to it.
    d_->open();
    d_->baseName = sheetNameOf(name);
    d_->columns = columns;
    d_->headerStyle = headerStyle;
    d_->part = 1;
    d_->startPart();
}

void WorkbookWriter::appendRow(const QStringList& cells)
{
    if (!d_->sheet || d_->saved)
        fail(QStringLiteral("No sheet to write the row on."));
    // A full sheet rolls over to a new one with the same columns and header, where dataRows
    // restarts at 0.
    if (d_->dataRows >= kMaxDataRows) {
        ++d_->part;
        d_->startPart();
    }
    // Cells past the columns are dropped, missing ones stay blank, and empty texts are not
    // written, only the row advanced.
    const qsizetype count = std::min(cells.size(), d_->columns.size());
    for (qsizetype i = 0; i < count; ++i) {
        if (!cells[i].isEmpty())
            d_->writeText(d_->nextRow, int(i), cells[i], d_->format(d_->columns[i].dataStyle));
    }
    ++d_->nextRow;
    ++d_->dataRows;
}

int WorkbookWriter::sheetCount() const
{
    return int(d_->sheetNames.size());
}

QStringList WorkbookWriter::sheetNames() const
{
    return d_->sheetNames;
}

bool WorkbookWriter::save()
{
    if (d_->saved)
        fail(QStringLiteral("The workbook has already been saved."));
    // Set before anything can fail, so a failed save cannot be repeated.
    d_->saved = true;
    // With no workbook or no sheet there is nothing to write: it returns false, and the destructor
    // frees any book and deletes the temporary file.
    if (!d_->book || d_->sheetNames.isEmpty())
        return false;
    lxw_workbook* book = d_->book;
    d_->book = nullptr; // closing frees it, whatever the outcome
    // Clearing book keeps the destructor from freeing the closed workbook a second time.
    d_->sheet = nullptr;
    const lxw_error error = xlsx(d_->target).workbook_close(book);
    // A close error throws WorkbookEncodingError; the temporary file stays until the destructor
    // removes it.
    if (error != LXW_NO_ERROR)
        throw WorkbookEncodingError(QStringLiteral("Could not write %1: %2")
                                        .arg(d_->target, QString::fromUtf8(library().lxw_strerror(error)))
                                        .toStdString());
    std::error_code code;
    // The target is replaced only once the workbook is complete; std::filesystem::rename replaces
    // a file already there.
    std::filesystem::rename(std::filesystem::path(d_->temp.toStdU16String()),
                            std::filesystem::path(d_->target.toStdU16String()), code);
    if (code)
        fail(QStringLiteral("Could not write %1: %2").arg(d_->target, QString::fromStdString(code.message())));
    // Cleared so the destructor does not delete the renamed workbook.
    d_->temp.clear();
    return true;
}

} // namespace twl
