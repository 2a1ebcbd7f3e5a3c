#pragma once

#include "core/database/sql_db.h"

#include <QString>

#include <memory>

namespace twl {

// Why the data file could not be opened, told as what it is: the file's
// path, what happened in plain words, and what to do. Its text (what()) is
// both sentences, so a screen that shows a failure's text says the same.
class DataFileError : public DbError {
public:
    enum class Kind {
        DiskFull, // no room on its disk
        InUse,    // another program holds it
        Damaged,  // not a database, or cut short
        NotAFile, // a folder stands at its path
        ReadOnly, // read-only, and it needs a change before it can be read
        NoAccess, // it or its folder may not be opened
        Other,
    };

    DataFileError(Kind kind, int code, QString path, QString happened, QString todo, int systemErrno = 0);

    Kind kind() const { return kind_; }
    // The operating system's error behind it (ENOSPC, ...), 0 when unknown.
    int systemErrno() const { return systemErrno_; }
    const QString& path() const { return path_; }
    // "The disk that holds the data file is full."
    const QString& happened() const { return happened_; }
    // "Free some space on it …, then start Tarnwell again."
    const QString& todo() const { return todo_; }

private:
    Kind kind_;
    QString path_;
    QString happened_;
    QString todo_;
    int systemErrno_;
};

// Whether a failure of SQLite (`code`, and the system's error of its last
// file call, 0 when unknown) is a write refused for want of room: a full
// disk, a quota, or a file that may grow no further.
bool isDiskFull(int code, int systemErrno = 0);
inline bool isDiskFull(const DbError& error)
{
    return isDiskFull(error.code());
}

namespace DataFile {

// The least free space on the data file's disk that the file is opened with
// (its log and shared memory need room as soon as it opens).
constexpr qint64 kMinFreeBytes = 1024 * 1024;

// How long an open waits for a lock that another program holds, once,
// before the file is told to be in use; after the open, statements wait
// kBusyMs, as every connection's do.
constexpr int kOpenBusyMs = 1000;
constexpr int kBusyMs = 5000;

// Opens the data file at `path` for the program: checked first (a folder,
// a cut-short file, a full disk), then opened and brought to the current
// schema. A file marked read-only is opened for reading: `readOnly` is set,
// and every write through it fails. Throws DataFileError; a damaged, locked
// or read-only file is left byte for byte as it was.
std::unique_ptr<SqlDb> open(const QString& path, bool& readOnly);

// What `error`, met opening or using the file at `path`, means for the user
// (`systemErrno`: the system's error of the connection's last file call).
DataFileError explain(const DbError& error, const QString& path, int systemErrno = 0);

// Whether the program's data file is open for reading only (this run);
// set by LocalDb when it opens the file.
bool readOnly();
void setReadOnly(bool readOnly);

// What the user is told when the data file opened read-only: what happened
// and what to do.
QString readOnlyHappened();
QString readOnlyTodo();

} // namespace DataFile

} // namespace twl
