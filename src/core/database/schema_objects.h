#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace twl {

class SqlDb;

// A table, index or trigger the code makes, by its name and the statement
// that makes it (as SQLite keeps it in sqlite_schema).
struct SchemaObject {
    QString name;
    QString sql;
};

// The names and statements of those of `objects` the file holds.
QHash<QString, QString> storedObjects(SqlDb& db, const QList<SchemaObject>& objects);

// Whether the file holds every one of `objects` as the code makes it now:
// one made by other code (an earlier release's) is to be made again.
bool objectsAsWritten(SqlDb& db, const QList<SchemaObject>& objects);

} // namespace twl
