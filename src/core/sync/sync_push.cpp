#include "core/sync/sync_push.h"

#include "core/database/local_db.h"
#include "core/network/api_client.h"
#include "core/network/server_clock.h"
#include "core/sync/sync_answer.h"
#include "core/utils/formatters.h"
#include "core/utils/server_stamps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(sync, "twl.sync", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl::sync_detail {

namespace {

// The largest number of ids bound in one deletion statement.
constexpr qsizetype kDeleteChunk = 500;

// Below this the server's Date header (whole seconds) cannot tell a
// machine's clock from the server's.
constexpr qint64 kClockCorrectionMinMs = 2000;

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
    while (end < rows.size() && end - start < kPushBatchRows) {
        const qsizetype size = recordBytes(rows.at(end));
        if (end > start && bytes + size > kPushBatchBytes)
            break;
        bytes += size;
        ++end;
    }
    return end;
}

// The queued payload as an object; an unreadable one is sent empty, and the
// server then names it among the rejected records.
QJsonObject decodePayload(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

// How a queued row remembers the clocks when it was made. An offset counts
// only beside the steady clock's run (rows queued before runs were kept
// carry an offset that was never checked against the clock).
server_clock::Reading readingOf(const Row& row)
{
    server_clock::Reading reading{row.text(QStringLiteral("clock_run")), row.integer(QStringLiteral("clock_base_ms")),
                                  std::nullopt};
    if (!reading.run.isEmpty() && !row.isNull(QStringLiteral("clock_offset_ms")))
        reading.offsetMs = row.integer(QStringLiteral("clock_offset_ms"));
    return reading;
}

// The change's times as instants on the server's clock, sent in UTC: moved
// by the row's offset (a small one is left alone; none known: as made).
void correctStamps(QJsonObject& payload, const Row& row)
{
    const std::optional<qint64> offset = server_clock::offsetFor(readingOf(row));
    const qint64 by = offset && std::abs(*offset) >= kClockCorrectionMinMs ? *offset : 0;
    for (const char* key : {"created_at", "updated_at", "adjusted_at"}) {
        const QString text = payload.value(QLatin1String(key)).toString();
        const std::optional<QDateTime> stamp = text.contains(u':') ? parseDate(text) : std::nullopt;
        if (stamp)
            payload.insert(QLatin1String(key), toServerStamp(stamp->addMSecs(by)));
    }
}

// The most questions a push asks for the server's time before it sends.
constexpr int kClockQuestions = 2;

// A row made before anything of the server's clock was known in its run
// (or in an earlier run) is stamped by what is known at the push: that is
// first learnt afresh from an answer when this run has none, when the
// answers disagree, or when the wall clock was set since the last one. The
// question is an empty push.
QCoro::Task<> learnServerClock(const Rows& rows, StillWanted wanted)
{
    const bool needed =
        std::any_of(rows.cbegin(), rows.cend(), [](const Row& row) { return !readingOf(row).offsetMs; });
    for (int asked = 0; needed && asked < kClockQuestions && !server_clock::isTrusted(); ++asked) {
        qCInfo(twl::log::sync).noquote() << QStringLiteral("↑ Asking the server's time before stamping");
        auto question = ApiClient::instance().post(QStringLiteral("/sync/push"),
                                                   QJsonObject{{QStringLiteral("records"), QJsonArray()}});
        try {
            co_await std::move(question);
        } catch (const ApiError& error) {
            if (error.kind() != ApiError::Kind::BadResponse)
                throw;
        }
        endIfAbandoned(wanted);
    }
    if (needed && !server_clock::estimate())
        qCWarning(twl::log::sync).noquote() << QStringLiteral("The server tells no time: stamps are sent as made");
}

// The request body of one batch.
QJsonObject pushBody(const Rows& rows)
{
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
    QJsonObject body;
    body.insert(QStringLiteral("records"), records);
    return body;
}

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
        return {{}, {}, compactJson(entry)};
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
        refusal.reason = compactJson(entry);
    return refusal;
}

[[noreturn]] void failPush(const QString& detail)
{
    throw std::runtime_error(QStringLiteral("Push failed: %1").arg(detail).toStdString());
}

// The records the server refused in its answer to `count` records; throws
// when the answer acknowledges nothing (the rows then stay queued).
QList<Refusal> readAnswer(const ApiResponse& response, qsizetype count)
{
    if (response.statusCode != 200) {
        qCWarning(twl::log::sync).noquote()
            << QStringLiteral("✗ Push FAILED: HTTP %1 — %2").arg(response.statusCode).arg(compactJson(response.body));
        const QJsonValue error = response.body.toObject().value(QStringLiteral("error"));
        failPush(QStringLiteral("HTTP %1 — %2")
                     .arg(response.statusCode)
                     .arg(error.isString() ? error.toString() : QStringLiteral("Unknown error")));
    }
    // Only an answer that reports a result acknowledges the rows.
    if (const std::optional<QString> failure = pushAnswerFailure(response.body)) {
        qCWarning(twl::log::sync).noquote()
            << QStringLiteral("✗ Push FAILED: the server answered") << compactJson(response.body);
        failPush(*failure);
    }
    const QJsonObject data = response.body.toObject().value(QStringLiteral("data")).toObject();
    const QJsonArray errors = data.value(QStringLiteral("errors")).toArray();
    QList<Refusal> refusals;
    if (!errors.isEmpty()) {
        qCWarning(twl::log::sync).noquote() << QStringLiteral("✗ Server rejected %1 record(s):").arg(errors.size());
        for (const QJsonValue& entry : errors) {
            qCWarning(twl::log::sync).noquote() << QStringLiteral("  → %1").arg(compactJson(entry));
            refusals.append(refusalOf(entry));
        }
    }
    const QJsonValue processed = data.value(QStringLiteral("processed"));
    qCInfo(twl::log::sync).noquote() << QStringLiteral("✓ Push OK — %1/%2 accepted")
                                            .arg(processed.isDouble() ? qint64(processed.toDouble()) : qint64(count))
                                            .arg(count);
    return refusals;
}

// The reason the server gave for a sent row; none when it took it.
std::optional<QString> reasonFor(const QList<Refusal>& refusals, const Row& row)
{
    const QString table = row.text(QStringLiteral("table_name"));
    const QString recordId = row.text(QStringLiteral("record_id"));
    for (const Refusal& refusal : refusals) {
        if (!refusal.recordId.isEmpty() && refusal.recordId == recordId
            && (refusal.table.isEmpty() || refusal.table == table))
            return refusal.reason;
    }
    return std::nullopt;
}

// The accepted rows leave the queue; refused ones stay with the server's
// reason. Rows queued meanwhile are not touched.
Shortfall settle(const Rows& rows, const QList<Refusal>& refusals)
{
    Shortfall refused;
    for (const Refusal& refusal : refusals)
        refused.add(1, refusal.reason);
    QVariantList accepted;
    LocalDb::QuietTransaction tx;
    for (const Row& row : rows) {
        if (const std::optional<QString> reason = reasonFor(refusals, row)) {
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
    return refused;
}

QCoro::Task<Shortfall> sendBatch(Rows rows, StillWanted wanted)
{
    qCInfo(twl::log::sync).noquote() << QStringLiteral("↑ Pushing %1 record(s)").arg(rows.size());
    const QJsonObject body = pushBody(rows);
    auto request = ApiClient::instance().post(QStringLiteral("/sync/push"), body);
    const ApiResponse response = co_await std::move(request);
    endIfAbandoned(wanted);
    const QList<Refusal> refusals = readAnswer(response, rows.size());
    co_return settle(rows, refusals);
}

} // namespace

QCoro::Task<Shortfall> pushRows(Rows rows, StillWanted wanted, PushAnswered answered)
{
    const int total = int(rows.size());
    auto learning = learnServerClock(rows, wanted);
    co_await std::move(learning);
    Shortfall refused;
    for (qsizetype start = 0; start < rows.size();) {
        const qsizetype end = batchEnd(rows, start);
        if (start > 0 || end < rows.size()) {
            qCInfo(twl::log::sync).noquote()
                << QStringLiteral("↑ Batch of rows %1 to %2 of %3").arg(start + 1).arg(end).arg(total);
        }
        auto send = sendBatch(rows.mid(start, end - start), wanted);
        refused.add(co_await std::move(send));
        start = end;
        answered(int(end), total);
    }
    co_return refused;
}

} // namespace twl::sync_detail
