// The two exchanges of the sync engine with the server: the push of queued
// changes to "/sync/push" and the pull of one table from "/sync/pull/<table>".

#include "core/sync/sync_service.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/network/api_client.h"
#include "core/platform/app_services.h"
#include "core/platform/preferences.h"
#include "core/sync/sync_internal.h"
#include "core/utils/formatters.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace twl {

using sync_detail::DirectTransaction;
using sync_detail::placeholders;

namespace {

// Parents before the rows that point at them; any other table goes last.
int tableRank(const QString& table)
{
    static const QHash<QString, int> ranks = {
        {QStringLiteral("products"), 0},  {QStringLiteral("product_units"), 1},
        {QStringLiteral("customers"), 2}, {QStringLiteral("suppliers"), 3},
        {QStringLiteral("purchases"), 4}, {QStringLiteral("batches"), 5},
        {QStringLiteral("purchase_items"), 6}, {QStringLiteral("sales"), 7},
        {QStringLiteral("sale_items"), 8}, {QStringLiteral("customer_payments"), 9},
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

QCoro::Task<> SyncService::_pushQueue(RunEpoch epoch)
{
    const Rows rows = LocalDb::instance().db().query(QStringLiteral("SELECT * FROM sync_queue ORDER BY id ASC"));
    if (rows.isEmpty())
        co_return;
    co_await _sendBatch(_sortByDependency(rows), epoch);
}

QCoro::Task<> SyncService::_pushQueueForTables(QStringList tables, RunEpoch epoch)
{
    QVariantList args;
    for (const QString& table : tables)
        args.append(table);
    const Rows rows = LocalDb::instance().db().query(
        QStringLiteral("SELECT * FROM sync_queue WHERE table_name IN (%1) ORDER BY id ASC")
            .arg(placeholders(tables.size())),
        args);
    if (rows.isEmpty())
        co_return;
    co_await _sendBatch(_sortByDependency(rows), epoch);
}

QCoro::Task<> SyncService::_sendBatch(Rows rows, RunEpoch epoch)
{
    QPointer<SyncService> self(this);
    const qsizetype count = rows.size();
    qInfo().noquote() << QStringLiteral("[SYNC] ↑ Pushing %1 record(s)").arg(count);

    QJsonArray records;
    for (const Row& row : rows) {
        QJsonObject payload = decodePayload(row.text(QStringLiteral("payload")));
        payload.remove(QStringLiteral("is_synced"));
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
        qWarning().noquote() << QStringLiteral("[SYNC] ✗ Push FAILED: HTTP %1 — %2")
                                    .arg(response.statusCode)
                                    .arg(compact(response.body));
        const QJsonValue error = response.body.toObject().value(QStringLiteral("error"));
        throw std::runtime_error(QStringLiteral("Push failed: HTTP %1 — %2")
                                     .arg(response.statusCode)
                                     .arg(error.isString() ? error.toString() : QStringLiteral("Unknown error"))
                                     .toStdString());
    }
    // Only a readable answer acknowledges the rows; anything else keeps them
    // for the next push.
    if (!response.body.isObject()) {
        qWarning().noquote() << QStringLiteral("[SYNC] ✗ Push FAILED: the reply is not a JSON object:") << compact(response.body);
        throw std::runtime_error(std::string("Push failed: the server's reply could not be read"));
    }

    const QJsonObject data = response.body.toObject().value(QStringLiteral("data")).toObject();
    const QJsonArray errors = data.value(QStringLiteral("errors")).toArray();
    if (!errors.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[SYNC] ✗ Server rejected %1 record(s):").arg(errors.size());
        for (const QJsonValue& entry : errors)
            qWarning().noquote() << QStringLiteral("[SYNC]   → %1").arg(compact(entry));
    }
    const QJsonValue processed = data.value(QStringLiteral("processed"));
    qInfo().noquote() << QStringLiteral("[SYNC] ✓ Push OK — %1/%2 accepted")
                             .arg(processed.isDouble() ? qint64(processed.toDouble()) : qint64(count))
                             .arg(count);

    // Exactly the rows sent, rejected ones included; rows queued meanwhile stay.
    DirectTransaction tx;
    for (qsizetype start = 0; start < count; start += kDeleteChunk) {
        const qsizetype size = std::min(kDeleteChunk, count - start);
        QVariantList ids;
        for (qsizetype i = start; i < start + size; ++i)
            ids.append(rows[i].integer(QStringLiteral("id")));
        tx.db().execute(QStringLiteral("DELETE FROM sync_queue WHERE id IN (%1)").arg(placeholders(size)), ids);
    }
    tx.commit();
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

QCoro::Task<> SyncService::_pullTable(QString table, QString businessId, bool forced, RunEpoch epoch)
{
    QPointer<SyncService> self(this);
    try {
        _adoptMarkersOf(businessId);
        const QString since = forced ? QString::fromLatin1(kEpochSince) : _sinceFor(table);
        // Taken before asking, so that what changes on the server while the
        // request runs is fetched next time.
        const QString startedAt = nowTimestamp();

        QVariantMap query;
        query.insert(QStringLiteral("business_id"), businessId);
        query.insert(QStringLiteral("since"), since);
        const ApiResponse response = co_await ApiClient::instance().get(QStringLiteral("/sync/pull/") + table, query);
        if (!self || self->epoch_ != epoch)
            throw RunAbandoned{};

        if (response.statusCode != 200) {
            qWarning().noquote() << QStringLiteral("[SYNC] ✗ Pull %1 failed: HTTP %2 — %3")
                                        .arg(table)
                                        .arg(response.statusCode)
                                        .arg(compact(response.body));
            throw std::runtime_error(
                QStringLiteral("Pull %1 failed: HTTP %2").arg(table).arg(response.statusCode).toStdString());
        }
        const QJsonValue data = response.body.toObject().value(QStringLiteral("data"));
        const QJsonValue list = data.toObject().value(QStringLiteral("records"));
        if (!response.body.isObject() || !(list.isArray() || list.isNull() || list.isUndefined())) {
            throw std::runtime_error(
                QStringLiteral("Pull %1 failed: the server's reply could not be read").arg(table).toStdString());
        }
        const QJsonArray records = list.toArray();
        qInfo().noquote() << QStringLiteral("[SYNC] ↓ Pull %1 since=%2: %3 record(s)")
                                 .arg(table, since)
                                 .arg(records.size());

        int saved = 0;
        if (!records.isEmpty()) {
            saved = _storePulledRecords(table, businessId, records);
            qInfo().noquote() << QStringLiteral("[SYNC] ✓ %1: %2/%3 saved").arg(table).arg(saved).arg(records.size());
        }
        _markSynced(table, startedAt);
        if (saved > 0)
            DbNotifier::instance().notify();
    } catch (const RunAbandoned&) {
        throw;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[SYNC] ✗ _pullTable(%1) ERROR: %2")
                                    .arg(table, describeException(std::current_exception()));
        throw;
    }
}

int SyncService::_storePulledRecords(const QString& table, const QString& businessId, const QJsonArray& records)
{
    const QStringList& columns = Schema::columns(table);
    const bool ownedByBusiness = columns.contains(QStringLiteral("business_id"));

    DirectTransaction tx;
    SqlDb& db = tx.db();
    // Rows with a change still waiting to be sent keep their local state.
    QSet<QString> pending;
    for (const Row& row : db.query(QStringLiteral("SELECT DISTINCT record_id FROM sync_queue WHERE table_name=?"),
                                   {table}))
        pending.insert(row.text(QStringLiteral("record_id")));

    int saved = 0;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QJsonValue id = record.value(QStringLiteral("id"));
        if (!value.isObject() || !id.isString() || id.toString().isEmpty()) {
            qWarning().noquote() << QStringLiteral("[SYNC] ✗ %1: record without an id skipped").arg(table);
            continue;
        }
        if (ownedByBusiness && record.value(QStringLiteral("business_id")).toString() != businessId) {
            qWarning().noquote() << QStringLiteral("[SYNC] ✗ %1 %2: record of another business skipped")
                                        .arg(table, id.toString());
            continue;
        }
        if (pending.contains(id.toString())) {
            qInfo().noquote() << QStringLiteral("[SYNC] %1 %2: local change waiting to be sent, kept")
                                     .arg(table, id.toString());
            continue;
        }

        Row row;
        QStringList dropped;
        bool writable = true;
        for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
            if (it.key() == QLatin1String("last_synced_at"))
                continue;
            if (!columns.contains(it.key())) {
                dropped.append(it.key());
                continue;
            }
            if (it.value().isArray() || it.value().isObject()) {
                writable = false;
                break;
            }
            row.set(it.key(), it.value().toVariant());
        }
        if (!dropped.isEmpty()) {
            qInfo().noquote() << QStringLiteral("[SYNC] %1 %2: unknown keys left out: %3")
                                     .arg(table, id.toString(), dropped.join(QStringLiteral(", ")));
        }
        try {
            if (!writable)
                throw std::runtime_error("a value is a list or an object");
            db.insert(table, row);
            ++saved;
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("[SYNC] ✗ Insert into %1 failed: %2\n  record keys: %3")
                                        .arg(table, QString::fromUtf8(error.what()),
                                             record.keys().join(QStringLiteral(", ")));
        }
    }
    tx.commit();
    return saved;
}

} // namespace twl
