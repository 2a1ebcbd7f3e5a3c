#include "core/sync/pull_store.h"

#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/logging/log_categories.h"
#include "core/services/role_rules.h"
#include "core/sync/sync_internal.h"
#include "core/utils/server_stamps.h"

#include <QHash>
#include <QJsonDocument>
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

// What of a pulled row this machine keeps as it is, per id: the columns
// that a change still waiting to be sent (refused or waiting for its author
// included) wrote, every column for a new or removed record, and a batch's
// stock that such a sale line or adjustment moved (this machine's figure
// until the server has counted it too). Other machines' changes to the
// other columns are written.
struct Kept {
    bool whole = false;
    QSet<QString> columns;
};

const QString kStockColumn = QStringLiteral("current_qty_base_unit");

QHash<QString, Kept> keptColumns(SqlDb& db, const QString& table)
{
    QHash<QString, Kept> kept;
    for (const Row& row : db.query(QStringLiteral("SELECT record_id, operation, "
                                                  "  CASE WHEN operation = 'UPDATE' THEN payload END AS payload "
                                                  "FROM sync_queue WHERE table_name=?"),
                                   {table})) {
        Kept& entry = kept[row.text(QStringLiteral("record_id"))];
        if (row.text(QStringLiteral("operation")) != QLatin1String("UPDATE")) {
            entry.whole = true;
            continue;
        }
        const QJsonObject payload = QJsonDocument::fromJson(row.text(QStringLiteral("payload")).toUtf8()).object();
        if (payload.isEmpty())
            entry.whole = true;
        for (auto it = payload.constBegin(); it != payload.constEnd(); ++it)
            entry.columns.insert(it.key());
        if (payload.contains(QStringLiteral("stock_adjustment_id")))
            entry.columns.insert(kStockColumn);
    }
    if (table == QLatin1String("batches")) {
        for (const Row& row : db.query(QStringLiteral("SELECT DISTINCT si.batch_id FROM sync_queue q "
                                                      "JOIN sale_items si ON si.id = q.record_id "
                                                      "WHERE q.table_name = 'sale_items'")))
            kept[row.text(QStringLiteral("batch_id"))].columns.insert(kStockColumn);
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
          ownedByBusiness_(columns_.contains(QStringLiteral("business_id"))), kept_(keptColumns(db, table))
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
    // or an object. Those that are only written into a new row come last,
    // counted by `insertOnly`: the kept ones (with the record's values), and
    // a cost the server withholds (from a role that sees none) as 0.
    std::optional<Fields> fieldsOf(const QJsonObject& record, const QString& id, const Kept* kept,
                                   int& insertOnly) const;
    // One upsert per set of columns carried, prepared once for the page. It
    // writes only those columns (the last `insertOnly` of them only into a
    // new row). The names come from the schema's list, never from the
    // record's keys.
    Statement& upsertFor(const QStringList& columns, int insertOnly);
    void fail(const QString& id, const QString& reason, const QJsonObject& record);

    SqlDb& db_;
    const QString& table_;
    const QString& businessId_;
    const QStringList& columns_;
    const bool ownedByBusiness_;
    const QHash<QString, Kept> kept_;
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
    const auto keptIt = kept_.constFind(id);
    const Kept* kept = keptIt == kept_.constEnd() ? nullptr : &*keptIt;
    if (kept && kept->whole) {
        qCInfo(twl::log::sync).noquote()
            << QStringLiteral("%1 %2: local change waiting to be sent, kept").arg(table_, id);
        return;
    }
    int insertOnly = 0;
    const std::optional<Fields> fields = fieldsOf(record, id, kept, insertOnly);
    if (!fields)
        return fail(id, QStringLiteral("a value is a list or an object"), record);
    if (kept) {
        qCInfo(twl::log::sync).noquote()
            << QStringLiteral("%1 %2: columns changed here kept: %3")
                   .arg(table_, id, QStringList(kept->columns.begin(), kept->columns.end()).join(QStringLiteral(", ")));
    }
    Statement& upsert = upsertFor(fields->columns, insertOnly);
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

std::optional<Fields> PageWriter::fieldsOf(const QJsonObject& record, const QString& id, const Kept* kept,
                                           int& insertOnly) const
{
    Fields fields;
    Fields onInsert;
    for (const QString& column : columns_) {
        if (isLocalOnly(table_, column) || !record.contains(column))
            continue;
        const QJsonValue field = record.value(column);
        if (field.isArray() || field.isObject())
            return std::nullopt;
        Fields& into = kept && column != QLatin1String("id") && kept->columns.contains(column) ? onInsert : fields;
        into.columns.append(column);
        // The server's stamps are instants in UTC; this machine keeps its
        // local times.
        const bool stamp = column == QLatin1String("created_at") || column == QLatin1String("updated_at");
        into.values.append(stamp && field.isString() ? QVariant(localFromServerStamp(field.toString()))
                                                     : field.toVariant());
    }
    fields.columns.append(onInsert.columns);
    fields.values.append(onInsert.values);
    insertOnly = int(onInsert.columns.size());
    for (const QString& cost : role_rules::costColumns(table_)) {
        if (!record.contains(cost) && columns_.contains(cost)) {
            fields.columns.append(cost);
            fields.values.append(0.0);
            ++insertOnly;
        }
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

Statement& PageWriter::upsertFor(const QStringList& columns, int insertOnly)
{
    const QString key = columns.join(u',') + u'/' + QString::number(insertOnly);
    auto it = upserts_.find(key);
    if (it != upserts_.end())
        return it->second;
    QStringList sets;
    for (qsizetype i = 0; i < columns.size() - insertOnly; ++i) {
        if (columns[i] != QLatin1String("id"))
            sets.append(QStringLiteral("%1=excluded.%1").arg(columns[i]));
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
