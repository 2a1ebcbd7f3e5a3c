#pragma once

#include <QString>
#include <QStringList>

namespace twl {

class SqlDb;

// The local database layout: the 19 tables with their columns, the indexes,
// and the open procedure that brings any file to the current version.
namespace Schema {

constexpr int kVersion = 6;

// Table names in the order of creation.
const QStringList& tables();
bool isTable(const QString& table);
// Column names of a table in the order of creation; empty for an unknown table.
const QStringList& columns(const QString& table);
bool hasColumn(const QString& table, const QString& column);
// Throws DbError when the table is unknown or a column does not belong to it.
void requireColumns(const QString& table, const QStringList& columns);

// Index names created by the schema (the eight of the layout and any added
// for query speed).
QStringList indexNames();
// The names of the indexes added for query speed alone, created IF NOT EXISTS
// at every open.
QStringList speedIndexNames();

// The whole schema as SQL statements, in creation order.
QStringList createStatements();

// The settings of the writing connection, as PRAGMA statements in the order
// they run: write-ahead log (readers never block the writer, nor it them),
// every commit synced to disk, a 64 MB page cache, temporary tables and
// sorts in memory, foreign keys enforced.
QStringList writerPragmas();
// The settings of a read-only connection (page cache, temporary store).
// On the writing connection they also set back those of a bulk write.
QStringList readerPragmas();
// The settings of the writing connection while it writes a great many
// records at once (a new machine's first sync): an 8 MB page cache, and
// sorts and temporary tables in files once they outgrow it, so that the
// memory the write takes does not grow with the records it writes.
QStringList bulkWritePragmas();

// Opens (configures, creates or upgrades) an already connected database.
// Throws DbError and leaves user_version unchanged when a step fails.
void openProcedure(SqlDb& db);
// Configures a read-only connection to a file that openProcedure has opened.
void openReader(SqlDb& db);
// Copies the write-ahead log into the database file without waiting: frames
// that a background reader's older snapshot still needs stay in the log.
// (Closing the last connection checkpoints the rest and removes the log.)
void checkpoint(SqlDb& db);

} // namespace Schema

} // namespace twl
