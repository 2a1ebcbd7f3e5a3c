#include "core/sync/pull_store.h"

#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/logging/log_categories.h"
#include "core/sync/sync_internal.h"
#include "core/utils/server_stamps.h"

#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <map>

namespace twl::sync_detail {

namespace {

// Columns that this machine keeps for itself and a pull never writes: when
// the row was last sent, whether it was sent, and what the business owes a
// supplier (kept locally from its purchases and payments; the server's copy
// is never updated).
bool isLocalOnly(const QString& table, const QString& column)
{
    if (column == QLatin1String("last_synced_at") || column == QLatin1String("is_synced"))
        return true;
    return table == QLatin1String("suppliers") && column == QLatin1String("balance_owed");
}

// The ids of `table` that a pull leaves as they are: rows with a change
// still waiting to be sent, and a batch whose stock a sale line still
// waiting to be sent moved (this machine's figure until the server has
// counted the line too).
QSet<QString> keptIds(SqlDb& db, const QString& table)
{
    QSet<QString> kept;
    for (const Row& row :
         db.query(QStringLiteral("SELECT DISTINCT record_id FROM sync_queue WHERE table_name=?"), {table}))
        kept.insert(row.text(QStringLiteral("record_id")));
    if (table == QLatin1String("batches")) {
        for (const Row& row : db.query(QStringLiteral("SELECT DISTINCT si.batch_id FROM sync_queue q "
                                                      "JOIN sale_items si ON si.id = q.record_id "
                                                      "WHERE q.table_name = 'sale_items'")))
            kept.insert(row.text(QStringLiteral("batch_id")));
    }
    return kept;
}

// The columns a record carries and their values.
struct Fields {
    QStringList columns;
    QVariantList values;
};

// Writes the records of one page of one table.
class PageWriter {
public:
    PageWriter(SqlDb& db, const QString& table, const QString& businessId)
        : db_(db), table_(table), businessId_(businessId), columns_(Schema::columns(table)),
          ownedByBusiness_(columns_.contains(QStringLiteral("business_id"))), kept_(keptIds(db, table))
    {}

    void write(const QJsonValue& value);
    // The upserts are finalised before the caller commits.
    StoredPage finish()
    {
        upserts_.clear();
        return page_;
    }

private:
    // The known, writable columns of `record`; none when a value is a list
    // or an object.
    std::optional<Fields> fieldsOf(const QJsonObject& record, const QString& id) const;
    // One upsert per set of columns carried, prepared once for the page. It
    // writes only those columns. The names come from the schema's list,
    // never from the record's keys.
    Statement& upsertFor(const QStringList& columns);
    void fail(const QString& id, const QString& reason, const QJsonObject& record);

    SqlDb& db_;
    const QString& table_;
    const QString& businessId_;
    const QStringList& columns_;
    const bool ownedByBusiness_;
    const QSet<QString> kept_;
    std::map<QString, Statement> upserts_;
    StoredPage page_;
};

void PageWriter::write(const QJsonValue& value)
{
    const QJsonObject record = value.toObject();
    const QJsonValue idValue = record.value(QStringLiteral("id"));
    if (!value.isObject() || !idValue.isString() || idValue.toString().isEmpty())
        return fail(QString(), QStringLiteral("a record without an id"), record);
    const QString id = idValue.toString();
    if (ownedByBusiness_ && record.value(QStringLiteral("business_id")).toString() != businessId_) {
        qCWarning(twl::log::sync).noquote()
            << QStringLiteral("✗ %1 %2: record of another business skipped").arg(table_, id);
        return;
    }
    if (kept_.contains(id)) {
        qCInfo(twl::log::sync).noquote()
            << QStringLiteral("%1 %2: local change waiting to be sent, kept").arg(table_, id);
        return;
    }
    const std::optional<Fields> fields = fieldsOf(record, id);
    if (!fields)
        return fail(id, QStringLiteral("a value is a list or an object"), record);
    Statement& upsert = upsertFor(fields->columns);
    try {
        upsert.bind(fields->values);
        upsert.step();
        upsert.reset();
        ++page_.saved;
    } catch (const DbError& error) {
        upsert.reset();
        fail(id, error.message(), record);
    }
}

std::optional<Fields> PageWriter::fieldsOf(const QJsonObject& record, const QString& id) const
{
    Fields fields;
    for (const QString& column : columns_) {
        if (isLocalOnly(table_, column) || !record.contains(column))
            continue;
        const QJsonValue field = record.value(column);
        if (field.isArray() || field.isObject())
            return std::nullopt;
        fields.columns.append(column);
        // The server's stamps are instants in UTC; this machine keeps its
        // local times.
        const bool stamp = column == QLatin1String("created_at") || column == QLatin1String("updated_at");
        fields.values.append(stamp && field.isString() ? QVariant(localFromServerStamp(field.toString()))
                                                       : field.toVariant());
    }
    QStringList dropped;
    for (const QString& key : record.keys()) {
        if (!columns_.contains(key))
            dropped.append(key);
    }
    if (!dropped.isEmpty()) {
        qCInfo(twl::log::sync).noquote()
            << QStringLiteral("%1 %2: unknown keys left out: %3").arg(table_, id, dropped.join(QStringLiteral(", ")));
    }
    return fields;
}

Statement& PageWriter::upsertFor(const QStringList& columns)
{
    const QString key = columns.join(u',');
    auto it = upserts_.find(key);
    if (it != upserts_.end())
        return it->second;
    QStringList sets;
    for (const QString& column : columns) {
        if (column != QLatin1String("id"))
            sets.append(QStringLiteral("%1=excluded.%1").arg(column));
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(id) DO %4")
                            .arg(table_, columns.join(QStringLiteral(", ")), placeholders(columns.size()),
                                 sets.isEmpty() ? QStringLiteral("NOTHING")
                                                : QStringLiteral("UPDATE SET ") + sets.join(QStringLiteral(", ")));
    return upserts_.emplace(key, db_.prepare(sql)).first->second;
}

void PageWriter::fail(const QString& id, const QString& reason, const QJsonObject& record)
{
    qCWarning(twl::log::sync).noquote() << QStringLiteral("✗ Insert into %1 failed: %2\n  record keys: %3")
                                               .arg(table_, reason, record.keys().join(QStringLiteral(", ")));
    if (page_.unstored++ == 0)
        page_.firstReason =
            QStringLiteral("%1 %2: %3").arg(table_, id.isEmpty() ? QStringLiteral("(no id)") : id, reason);
}

} // namespace

StoredPage storeRecords(SqlDb& db, const QString& table, const QString& businessId, const QJsonArray& records)
{
    PageWriter writer(db, table, businessId);
    for (const QJsonValue& value : records)
        writer.write(value);
    return writer.finish();
}

} // namespace twl::sync_detail
