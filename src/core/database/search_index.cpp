#include "core/database/search_index.h"
#include "core/database/schema_objects.h"

#include "core/database/sql_db.h"

#include <QHash>
#include <QLoggingCategory>

#include <algorithm>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(db, "twl.db", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl::SearchIndex {

namespace {

// The owners' texts the index holds: the table (the kind of its rows) and
// the column searched.
struct Source {
    QString table;
    QString column;
};

const QList<Source>& sources()
{
    static const QList<Source> list = {
        {QStringLiteral("products"), QStringLiteral("name")},
        {QStringLiteral("batches"), QStringLiteral("batch_number")},
        {QStringLiteral("customers"), QStringLiteral("name")},
    };
    return list;
}

// 1 when `value` is a text of ASCII characters alone (no NUL, no byte of
// 128 or more, whatever its encoding's faults): the texts whose lowering
// SQLite's and Qt's agree on.
QString asciiTest(const QString& value)
{
    return QStringLiteral("(typeof(%1) = 'text' AND length(%1) = length(CAST(%1 AS BLOB)) "
                          "AND %1 NOT GLOB ('*[^' || char(1) || '-' || char(127) || ']*'))")
        .arg(value);
}

QString insertOwner(const Source& source)
{
    return QStringLiteral("INSERT INTO search_texts (kind, owner_id, text, ascii) VALUES ('%1', new.id, new.%2, %3) "
                          "ON CONFLICT (owner_id, kind) DO UPDATE SET text = excluded.text, ascii = excluded.ascii "
                          "WHERE text IS NOT excluded.text;")
        .arg(source.table, source.column, asciiTest(QStringLiteral("new.") + source.column));
}

QString deleteOwner(const Source& source, const QString& when = {})
{
    return QStringLiteral("DELETE FROM search_texts WHERE owner_id = old.id AND kind = '%1'%2;")
        .arg(source.table, when);
}

// One thing the index adds to the file: its name and the statement that
// makes it.
using Object = SchemaObject;

Object trigger(const QString& name, const QString& body)
{
    return {name, QStringLiteral("CREATE TRIGGER %1 %2").arg(name, body)};
}

// What the index adds, in the order it is made: the texts (filled from the
// owners before their indexes exist, a bulk build), their indexes, the
// trigrams (filled from the texts), and the triggers. The owners' writes go
// to search_texts, and its rows' writes to search_grams. A write that
// changes no text (a pulled record as it was, a stock count, an INSERT OR
// REPLACE of the same name) changes nothing in the index; an INSERT OR
// REPLACE deletes its old row without delete triggers and lands on the same
// owner_id.
const QList<Object>& objects()
{
    static const QList<Object> list = [] {
        QList<Object> out{
            {QStringLiteral("search_texts"),
             QStringLiteral("CREATE TABLE search_texts (key INTEGER PRIMARY KEY, kind TEXT NOT NULL, owner_id TEXT, "
                            "text TEXT, ascii INTEGER NOT NULL)")},
            {QStringLiteral("idx_search_texts_owner"),
             QStringLiteral("CREATE UNIQUE INDEX idx_search_texts_owner ON search_texts (owner_id, kind)")},
            {QStringLiteral("idx_search_texts_wide"),
             QStringLiteral("CREATE INDEX idx_search_texts_wide ON search_texts (kind) WHERE ascii = 0")},
            {QStringLiteral("search_grams"),
             QStringLiteral("CREATE VIRTUAL TABLE search_grams USING fts5(text, tokenize = 'trigram')")},
            trigger(QStringLiteral("search_texts_insert"),
                    QStringLiteral("AFTER INSERT ON search_texts WHEN new.ascii BEGIN "
                                   "INSERT INTO search_grams (rowid, text) VALUES (new.key, new.text); END")),
            trigger(QStringLiteral("search_texts_update"),
                    QStringLiteral("AFTER UPDATE ON search_texts BEGIN "
                                   "DELETE FROM search_grams WHERE rowid = old.key; "
                                   "INSERT INTO search_grams (rowid, text) SELECT new.key, new.text WHERE new.ascii; "
                                   "END")),
            trigger(QStringLiteral("search_texts_delete"),
                    QStringLiteral("AFTER DELETE ON search_texts BEGIN "
                                   "DELETE FROM search_grams WHERE rowid = old.key; END")),
        };
        for (const Source& source : sources()) {
            const QString prefix = QStringLiteral("search_") + source.table;
            out << trigger(prefix + QStringLiteral("_insert"),
                           QStringLiteral("AFTER INSERT ON %1 BEGIN %2 END").arg(source.table, insertOwner(source)));
            out << trigger(prefix + QStringLiteral("_update"),
                           QStringLiteral("AFTER UPDATE OF id, %2 ON %1 WHEN old.id IS NOT new.id OR old.%2 IS NOT "
                                          "new.%2 BEGIN %3 %4 END")
                               .arg(source.table, source.column,
                                    deleteOwner(source, QStringLiteral(" AND old.id IS NOT new.id")),
                                    insertOwner(source)));
            out << trigger(prefix + QStringLiteral("_delete"),
                           QStringLiteral("AFTER DELETE ON %1 BEGIN %2 END").arg(source.table, deleteOwner(source)));
        }
        return out;
    }();
    return list;
}

// Whether this SQLite has FTS5: a table in the connection's own temporary
// schema is made and dropped, the file untouched.
bool hasFts5(SqlDb& db)
{
    try {
        db.exec(QStringLiteral("CREATE VIRTUAL TABLE temp.search_probe USING fts5(text)"));
        db.exec(QStringLiteral("DROP TABLE temp.search_probe"));
        return true;
    } catch (const DbError&) {
        return false;
    }
}

void dropTriggers(SqlDb& db)
{
    for (const Object& object : objects())
        if (object.sql.startsWith(QLatin1String("CREATE TRIGGER")))
            db.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + object.name);
}

// The index made afresh from the owners' rows, in one transaction.
void build(SqlDb& db)
{
    runTransaction(db, QStringLiteral("BEGIN IMMEDIATE"), [&db] {
        dropTriggers(db);
        db.exec(QStringLiteral("DROP TABLE IF EXISTS search_grams"));
        db.exec(QStringLiteral("DROP TABLE IF EXISTS search_texts"));
        for (const Object& object : objects()) {
            db.exec(object.sql);
            if (object.name == QLatin1String("search_texts")) {
                for (const Source& source : sources())
                    db.exec(QStringLiteral("INSERT INTO search_texts (kind, owner_id, text, ascii) "
                                           "SELECT '%1', id, %2, %3 FROM %1")
                                .arg(source.table, source.column, asciiTest(source.column)));
            } else if (object.name == QLatin1String("search_grams")) {
                db.exec(QStringLiteral(
                    "INSERT INTO search_grams (rowid, text) SELECT key, text FROM search_texts WHERE ascii"));
            }
        }
    });
}

bool isAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0 && c.unicode() < 0x80; });
}

// An FTS5 query of the one phrase `text`, every character taken as it is.
QString phrase(QString text)
{
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

void open(SqlDb& db)
{
    try {
        if (!hasFts5(db)) {
            drop(db); // the triggers would refuse every write of an owner here
            return;
        }
        if (!objectsAsWritten(db, objects()))
            build(db);
    } catch (const DbError& error) {
        qCWarning(log::db).noquote() << "search index not built:" << error.message();
    }
}

void drop(SqlDb& db)
{
    dropTriggers(db);
    db.exec(QStringLiteral("DROP TABLE IF EXISTS search_texts"));
}

bool present(SqlDb& db)
{
    return storedObjects(db, objects()).size() == objects().size();
}

QStringList tables()
{
    return {QStringLiteral("search_texts"), QStringLiteral("search_grams")};
}

QStringList indexes()
{
    return {QStringLiteral("idx_search_texts_owner"), QStringLiteral("idx_search_texts_wide")};
}

bool narrows(SqlDb& db, const QString& needle)
{
    return (!isAscii(needle) || needle.size() >= kShortestNeedle) && present(db);
}

std::optional<Candidates> candidates(SqlDb& db, const QString& table, const QString& needle)
{
    if (!narrows(db, needle))
        return std::nullopt;
    const bool ascii = isAscii(needle);
    // An ASCII text lowers to ASCII: a needle beyond ASCII is held only by
    // the texts beyond it, which are candidates all the same.
    Candidates found{QStringLiteral("SELECT owner_id FROM search_texts WHERE ascii = 0 AND kind = ?"), {table}};
    if (ascii) {
        found.sql =
            QStringLiteral("SELECT t.owner_id FROM search_grams JOIN search_texts t ON t.key = search_grams.rowid "
                           "WHERE search_grams MATCH ? AND t.kind = ? UNION ALL ")
            + found.sql;
        found.args = QVariantList{phrase(needle), table} + found.args;
    }
    return found;
}

} // namespace twl::SearchIndex
