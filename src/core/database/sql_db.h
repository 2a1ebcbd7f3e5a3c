#pragma once

#include "core/database/row.h"

#include <QHash>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace twl {

// A failed SQLite call. `code` is the SQLite result code (extended where known).
class DbError : public std::runtime_error {
public:
    DbError(int code, const QString& message);
    int code() const { return code_; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    int code_;
};

namespace detail {
// A statement kept in a connection's cache between uses.
struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
    bool orphaned = false; // its connection closed while in use: the user finalises it
};
} // namespace detail

// One prepared statement. One made from a connection's cache goes back to it
// (reset, bindings cleared) when it goes out of scope; one of its own is
// finalised. A Statement never outlives the SqlDb that made it.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;

    void bind(const QVariantList& args);
    // Steps once; true while a row is available.
    bool step();
    // The current row; its column names are read once per run of the
    // statement and shared by all its rows.
    Row row() const;
    // One column of the current row by its index (0-based), without making
    // the whole row: its value as row() gives it, and its text and number
    // as Row::text and Row::real read them (SQL NULL as empty and 0). Out
    // of range is an invalid value, empty and 0.
    QVariant value(int column) const;
    QString text(int column) const;
    double real(int column) const;
    // The index of the column called `name`, or -1.
    int columnIndex(QLatin1StringView name) const;
    void reset();

private:
    friend class SqlDb;
    Statement(sqlite3* db, detail::CachedStatement* lease);
    void check(int rc) const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    detail::CachedStatement* lease_ = nullptr;
    mutable QStringList columns_;
};

// Thin RAII owner of one SQLite connection. Every value is bound; table and
// column names in the helper writes are checked against the schema.
class SqlDb {
public:
    // ReadWrite creates the file when it is missing; ReadOnly needs an
    // existing file and refuses every write.
    enum class Mode { ReadWrite, ReadOnly };

    SqlDb() = default;
    explicit SqlDb(const QString& path, Mode mode = Mode::ReadWrite);
    ~SqlDb();
    SqlDb(const SqlDb&) = delete;
    SqlDb& operator=(const SqlDb&) = delete;

    void open(const QString& path, Mode mode = Mode::ReadWrite);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    QString path() const { return path_; }
    sqlite3* handle() const { return db_; }

    // Runs one or more statements without parameters (schema, pragmas).
    // Not cached: the statements with parameters below are.
    void exec(const QString& sql);
    // query, queryOne, scalar, execute, prepare and the helper writes prepare
    // a statement once per SQL text and connection, and reuse it (reset) on
    // the next call with the same text; a text whose statement is in use
    // (a nested call) gets a statement of its own.
    // Runs one statement; returns its rows.
    Rows query(const QString& sql, const QVariantList& args = {});
    // First row or an empty row.
    Row queryOne(const QString& sql, const QVariantList& args = {});
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString& sql, const QVariantList& args = {});
    // Runs one statement; returns the number of rows it changed.
    int execute(const QString& sql, const QVariantList& args = {});
    Statement prepare(const QString& sql);
    // Statements kept for reuse (tests).
    int cachedStatementCount() const { return int(cache_.size()); }

    // INSERT OR REPLACE of a row into a schema table; returns the row id.
    qint64 insert(const QString& table, const Row& row);
    // Plain INSERT (fails on a key conflict); returns the row id.
    qint64 insertNew(const QString& table, const Row& row);
    // INSERT OR IGNORE; returns the number of rows inserted (0 or 1).
    int insertIfMissing(const QString& table, const Row& row);
    // UPDATE table SET <values> WHERE <where>; returns rows changed.
    int update(const QString& table, const Row& values, const QString& where, const QVariantList& whereArgs = {});

    qint64 lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;

private:
    qint64 insertWith(const QString& verb, const QString& table, const Row& row);
    void dropCache();

    sqlite3* db_ = nullptr;
    QString path_;
    QHash<QString, detail::CachedStatement*> cache_;
};

// The statements stepped on the GUI thread while the note is on (tests: no
// provider reads there). Off by default, when a step costs one flag test.
struct GuiStatement {
    QString sql;
    bool inTransaction = false; // its connection held a transaction (a write's own reads)
};
class GuiThreadStatements {
public:
    // Forgets what was noted and notes from now on.
    static void start();
    // Stops noting and gives what was noted, in order.
    static QList<GuiStatement> stop();
};

// Runs `steps` on `db` between `begin` ("BEGIN", "BEGIN IMMEDIATE", …) and
// COMMIT; when they throw, rolls back and lets the exception go on.
void runTransaction(SqlDb& db, const QString& begin, const std::function<void()>& steps);

// While it lives, the statements of `db` stop (a DbError) soon after `flag`
// turns true. It is the connection's progress handler, removed with it.
class StopWhen {
public:
    StopWhen(SqlDb& db, const std::atomic<bool>& flag);
    ~StopWhen();
    StopWhen(const StopWhen&) = delete;
    StopWhen& operator=(const StopWhen&) = delete;

private:
    sqlite3* handle_;
};

} // namespace twl
