/*
 * Reads back from a file's sqlite_schema the stored statements of a list of schema objects and
 * compares them with the statements the code makes now. storedObjects fetches them in one query,
 * and objectsAsWritten builds on it to answer whether each object is there exactly as written.
 */
#include "core/database/schema_objects.h"

#include "core/database/sql_db.h"

#include <QStringList>
#include <QVariantList>

#include <algorithm>

namespace twl {

QHash<QString, QString> storedObjects(SqlDb& db, const QList<SchemaObject>& objects)
{
    QVariantList names;
    for (const SchemaObject& object : objects)
        names << object.name;
    // One placeholder per name, e.g. three names give "?,?,?,".chopped(1), which is "?,?,?".
    const QString marks = QStringLiteral("?,").repeated(names.size()).chopped(1);
    QHash<QString, QString> found;
    for (const Row& row :
         db.query(QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE name IN (%1)").arg(marks), names))
        found.insert(row.text(QStringLiteral("name")), row.text(QStringLiteral("sql")));
    return found;
}

bool objectsAsWritten(SqlDb& db, const QList<SchemaObject>& objects)
{
    const QHash<QString, QString> found = storedObjects(db, objects);
    // The comparison is of exact statement text, so an object that is missing or was made by a
    // different statement counts as not written.
    return std::all_of(objects.cbegin(), objects.cend(),
                       [&found](const SchemaObject& object) { return found.value(object.name) == object.sql; });
}

} // namespace twl
