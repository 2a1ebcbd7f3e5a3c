#include "core/sync/pull_store.h"

#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/services/role_rules.h"
#include "core/sync/sync_internal.h"
#include "core/utils/formatters.h"
#include "core/utils/server_stamps.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <QStringList>

#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(sync, "twl.sync", QtWarningMsg)
} // namespace
} // namespace twl::log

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

// Server stamps (UTC) as this machine's local Timestamps, as
// localFromServerStamp gives them, with the zone's offset looked up once per
// quarter of an hour that stamps fall in rather than once per stamp.
class LocalStamps {
public:
    QString fromServer(const QString& text)
    {
        const std::optional<LocalParts> parts = localParts(text);
        if (!parts || text.size() <= 10 || !parts->date.isValid() || !parts->time.isValid())
            return localFromServerStamp(text);
        const qint64 utc = (parts->date.toJulianDay() - kEpochDay) * 86400 + parts->time.msecsSinceStartOfDay() / 1000;
        const std::optional<int> offset = offsetAt(utc);
        if (!offset)
            return localFromServerStamp(text);
        const qint64 local = utc + *offset;
        const qint64 day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
        const QDate date = QDate::fromJulianDay(day + kEpochDay);
        const int secs = int(local - day * 86400);
        if (date.year() < 1000 || date.year() > 9999)
            return localFromServerStamp(text);
        // "yyyy-MM-ddTHH:mm:ss.zzz"
        char out[23];
        const auto put = [&out](int at, int value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                out[at + i] = char('0' + value % 10);
        };
        put(0, date.year(), 4);
        out[4] = '-';
        put(5, date.month(), 2);
        out[7] = '-';
        put(8, date.day(), 2);
        out[10] = 'T';
        put(11, secs / 3600, 2);
        out[13] = ':';
        put(14, secs / 60 % 60, 2);
        out[16] = ':';
        put(17, secs % 60, 2);
        out[19] = '.';
        put(20, parts->time.msec(), 3);
        return QString::fromLatin1(out, 23);
    }

private:
    static constexpr qint64 kEpochDay = 2440588; // the Julian day of 1970-01-01
    static constexpr qint64 kSpan = 900;

    // The local zone's offset throughout the quarter hour of `utc`; none
    // when it changes within it.
    std::optional<int> offsetAt(qint64 utc)
    {
        const qint64 span = utc >= 0 ? utc / kSpan : (utc - kSpan + 1) / kSpan;
        if (span == lastSpan_)
            return lastOffset_;
        const auto offset = [](qint64 at) {
            return QDateTime::fromSecsSinceEpoch(at, Qt::UTC).toLocalTime().offsetFromUtc();
        };
        const int first = offset(span * kSpan);
        if (offset(span * kSpan + kSpan - 1) != first)
            return std::nullopt;
        lastSpan_ = span;
        lastOffset_ = first;
        return first;
    }

    qint64 lastSpan_ = std::numeric_limits<qint64>::min();
    std::optional<int> lastOffset_;
};

// A column of the pulled table as the writer treats it.
struct Column {
    QString name;
    bool writable = false; // not kept by this machine alone
    bool stamp = false;    // a change time, sent in UTC
    bool cost = false;     // withheld from a role that sees no costs
};

// The columns a record carries (bits of the table's columns) and their
// values: those written always, then those written only into a new row.
struct Fields {
    quint64 always = 0;
    quint64 onInsert = 0;
    QVariantList values;
};

// Writes the records of one page of one table.
class PageWriter {
public:
    PageWriter(SqlDb& db, const QString& table, const QString& businessId)
        : db_(db), table_(table), businessId_(businessId),
          ownedByBusiness_(Schema::columns(table).contains(QStringLiteral("business_id"))),
          kept_(keptColumns(db, table))
    {
        const QStringList& costs = role_rules::costColumns(table);
        for (const QString& name : Schema::columns(table)) {
            Column column;
            column.name = name;
            column.writable = !isLocalOnly(table, name);
            column.stamp = name == QLatin1String("created_at") || name == QLatin1String("updated_at");
            column.cost = costs.contains(name);
            columns_.push_back(column);
        }
        if (columns_.size() > 64)
            throw std::logic_error("a pulled table of more than 64 columns");
    }

    void write(const QJsonValue& value);
    // The upserts are finalised before the caller commits.
    StoredPage finish()
    {
        upserts_.clear();
        return page_;
    }

private:
    // The known, writable columns of `record`; none when a value is a list
    // or an object. Those that are only written into a new row: the kept
    // ones (with the record's values), and a cost the server withholds (from
    // a role that sees none) as 0.
    std::optional<Fields> fieldsOf(const QJsonObject& record, const QString& id, const Kept* kept);
    // One upsert per set of columns carried, prepared once for the page. It
    // writes only those columns (the `onInsert` ones only into a new row).
    // The names come from the schema's list, never from the record's keys.
    Statement& upsertFor(const Fields& fields);
    void fail(const QString& id, const QString& reason, const QJsonObject& record);

    SqlDb& db_;
    const QString& table_;
    const QString& businessId_;
    std::vector<Column> columns_;
    const bool ownedByBusiness_;
    const QHash<QString, Kept> kept_;
    std::map<std::pair<quint64, quint64>, Statement> upserts_;
    LocalStamps stamps_;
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
    const std::optional<Fields> fields = fieldsOf(record, id, kept);
    if (!fields)
        return fail(id, QStringLiteral("a value is a list or an object"), record);
    if (kept) {
        qCInfo(twl::log::sync).noquote()
            << QStringLiteral("%1 %2: columns changed here kept: %3")
                   .arg(table_, id, QStringList(kept->columns.begin(), kept->columns.end()).join(QStringLiteral(", ")));
    }
    Statement& upsert = upsertFor(*fields);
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

std::optional<Fields> PageWriter::fieldsOf(const QJsonObject& record, const QString& id, const Kept* kept)
{
    Fields fields;
    QVariantList onInsert;
    qsizetype known = 0;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const Column& column = columns_[i];
        const auto field = record.constFind(column.name);
        if (field == record.constEnd()) {
            if (column.cost && column.writable) {
                fields.onInsert |= quint64(1) << i;
                onInsert.append(0.0);
            }
            continue;
        }
        ++known;
        if (!column.writable)
            continue;
        const QJsonValue value = *field;
        if (value.isArray() || value.isObject())
            return std::nullopt;
        const bool keptHere = kept && column.name != QLatin1String("id") && kept->columns.contains(column.name);
        (keptHere ? fields.onInsert : fields.always) |= quint64(1) << i;
        // The server's stamps are instants in UTC; this machine keeps its
        // local times.
        (keptHere ? onInsert : fields.values)
            .append(column.stamp && value.isString() ? QVariant(stamps_.fromServer(value.toString()))
                                                     : value.toVariant());
    }
    fields.values.append(onInsert);
    if (known < record.size()) {
        QStringList dropped;
        const QStringList& names = Schema::columns(table_);
        for (const QString& key : record.keys()) {
            if (!names.contains(key))
                dropped.append(key);
        }
        qCInfo(twl::log::sync).noquote()
            << QStringLiteral("%1 %2: unknown keys left out: %3").arg(table_, id, dropped.join(QStringLiteral(", ")));
    }
    return fields;
}

Statement& PageWriter::upsertFor(const Fields& fields)
{
    const std::pair<quint64, quint64> key{fields.always, fields.onInsert};
    auto it = upserts_.find(key);
    if (it != upserts_.end())
        return it->second;
    QStringList names;
    QStringList sets;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!(fields.always >> i & 1))
            continue;
        names.append(columns_[i].name);
        if (columns_[i].name != QLatin1String("id"))
            sets.append(QStringLiteral("%1=excluded.%1").arg(columns_[i].name));
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (fields.onInsert >> i & 1)
            names.append(columns_[i].name);
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(id) DO %4")
                            .arg(table_, names.join(QStringLiteral(", ")), placeholders(names.size()),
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
    // What else a page's rows keep in step goes here, once per page, in the
    // same transaction.
    return writer.finish();
}

} // namespace twl::sync_detail
