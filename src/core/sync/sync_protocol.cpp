// The two exchanges of the sync engine with the server: the push of queued
// changes to "/sync/push" and the pull of one table from "/sync/pull/<table>".

#include "core/sync/sync_service.h"

#include "core/database/db_notifier.h"
#include "core/database/db_worker.h"
#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/logging/log_categories.h"
#include "core/network/api_client.h"
#include "core/platform/app_services.h"
#include "core/platform/preferences.h"
#include "core/sync/pull_answer.h"
#include "core/sync/sync_answer.h"
#include "core/sync/sync_internal.h"
#include "core/utils/background_task.h"
#include "core/utils/formatters.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace twl {

using sync_detail::placeholders;

namespace {

// Parents before the rows that point at them; any other table goes last.
int tableRank(const QString& table)
{
    static const QHash<QString, int> ranks = {
        {QStringLiteral("products"), 0},           {QStringLiteral("product_units"), 1},
        {QStringLiteral("customers"), 2},          {QStringLiteral("suppliers"), 3},
        {QStringLiteral("purchases"), 4},          {QStringLiteral("batches"), 5},
        {QStringLiteral("purchase_items"), 6},     {QStringLiteral("sales"), 7},
        {QStringLiteral("sale_items"), 8},         {QStringLiteral("customer_payments"), 9},
        {QStringLiteral("supplier_payments"), 10},
    };
    return ranks.value(table, 999);
}

QString compact(const QJsonValue& value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isString())
        return value.toString();
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The queued payload as an object; an unreadable one is sent empty, and the
// server then names it among the rejected records.
QJsonObject decodePayload(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

// The largest number of ids bound in one deletion statement.
constexpr qsizetype kDeleteChunk = 500;

// The records of a pull stored in one write.
constexpr int kPullPageSize = 1000;

// What one page of a pull left: the records written, and those that could
// not be with the first one's reason.
struct StoredPage {
    int saved = 0;
    int unstored = 0;
    QString firstReason;
};

StoredPage storeRecords(SqlDb& db, const QString& table, const QString& businessId, const QJsonArray& records);

// How far a pull marker lies before the server's time of answering.
constexpr int kMarkerOverlapSecs = 5;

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

} // namespace

QString SyncService::_tableKey(const QString& table)
{
    return QStringLiteral("last_sync_") + table;
}

Rows SyncService::_sortByDependency(const Rows& rows)
{
    Rows sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) {
        const int rankA = tableRank(a.text(QStringLiteral("table_name")));
        const int rankB = tableRank(b.text(QStringLiteral("table_name")));
        if (rankA != rankB)
            return rankA < rankB;
        return a.integer(QStringLiteral("id")) < b.integer(QStringLiteral("id"));
    });
    return sorted;
}

void SyncService::Shortfall::add(int n, const QString& reason)
{
    if (n <= 0)
        return;
    if (count == 0)
        firstReason = reason;
    count += n;
}

QString SyncService::refusedMessage(const Shortfall& refused)
{
    return QStringLiteral("%1 changes refused by the server: %2").arg(refused.count).arg(refused.firstReason);
}

QString SyncService::unstoredMessage(const Shortfall& unstored)
{
    return QStringLiteral("%1 pulled records could not be stored: %2").arg(unstored.count).arg(unstored.firstReason);
}

Rows SyncService::refusedChanges(int limit)
{
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT id, table_name, record_id, operation, attempts, last_error FROM sync_queue "
                       "WHERE last_error IS NOT NULL ORDER BY id ASC LIMIT ?"),
        {std::max(0, limit)});
}

int SyncService::refusedCount()
{
    return LocalDb::instance()
        .db()
        .scalar(QStringLiteral("SELECT COUNT(*) FROM sync_queue WHERE last_error IS NOT NULL"))
        .toInt();
}

namespace {

// The signed-in user's rows, and rows queued without an author (before
// authors were recorded): `clause` for a WHERE, its arguments appended.
QString ownRowsClause(QVariantList& args)
{
    const std::optional<QueueAuthor>& author = SyncService::currentAuthor();
    if (!author)
        return QStringLiteral("user_id IS NULL");
    args.append(author->userId);
    return QStringLiteral("(user_id IS NULL OR user_id = ?)");
}

} // namespace

QCoro::Task<SyncService::Shortfall> SyncService::_pushQueue(RunEpoch epoch)
{
    QVariantList args;
    const QString own = ownRowsClause(args);
    const Rows rows = LocalDb::instance().db().query(
        QStringLiteral("SELECT * FROM sync_queue WHERE %1 ORDER BY id ASC").arg(own), args);
    if (rows.isEmpty())
        co_return Shortfall{};
    auto push = _pushRows(_sortByDependency(rows), epoch, /*showProgress=*/true);
    co_return co_await std::move(push);
}

QCoro::Task<SyncService::Shortfall> SyncService::_pushQueueForTables(QStringList tables, RunEpoch epoch)
{
    QVariantList args;
    for (const QString& table : tables)
        args.append(table);
    const QString own = ownRowsClause(args);
    const Rows rows = LocalDb::instance().db().query(
        QStringLiteral("SELECT * FROM sync_queue WHERE table_name IN (%1) AND %2 ORDER BY id ASC")
            .arg(placeholders(tables.size()), own),
        args);
    if (rows.isEmpty())
        co_return Shortfall{};
    auto push = _pushRows(_sortByDependency(rows), epoch, /*showProgress=*/false);
    co_return co_await std::move(push);
}

namespace {

// The bytes that a queue row takes in a push body: its payload as queued
// (the record's payload is that text, less "is_synced") and the keys and
// texts around it, counted generously.
qsizetype recordBytes(const Row& row)
{
    constexpr qsizetype kFrame = 96; // {"table":..,"record_id":..,"operation":..,"payload":..},
    return kFrame + row.text(QStringLiteral("payload")).toUtf8().size()
        + row.text(QStringLiteral("table_name")).toUtf8().size() + row.text(QStringLiteral("record_id")).toUtf8().size()
        + row.text(QStringLiteral("operation")).toUtf8().size();
}

// Where the batch that starts at `start` ends: at most kPushBatchRows rows
// and kPushBatchBytes bytes, and never empty.
qsizetype batchEnd(const Rows& rows, qsizetype start)
{
    qsizetype end = start;
    qsizetype bytes = 0;
    while (end < rows.size() && end - start < SyncService::kPushBatchRows) {
        const qsizetype size = recordBytes(rows.at(end));
        if (end > start && bytes + size > SyncService::kPushBatchBytes)
            break;
        bytes += size;
        ++end;
    }
    return end;
}

} // namespace

QCoro::Task<SyncService::Shortfall> SyncService::_pushRows(Rows rows, RunEpoch epoch, bool showProgress)
{
    QPointer<SyncService> self(this);
    const int total = int(rows.size());
    if (showProgress) {
        pushProgress_ = PushProgress{0, total};
        notifyChanged();
    }
    Shortfall refused;
    try {
        for (qsizetype start = 0; start < rows.size();) {
            const qsizetype end = batchEnd(rows, start);
            if (start > 0 || end < rows.size()) {
                qCInfo(twl::log::sync).noquote()
                    << QStringLiteral("↑ Batch of rows %1 to %2 of %3").arg(start + 1).arg(end).arg(total);
            }
            auto send = _sendBatch(rows.mid(start, end - start), epoch);
            refused.add(co_await std::move(send));
            start = end;
            // The answered rows have left the queue: the counts show it.
            recountQueue();
            if (showProgress)
                pushProgress_ = PushProgress{int(end), total};
            notifyChanged();
        }
    } catch (...) {
        if (self && showProgress)
            pushProgress_.reset();
        throw;
    }
    if (showProgress) {
        pushProgress_.reset();
        notifyChanged();
    }
    co_return refused;
}

namespace {

// The server's word on one refused record: the record it names (table may
// be empty when the entry gives none) and its reason.
struct Refusal {
    QString table;
    QString recordId;
    QString reason;
};

Refusal refusalOf(const QJsonValue& entry)
{
    if (!entry.isObject())
        return {{}, {}, compact(entry)};
    const QJsonObject object = entry.toObject();
    Refusal refusal{
        object.value(QStringLiteral("table")).toString(), object.value(QStringLiteral("record_id")).toString(), {}};
    for (const char* key : {"error", "message", "reason"}) {
        const QJsonValue reason = object.value(QLatin1String(key));
        if (reason.isString() && !reason.toString().isEmpty()) {
            refusal.reason = reason.toString();
            break;
        }
    }
    if (refusal.reason.isEmpty())
        refusal.reason = compact(entry);
    return refusal;
}

[[noreturn]] void failPush(const QString& detail)
{
    throw std::runtime_error(QStringLiteral("Push failed: %1").arg(detail).toStdString());
}

} // namespace

namespace {

// Below this the server's Date header (whole seconds) cannot tell a
// machine's clock from the server's.
constexpr qint64 kClockCorrectionMinMs = 2000;

// The change's times on the server's clock: the row's own offset from when
// it was queued, else the one known now; a small one is left alone.
void correctStamps(QJsonObject& payload, const Row& row)
{
    const std::optional<qint64> known = ApiClient::instance().serverClockOffsetMs();
    const qint64 offset = !row.isNull(QStringLiteral("clock_offset_ms"))
        ? row.integer(QStringLiteral("clock_offset_ms"))
        : known.value_or(0);
    if (std::abs(offset) < kClockCorrectionMinMs)
        return;
    for (const char* key : {"created_at", "updated_at", "adjusted_at"}) {
        const QString text = payload.value(QLatin1String(key)).toString();
        const std::optional<QDateTime> stamp = text.contains(u':') ? parseDate(text) : std::nullopt;
        if (stamp)
            payload.insert(QLatin1String(key), toTimestamp(stamp->addMSecs(offset)));
    }
}

} // namespace

QCoro::Task<SyncService::Shortfall> SyncService::_sendBatch(Rows rows, RunEpoch epoch)
{
    QPointer<SyncService> self(this);
    const qsizetype count = rows.size();
    qCInfo(twl::log::sync).noquote() << QStringLiteral("↑ Pushing %1 record(s)").arg(count);

    QJsonArray records;
    for (const Row& row : rows) {
        QJsonObject payload = decodePayload(row.text(QStringLiteral("payload")));
        payload.remove(QStringLiteral("is_synced"));
        correctStamps(payload, row);
        records.append(QJsonObject{{QStringLiteral("table"), row.text(QStringLiteral("table_name"))},
                                   {QStringLiteral("record_id"), row.text(QStringLiteral("record_id"))},
                                   {QStringLiteral("operation"), row.text(QStringLiteral("operation"))},
                                   {QStringLiteral("payload"), payload}});
    }

    // Built outside the awaited call: an initializer list inside a co_await
    // expression trips the compiler.
    QJsonObject body;
    body.insert(QStringLiteral("records"), records);
    const ApiResponse response = co_await ApiClient::instance().post(QStringLiteral("/sync/push"), body);
    if (!self || self->epoch_ != epoch)
        throw RunAbandoned{};

    if (response.statusCode != 200) {
        qCWarning(twl::log::sync).noquote()
            << QStringLiteral("✗ Push FAILED: HTTP %1 — %2").arg(response.statusCode).arg(compact(response.body));
        const QJsonValue error = response.body.toObject().value(QStringLiteral("error"));
        failPush(QStringLiteral("HTTP %1 — %2")
                     .arg(response.statusCode)
                     .arg(error.isString() ? error.toString() : QStringLiteral("Unknown error")));
    }
    // Only an answer that reports a result acknowledges the rows; anything
    // else keeps them for the next push.
    if (const std::optional<QString> failure = pushAnswerFailure(response.body)) {
        qCWarning(twl::log::sync).noquote()
            << QStringLiteral("✗ Push FAILED: the server answered") << compact(response.body);
        failPush(*failure);
    }

    const QJsonObject data = response.body.toObject().value(QStringLiteral("data")).toObject();
    const QJsonArray errors = data.value(QStringLiteral("errors")).toArray();
    QList<Refusal> refusals;
    if (!errors.isEmpty()) {
        qCWarning(twl::log::sync).noquote() << QStringLiteral("✗ Server rejected %1 record(s):").arg(errors.size());
        for (const QJsonValue& entry : errors) {
            qCWarning(twl::log::sync).noquote() << QStringLiteral("  → %1").arg(compact(entry));
            refusals.append(refusalOf(entry));
        }
    }
    const QJsonValue processed = data.value(QStringLiteral("processed"));
    qCInfo(twl::log::sync).noquote() << QStringLiteral("✓ Push OK — %1/%2 accepted")
                                            .arg(processed.isDouble() ? qint64(processed.toDouble()) : qint64(count))
                                            .arg(count);

    // The reason the server gave for a sent row; none when it took it.
    auto reasonFor = [&refusals](const Row& row) -> std::optional<QString> {
        const QString table = row.text(QStringLiteral("table_name"));
        const QString recordId = row.text(QStringLiteral("record_id"));
        for (const Refusal& refusal : refusals) {
            if (!refusal.recordId.isEmpty() && refusal.recordId == recordId
                && (refusal.table.isEmpty() || refusal.table == table))
                return refusal.reason;
        }
        return std::nullopt;
    };

    // The accepted rows leave the queue; refused ones stay with the
    // server's reason. Rows queued meanwhile are not touched.
    Shortfall refused;
    for (const Refusal& refusal : refusals)
        refused.add(1, refusal.reason);
    QVariantList accepted;
    LocalDb::QuietTransaction tx;
    for (const Row& row : rows) {
        if (const std::optional<QString> reason = reasonFor(row)) {
            tx.db().execute(QStringLiteral("UPDATE sync_queue SET attempts = COALESCE(attempts, 0) + 1, last_error=? "
                                           "WHERE id=?"),
                            {*reason, row.integer(QStringLiteral("id"))});
        } else {
            accepted.append(row.integer(QStringLiteral("id")));
        }
    }
    for (qsizetype start = 0; start < accepted.size(); start += kDeleteChunk) {
        const qsizetype size = std::min(kDeleteChunk, accepted.size() - start);
        tx.db().execute(QStringLiteral("DELETE FROM sync_queue WHERE id IN (%1)").arg(placeholders(size)),
                        accepted.mid(start, size));
    }
    tx.commit();
    co_return refused;
}

QString SyncService::_sinceFor(const QString& table) const
{
    Preferences& prefs = AppServices::preferences();
    if (const std::optional<QString> marker = prefs.getString(_tableKey(table)))
        return *marker;
    if (const std::optional<QString> legacy = prefs.getString(QString::fromLatin1(kLegacyMarkerKey)))
        return *legacy;
    return QString::fromLatin1(kEpochSince);
}

void SyncService::_markSynced(const QString& table, const QString& time)
{
    AppServices::preferences().setString(_tableKey(table), time);
}

void SyncService::_adoptMarkersOf(const QString& businessId)
{
    Preferences& prefs = AppServices::preferences();
    const QString key = QString::fromLatin1(kMarkerBusinessKey);
    if (prefs.getString(key) == businessId)
        return;
    // The markers describe another business (or nobody knows whose they
    // are): every table starts from the beginning for this one.
    for (const QString& table : Schema::tables())
        prefs.remove(_tableKey(table));
    prefs.remove(QString::fromLatin1(kLegacyMarkerKey));
    prefs.setString(key, businessId);
}

QCoro::Task<SyncService::Shortfall> SyncService::_pullTable(QString table, QString businessId, bool forced,
                                                            RunEpoch epoch)
{
    QPointer<SyncService> self(this);
    int saved = 0;
    try {
        _adoptMarkersOf(businessId);
        const QString since = forced ? QString::fromLatin1(kEpochSince) : _sinceFor(table);
        // Used only when the answer does not carry the server's clock; taken
        // before asking, so that what changes meanwhile is fetched next time.
        const QString startedAt = nowTimestamp();

        QVariantMap query;
        query.insert(QStringLiteral("business_id"), businessId);
        query.insert(QStringLiteral("since"), since);
        const QString path = QStringLiteral("/sync/pull/") + table;
        auto request = ApiClient::instance().getRaw(path, query);
        ApiRawResponse response = co_await std::move(request);
        if (!self || self->epoch_ != epoch)
            throw RunAbandoned{};

        if (response.statusCode != 200) {
            qCWarning(twl::log::sync).noquote() << QStringLiteral("✗ Pull %1 failed: HTTP %2 — %3")
                                                       .arg(table)
                                                       .arg(response.statusCode)
                                                       .arg(QString::fromUtf8(response.body.left(1000)));
            throw std::runtime_error(
                QStringLiteral("Pull %1 failed: HTTP %2").arg(table).arg(response.statusCode).toStdString());
        }

        // The answer is read and stored off the UI thread, a page of records
        // at a time: each page is one short write, so the window stays free
        // and other writes get their turn between pages.
        const int status = response.statusCode;
        auto answer = std::make_shared<PullAnswer>(std::move(response.body));
        auto opening = runInBackground([answer] { return answer->open(kPullPageSize); });
        const PullAnswer::Shape shape = co_await std::move(opening);
        if (!self || self->epoch_ != epoch)
            throw RunAbandoned{};
        if (shape == PullAnswer::Shape::NotJson)
            throw ApiClient::notJsonError(status);
        if (shape == PullAnswer::Shape::Unreadable) {
            throw std::runtime_error(
                QStringLiteral("Pull %1 failed: the server's reply could not be read").arg(table).toStdString());
        }
        // Only an answer that reports a result moves the marker; anything
        // else fails the pull, so the next one asks for the same changes.
        if (const std::optional<QString> failure = pullAnswerFailure(answer->frame())) {
            qCWarning(twl::log::sync).noquote()
                << QStringLiteral("✗ Pull %1 FAILED: the server answered").arg(table) << compact(answer->frame());
            throw std::runtime_error(QStringLiteral("Pull %1 failed: %2").arg(table, *failure).toStdString());
        }
        const qsizetype total = answer->recordCount();
        qCInfo(twl::log::sync).noquote()
            << QStringLiteral("↓ Pull %1 since=%2: %3 record(s)").arg(table, since).arg(total);

        Shortfall unstored;
        while (!answer->atEnd()) {
            auto store = writeInBackground([answer, table, businessId](SqlDb& db) {
                const std::optional<QJsonArray> records = answer->nextPage();
                if (!records)
                    throw ApiClient::notJsonError(200);
                return storeRecords(db, table, businessId, *records);
            });
            const StoredPage page = co_await std::move(store);
            saved += page.saved;
            // An abandoned run writes no page after the one under way.
            if (!self || self->epoch_ != epoch)
                throw RunAbandoned{};
            unstored.add(page.unstored, page.firstReason);
        }
        if (total > 0)
            qCInfo(twl::log::sync).noquote() << QStringLiteral("✓ %1: %2/%3 saved").arg(table).arg(saved).arg(total);
        // The server's stamps are compared with the server's clock: the
        // marker is its time of answering, a little earlier so that a change
        // stamped in the same second is fetched again (rows are upserts, a
        // second fetch is harmless). A table with a record that could not be
        // stored keeps its marker, so the record comes again.
        if (unstored.count == 0) {
            _markSynced(table,
                        response.serverDate ? response.serverDate->addSecs(-kMarkerOverlapSecs).toString(Qt::ISODate)
                                            : startedAt);
        }
        if (saved > 0)
            DbNotifier::instance().notify();
        co_return unstored;
    } catch (const RunAbandoned&) {
        if (saved > 0)
            DbNotifier::instance().notify(); // the pages written before it was abandoned
        throw;
    } catch (...) {
        if (saved > 0)
            DbNotifier::instance().notify();
        qCWarning(twl::log::sync).noquote()
            << QStringLiteral("✗ _pullTable(%1) ERROR: %2").arg(table, describeException(std::current_exception()));
        throw;
    }
}

namespace {

StoredPage storeRecords(SqlDb& db, const QString& table, const QString& businessId, const QJsonArray& records)
{
    StoredPage page;
    int& saved = page.saved;
    const QStringList& columns = Schema::columns(table);
    const bool ownedByBusiness = columns.contains(QStringLiteral("business_id"));

    // Rows with a change still waiting to be sent keep their local state.
    QSet<QString> pending;
    for (const Row& row :
         db.query(QStringLiteral("SELECT DISTINCT record_id FROM sync_queue WHERE table_name=?"), {table}))
        pending.insert(row.text(QStringLiteral("record_id")));
    // A batch's stock moved by a sale line still waiting to be sent is this
    // machine's figure until the server has counted the line too.
    if (table == QLatin1String("batches")) {
        for (const Row& row : db.query(QStringLiteral("SELECT DISTINCT si.batch_id FROM sync_queue q "
                                                      "JOIN sale_items si ON si.id = q.record_id "
                                                      "WHERE q.table_name = 'sale_items'")))
            pending.insert(row.text(QStringLiteral("batch_id")));
    }

    // One upsert per set of columns carried, prepared once for the answer.
    // It writes only those columns: local-only ones keep their values. The
    // names come from the schema's list, never from the record's keys.
    std::map<QString, Statement> upserts;
    auto upsertFor = [&](const QStringList& used) -> Statement& {
        const QString key = used.join(u',');
        auto it = upserts.find(key);
        if (it != upserts.end())
            return it->second;
        QStringList sets;
        for (const QString& column : used) {
            if (column != QLatin1String("id"))
                sets.append(QStringLiteral("%1=excluded.%1").arg(column));
        }
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(id) DO %4")
                                .arg(table, used.join(QStringLiteral(", ")), placeholders(used.size()),
                                     sets.isEmpty() ? QStringLiteral("NOTHING")
                                                    : QStringLiteral("UPDATE SET ") + sets.join(QStringLiteral(", ")));
        return upserts.emplace(key, db.prepare(sql)).first->second;
    };

    auto fail = [&](const QString& id, const QString& reason, const QJsonObject& record) {
        qCWarning(twl::log::sync).noquote() << QStringLiteral("✗ Insert into %1 failed: %2\n  record keys: %3")
                                                   .arg(table, reason, record.keys().join(QStringLiteral(", ")));
        if (page.unstored++ == 0)
            page.firstReason =
                QStringLiteral("%1 %2: %3").arg(table, id.isEmpty() ? QStringLiteral("(no id)") : id, reason);
    };

    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QJsonValue id = record.value(QStringLiteral("id"));
        if (!value.isObject() || !id.isString() || id.toString().isEmpty()) {
            fail(QString(), QStringLiteral("a record without an id"), record);
            continue;
        }
        if (ownedByBusiness && record.value(QStringLiteral("business_id")).toString() != businessId) {
            qCWarning(twl::log::sync).noquote()
                << QStringLiteral("✗ %1 %2: record of another business skipped").arg(table, id.toString());
            continue;
        }
        if (pending.contains(id.toString())) {
            qCInfo(twl::log::sync).noquote()
                << QStringLiteral("%1 %2: local change waiting to be sent, kept").arg(table, id.toString());
            continue;
        }

        QStringList used;
        QVariantList values;
        bool writable = true;
        for (const QString& column : columns) {
            if (isLocalOnly(table, column) || !record.contains(column))
                continue;
            const QJsonValue field = record.value(column);
            if (field.isArray() || field.isObject()) {
                writable = false;
                break;
            }
            used.append(column);
            values.append(field.toVariant());
        }
        QStringList dropped;
        for (const QString& key : record.keys()) {
            if (!columns.contains(key))
                dropped.append(key);
        }
        if (!dropped.isEmpty()) {
            qCInfo(twl::log::sync).noquote() << QStringLiteral("%1 %2: unknown keys left out: %3")
                                                    .arg(table, id.toString(), dropped.join(QStringLiteral(", ")));
        }
        if (!writable) {
            fail(id.toString(), QStringLiteral("a value is a list or an object"), record);
            continue;
        }
        Statement& upsert = upsertFor(used);
        try {
            upsert.bind(values);
            upsert.step();
            upsert.reset();
            ++saved;
        } catch (const DbError& error) {
            upsert.reset();
            fail(id.toString(), error.message(), record);
        }
    }
    upserts.clear(); // finalised before the commit
    return page;
}

} // namespace

SyncService::Shortfall SyncService::_storePulledRecords(const QString& table, const QString& businessId,
                                                        const QJsonArray& records, int& saved)
{
    // The same write on the UI thread's connection, in one transaction.
    LocalDb::QuietTransaction tx;
    const StoredPage page = storeRecords(tx.db(), table, businessId, records);
    tx.commit();
    saved += page.saved;
    Shortfall unstored;
    unstored.add(page.unstored, page.firstReason);
    return unstored;
}

} // namespace twl
