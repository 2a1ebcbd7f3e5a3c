/*
 * Wraps the SQLite C API for the app. SqlDb owns one connection and a cache of prepared statements
 * keyed by their SQL text. Statement either owns a one-off prepared statement or leases a cached
 * one: it binds QVariant arguments, steps, and turns columns into QVariant values and Rows. The
 * connection registers the text_contains function, and runTransaction and StopWhen add
 * transactions and interruption on top of it. A process-wide flag lets GuiThreadStatements record
 * which statements the GUI thread runs, and whether each ran inside a transaction.
 */
#include "core/database/sql_db.h"

#include "core/database/reserving_vfs.h"
#include "core/database/schema.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>
#include <QDateTime>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <utility>
#include <string_view>

namespace twl {

// The extended SQLite result code is kept beside the message so callers can tell kinds of failure
// apart.
DbError::DbError(int code, const QString& message) : std::runtime_error(message.toStdString()), code_(code) {}

namespace {

// With a handle, this is the connection's own last message; without one (an open that gave no
// handle), it is SQLite's generic text for the code.
QString errorText(sqlite3* db, int rc)
{
    if (db)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

// Every byte of a multi-byte UTF-8 sequence is 0x80 or more, so a text whose bytes are all below
// 0x80 is plain ASCII.
bool isAscii(const unsigned char* text, int size)
{
    for (int i = 0; i < size; ++i)
        if (text[i] >= 0x80)
            return false;
    return true;
}

// text_contains(text, needle): 1 when `text` lowered as QString::toLower
// lowers it contains `needle`, which the caller lowered the same way; 0 for
// a NULL text. ASCII texts are lowered byte by byte, which is the same.
void textContains(sqlite3_context* context, int, sqlite3_value** values)
{
    // sqlite3_value_text gives NULL for an SQL NULL, so a NULL text or needle yields 0.
    const auto* text = sqlite3_value_text(values[0]);
    const auto* needle = sqlite3_value_text(values[1]);
    if (!text || !needle) {
        sqlite3_result_int(context, 0);
        return;
    }
    // The byte counts are read after the text conversion, so they measure the UTF-8 form.
    const int textSize = sqlite3_value_bytes(values[0]);
    const int needleSize = sqlite3_value_bytes(values[1]);
    if (isAscii(text, textSize) && isAscii(needle, needleSize)) {
        const std::string_view hay(reinterpret_cast<const char*>(text), size_t(textSize));
        const std::string_view pin(reinterpret_cast<const char*>(needle), size_t(needleSize));
        // Only the text side is lowered, because the needle arrives already lowered. For example,
        // text "ABC" with needle "bc" matches, but with needle "BC" it does not.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        const auto found =
            std::search(hay.begin(), hay.end(), pin.begin(), pin.end(), [&](char a, char b) { return lower(a) == b; });
        // std::search returns hay.begin() for an empty needle, which only equals hay.end() on an
        // empty text, so the pin.empty() test makes an empty needle match every text.
        sqlite3_result_int(context, found != hay.end() || pin.empty() ? 1 : 0);
        return;
    }
    // Any non-ASCII byte on either side sends the whole text through QString::toLower, the same
    // lowering the caller applied to the needle.
    const QString lowered = QString::fromUtf8(reinterpret_cast<const char*>(text), textSize).toLower();
    sqlite3_result_int(context,
                       lowered.contains(QString::fromUtf8(reinterpret_cast<const char*>(needle), needleSize)) ? 1 : 0);
}

// The flag is read relaxed on every step and exec, so recording costs one load while it is off.
std::atomic<bool> notingGuiStatements{false};

// Only the GUI thread appends, and start() and stop() run there too.
QList<GuiStatement>& guiStatements()
{
    static QList<GuiStatement> noted;
    return noted;
}

// Only the thread that owns the QCoreApplication is recorded; with no application, nothing is.
// Autocommit off means the statement ran inside an open transaction.
void noteOnGuiThread(sqlite3* db, const char* sql)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    guiStatements().append({QString::fromUtf8(sql), sqlite3_get_autocommit(db) == 0});
}

} // namespace

void GuiThreadStatements::start()
{
    // The list is cleared before the flag is raised, so start() always begins an empty record.
    guiStatements().clear();
    notingGuiStatements.store(true);
}

QList<GuiStatement> GuiThreadStatements::stop()
{
    notingGuiStatements.store(false);
    // The list is handed back and left empty for the next start().
    return std::exchange(guiStatements(), {});
}

// ---- Statement ---------------------------------------------------------------

Statement::Statement(sqlite3* db, const QString& sql) : db_(db)
{
    if (!db_)
        throw DbError(SQLITE_MISUSE, QStringLiteral("database is not open"));
    const QByteArray utf8 = sql.toUtf8();
    // On failure, stmt_ is finalised and cleared before throwing, since the destructor does not
    // run for a constructor that throws.
    const int rc = sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = errorText(db_, rc);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw DbError(sqlite3_extended_errcode(db_), message);
    }
}

// Marking the lease in use stops prepare from handing the same cached statement to a second
// Statement.
Statement::Statement(sqlite3* db, detail::CachedStatement* lease) : db_(db), stmt_(lease->stmt), lease_(lease)
{
    lease_->inUse = true;
}

// An owned statement is finalised. A lease that dropCache orphaned is finalised and its entry
// freed here. A live lease is reset and unbound so that the next caller finds it fresh, then
// released.
Statement::~Statement()
{
    if (!lease_) {
        sqlite3_finalize(stmt_);
    } else if (lease_->orphaned) {
        sqlite3_finalize(stmt_);
        delete lease_;
    } else {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
        lease_->inUse = false;
    }
}

// The source is left with no statement and no lease, so its destructor finalises nothing and
// leaves the cache entry alone.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), lease_(other.lease_), columns_(std::move(other.columns_))
{
    other.stmt_ = nullptr;
    other.lease_ = nullptr;
}

void Statement::check(int rc) const
{
    if (rc != SQLITE_OK)
        throw DbError(sqlite3_extended_errcode(db_), errorText(db_, rc));
}

void Statement::bind(const QVariantList& args)
{
    if (!stmt_)
        return;
    // The argument count must equal the placeholder count: SQL with two "?" given three values
    // throws SQLITE_RANGE before anything is bound.
    const int expected = sqlite3_bind_parameter_count(stmt_);
    if (expected != args.size()) {
        throw DbError(SQLITE_RANGE,
                      QStringLiteral("statement expects %1 arguments, got %2").arg(expected).arg(args.size()));
    }
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& v = args[i];
        const int index = i + 1;
        // A null QVariant binds SQL NULL whatever its type, so a null int is stored as NULL, not
        // 0.
        if (v.isNull()) {
            check(sqlite3_bind_null(stmt_, index));
            continue;
        }
        switch (v.typeId()) {
        // Booleans are stored as the integers 1 and 0.
        case QMetaType::Bool: check(sqlite3_bind_int64(stmt_, index, v.toBool() ? 1 : 0)); break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: check(sqlite3_bind_int64(stmt_, index, v.toLongLong())); break;
        case QMetaType::Double:
        case QMetaType::Float: check(sqlite3_bind_double(stmt_, index, v.toDouble())); break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because the QByteArray goes out of
            // scope at the end of this case.
            check(sqlite3_bind_blob64(stmt_, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT));
            break;
        }
        case QMetaType::QDateTime: {
            // Date-times are stored as ISO 8601 text with milliseconds.
            const QByteArray text = v.toDateTime().toString(Qt::ISODateWithMs).toUtf8();
            check(sqlite3_bind_text64(stmt_, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                      SQLITE_UTF8));
            break;
        }
        default: {
            // Every other type is bound as the UTF-8 text of QVariant::toString.
            const QByteArray text = v.toString().toUtf8();
            check(sqlite3_bind_text64(stmt_, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                      SQLITE_UTF8));
            break;
        }
        }
    }
}

bool Statement::step()
{
    if (!stmt_)
        return false;
    // A statement is recorded only on the first step of a run (when it is not yet busy), so a
    // query returning many rows is recorded once.
    if (notingGuiStatements.load(std::memory_order_relaxed) && !sqlite3_stmt_busy(stmt_))
        noteOnGuiThread(db_, sqlite3_sql(stmt_));
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any result other than a row or done throws, carrying the extended code.
    throw DbError(sqlite3_extended_errcode(db_), errorText(db_, rc));
}

// The column names are built once and reused for each Row while the column count stays the same.
Row Statement::row() const
{
    const int count = sqlite3_column_count(stmt_);
    if (columns_.size() != count) {
        columns_.clear();
        columns_.reserve(count);
        for (int i = 0; i < count; ++i)
            columns_.append(QString::fromUtf8(sqlite3_column_name(stmt_, i)));
    }
    QVariantList values;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values.append(value(i));
    return Row(columns_, std::move(values));
}

QVariant Statement::value(int column) const
{
    // A column out of range gives an invalid QVariant rather than reading past the result.
    if (column < 0 || column >= sqlite3_column_count(stmt_))
        return {};
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return qlonglong(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        return QByteArray(data, sqlite3_column_bytes(stmt_, column));
    }
    default: return {};
    }
}

QString Statement::text(int column) const
{
    if (column < 0 || column >= sqlite3_column_count(stmt_))
        return {};
    switch (sqlite3_column_type(stmt_, column)) {
    // NULL gives a null QString, and numbers and blobs go through value() and then toString.
    case SQLITE_NULL: return {};
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
    }
    default: return value(column).toString();
    }
}

double Statement::real(int column) const
{
    if (column < 0 || column >= sqlite3_column_count(stmt_))
        return 0.0;
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL: return 0.0;
    case SQLITE_INTEGER: return double(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, column);
    default: return value(column).toDouble();
    }
}

// The search is linear and returns the first column with that name, or -1 if none has it.
int Statement::columnIndex(QLatin1StringView name) const
{
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        if (name == QLatin1StringView(sqlite3_column_name(stmt_, i)))
            return i;
    }
    return -1;
}

void Statement::reset()
{
    if (!stmt_)
        return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    // A schema change may prepare it anew at the next step, with other columns.
    columns_.clear();
}

// ---- SqlDb -------------------------------------------------------------------

namespace {

// SQLite keeps no tally of the memory it holds: the tally takes one mutex
// on every allocation of every connection, which connections reading on
// several threads at once (an export and its count) then queue on. Set
// before the first connection opens (afterwards SQLite refuses it, and
// keeps its tally).
void configureSqliteOnce()
{
    // A function-local static initialised by a lambda runs once, even when threads race to open.
    static const bool configured = [] {
        const bool memstatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
        installReservingVfs(); // a full disk is an error, not a crash
        return memstatus;
    }();
    (void)configured;
}

} // namespace

SqlDb::SqlDb(const QString& path, Mode mode)
{
    open(path, mode);
}

SqlDb::~SqlDb()
{
    close();
}

void SqlDb::open(const QString& path, Mode mode)
{
    configureSqliteOnce();
    close();
    sqlite3* db = nullptr;
    // A read-only open never creates a file. FULLMUTEX puts the handle in serialized mode, so
    // several threads may use it.
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = errorText(db, rc);
        // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed
        // before throwing.
        sqlite3_close(db);
        throw DbError(rc, message);
    }
    // Extended codes are turned on so that every DbError on this connection carries them.
    sqlite3_extended_result_codes(db, 1);
    // A locked database is retried for up to 5000 ms before the call fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    // The function is flagged deterministic and innocuous so that schema objects and indexes may
    // call it. Its return code is not checked.
    sqlite3_create_function_v2(db, "text_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               &textContains, nullptr, nullptr, nullptr);
    db_ = db;
    path_ = path;
}

void SqlDb::dropCache()
{
    // Entries still leased cannot be finalised here, so they are marked orphaned and left to their
    // Statement.
    for (detail::CachedStatement* cached : std::as_const(cache_)) {
        if (cached->inUse) {
            cached->orphaned = true; // finalised by the Statement that holds it
        } else {
            sqlite3_finalize(cached->stmt);
            delete cached;
        }
    }
    cache_.clear();
}

void SqlDb::close()
{
    dropCache();
    if (db_) {
        // sqlite3_close_v2 defers the real close until any orphaned statements still held are
        // finalised.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void SqlDb::exec(const QString& sql)
{
    if (!db_)
        throw DbError(SQLITE_MISUSE, QStringLiteral("database is not open"));
    if (notingGuiStatements.load(std::memory_order_relaxed))
        noteOnGuiThread(db_, sql.toUtf8().constData());
    char* error = nullptr;
    // sqlite3_exec runs every statement in the text, so a multi-statement script works here,
    // unlike prepare.
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The message from sqlite3_exec is preferred, and sqlite3_free ignores a null pointer.
        const QString message = error ? QString::fromUtf8(error) : errorText(db_, rc);
        sqlite3_free(error);
        throw DbError(sqlite3_extended_errcode(db_), message);
    }
}

Statement SqlDb::prepare(const QString& sql)
{
    if (!db_)
        throw DbError(SQLITE_MISUSE, QStringLiteral("database is not open"));
    // The cache is keyed by exact text. A text whose cached statement is already leased, such as a
    // query nested inside a loop over the same query's rows, gets an uncached statement instead.
    if (detail::CachedStatement* cached = cache_.value(sql)) {
        if (!cached->inUse)
            return Statement(db_, cached);
        return Statement(db_, sql); // a nested use of the same text
    }
    // Texts built from column lists are few; the limit only guards against a
    // caller that makes endless distinct texts.
    constexpr int kCacheLimit = 256;
    // At 256 entries the whole cache is dropped, not just one entry.
    if (cache_.size() >= kCacheLimit)
        dropCache();
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
    const int rc =
        sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = errorText(db_, rc);
        sqlite3_finalize(stmt);
        throw DbError(sqlite3_extended_errcode(db_), message);
    }
    auto* cached = new detail::CachedStatement{stmt};
    cache_.insert(sql, cached);
    return Statement(db_, cached);
}

Rows SqlDb::query(const QString& sql, const QVariantList& args)
{
    Statement stmt = prepare(sql);
    stmt.bind(args);
    Rows rows;
    // Every row is read into memory before the statement is released.
    while (stmt.step())
        rows.append(stmt.row());
    return rows;
}

Row SqlDb::queryOne(const QString& sql, const QVariantList& args)
{
    Statement stmt = prepare(sql);
    stmt.bind(args);
    if (stmt.step())
        return stmt.row();
    // No row gives an empty Row, which scalar() turns into an invalid QVariant.
    return {};
}

QVariant SqlDb::scalar(const QString& sql, const QVariantList& args)
{
    const Row row = queryOne(sql, args);
    // The result is the first column of the first row.
    return row.isEmpty() ? QVariant() : row.values().first();
}

int SqlDb::execute(const QString& sql, const QVariantList& args)
{
    Statement stmt = prepare(sql);
    stmt.bind(args);
    // The statement is stepped to completion, and any rows it yields are discarded.
    // sqlite3_changes counts the rows of the last completed INSERT, UPDATE or DELETE, not those
    // changed by triggers.
    while (stmt.step()) {}
    return sqlite3_changes(db_);
}

qint64 SqlDb::insertWith(const QString& verb, const QString& table, const Row& row)
{
    // Column and table names are spliced into the SQL, so they are checked against the schema
    // first. For example, row {name, price} into products becomes "INSERT OR REPLACE INTO products
    // (name,price) VALUES (?,?)".
    Schema::requireColumns(table, row.columns());
    if (row.isEmpty())
        throw DbError(SQLITE_MISUSE, QStringLiteral("insert into %1 without columns").arg(table));
    QStringList marks;
    for (int i = 0; i < row.size(); ++i)
        marks.append(QStringLiteral("?"));
    const QString sql = QStringLiteral("%1 INTO %2 (%3) VALUES (%4)")
                            .arg(verb, table, row.columns().join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    execute(sql, row.values());
    return lastInsertRowId();
}

qint64 SqlDb::insert(const QString& table, const Row& row)
{
    return insertWith(QStringLiteral("INSERT OR REPLACE"), table, row);
}

qint64 SqlDb::insertNew(const QString& table, const Row& row)
{
    return insertWith(QStringLiteral("INSERT"), table, row);
}

int SqlDb::insertIfMissing(const QString& table, const Row& row)
{
    insertWith(QStringLiteral("INSERT OR IGNORE"), table, row);
    // This returns 1 when the row was inserted and 0 when a conflict made SQLite ignore it, which
    // lastInsertRowId could not show.
    return changes();
}

int SqlDb::update(const QString& table, const Row& values, const QString& where, const QVariantList& whereArgs)
{
    Schema::requireColumns(table, values.columns());
    if (values.isEmpty())
        throw DbError(SQLITE_MISUSE, QStringLiteral("update of %1 without columns").arg(table));
    QStringList sets;
    for (const QString& column : values.columns())
        sets.append(column + QStringLiteral("=?"));
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(table, sets.join(QLatin1Char(',')));
    // An empty where updates every row of the table.
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    // The SET values are bound first, so the placeholders in where are numbered after them.
    return execute(sql, values.values() + whereArgs);
}

qint64 SqlDb::lastInsertRowId() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int SqlDb::changes() const
{
    return db_ ? sqlite3_changes(db_) : 0;
}

bool SqlDb::inTransaction() const
{
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

// The caller picks the opening statement, for example "BEGIN IMMEDIATE". If a step throws, the
// transaction is rolled back, a failing rollback is swallowed, and the original exception is
// rethrown.
void runTransaction(SqlDb& db, const QString& begin, const std::function<void()>& steps)
{
    db.exec(begin);
    try {
        steps();
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            db.exec(QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {}
        throw;
    }
}

// A connection has one progress handler, so a second StopWhen replaces the first. When the flag is
// true, the handler returns non-zero, which interrupts the running statement, and step then
// throws. Only a pointer to the flag is kept, so the flag must outlive this object.
StopWhen::StopWhen(SqlDb& db, const std::atomic<bool>& flag) : handle_(db.handle())
{
    // Asked every thousand steps of a statement.
    sqlite3_progress_handler(
        handle_, 1000,
        [](void* stop) -> int { return static_cast<const std::atomic<bool>*>(stop)->load(std::memory_order_relaxed); },
        const_cast<std::atomic<bool>*>(&flag));
}

StopWhen::~StopWhen()
{
    // Clears whichever progress handler the connection has.
    sqlite3_progress_handler(handle_, 0, nullptr, nullptr);
}

} // namespace twl
