#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace twl {

// A cell style of a workbook: bold, a fill colour and a font colour, the
// colours as "#RRGGBB" text (empty for none).
struct CellStyle {
    bool bold = false;
    QString fill;
    QString fontColor;
};

// One column of a sheet: its header text, its width (in the workbook's
// column-width units) and the style of its data cells (-1 for none).
struct WorkbookColumn {
    QString header;
    double width = 18;
    int dataStyle = -1;
};

// Writes one XLSX workbook, row after row in constant memory: a finished
// row goes to the file, so its size does not grow with the rows. Every cell
// is a text cell (an inline string), never a formula or a number, so "=1+1"
// or "@A1" stays the text typed.
// Texts longer than a cell can hold (32,767 characters) are cut. A sheet
// that reaches the row limit continues on a new sheet "<name> 2" (then
// "<name> 3" …) with the same header row and widths.
//
// Nothing touches the target file before save(): the workbook goes to a
// temporary file beside it, which is renamed over the target only once it is
// complete, so a failure leaves an older file of that name as it was.
//
// One writer is used from one thread; writers on different threads are
// independent.
//
//   WorkbookWriter book(path);
//   const int head = book.addStyle({true, "#F3F4F6", "#374151"});
//   book.beginSheet("Sales_Report", {{"Product", 36}, {"Total", 18}}, head);
//   book.appendRow({"Rice", "Le 10.00"});
//   book.save();
// The workbook could not be encoded into its file (the writer's closing
// step failed); what() is the reason, fit for a log.
class WorkbookEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WorkbookWriter {
public:
    static constexpr int kMaxTextLength = 32767;
    // Data rows per sheet: the format's 1,048,576 rows less the header row.
    static constexpr int kMaxDataRows = 1048575;
    static constexpr int kMaxSheetNameLength = 31;

    explicit WorkbookWriter(QString targetPath);
    ~WorkbookWriter();
    WorkbookWriter(const WorkbookWriter&) = delete;
    WorkbookWriter& operator=(const WorkbookWriter&) = delete;

    // A style for beginSheet's header and the columns' data cells.
    int addStyle(const CellStyle& style);

    // Starts a sheet and writes its header row (in `headerStyle`, -1 for
    // none). The name is made fit for a sheet (characters a sheet name cannot
    // hold become "_", at most 31 characters, unique in the workbook).
    void beginSheet(const QString& name, const QList<WorkbookColumn>& columns, int headerStyle = -1);
    // Appends a data row to the current sheet; a cell beyond the columns is
    // dropped, a missing one stays empty. Throws when no sheet was begun.
    void appendRow(const QStringList& cells);

    int sheetCount() const;
    // The names of the sheets begun so far, in order.
    QStringList sheetNames() const;

    // Writes the workbook and moves it to the target path, replacing a file
    // there. Returns false and writes nothing when no sheet was begun.
    // Throws std::runtime_error with a message fit to show when the file
    // cannot be written (WorkbookEncodingError when encoding it failed); the
    // target is then left as it was. A writer is saved once.
    bool save();

    // `text` cut to what a cell holds, never inside a surrogate pair.
    static QString cellText(const QString& text);
    // `name` fit for a sheet name (see beginSheet), before the uniqueness.
    static QString sheetNameOf(const QString& name);

private:
    struct State;
    std::unique_ptr<State> d_;
};

} // namespace twl
