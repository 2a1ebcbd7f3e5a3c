#include "core/sync/sync_pull.h"

#include "core/database/db_notifier.h"
#include "core/database/db_worker.h"
#include "core/database/schema.h"
#include "core/logging/log_categories.h"
#include "core/network/api_client.h"
#include "core/network/server_clock.h"
#include "core/platform/app_services.h"
#include "core/platform/preferences.h"
#include "core/state/state.h"
#include "core/sync/pull_answer.h"
#include "core/sync/pull_store.h"
#include "core/sync/sync_answer.h"
#include "core/utils/background_task.h"
#include "core/utils/formatters.h"
#include "core/utils/server_stamps.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace twl::sync_detail {

namespace {

// The records of a pull stored in one write.
constexpr int kPullPageSize = 1000;

// Preference key of the form the stored markers are in, and the form of
// this version: the server's stamps in UTC.
constexpr auto kMarkerFormKey = "twl_last_sync_form";
constexpr auto kMarkerForm = "utc";

// How far a pull marker lies before the server's time of answering.
constexpr int kMarkerOverlapSecs = 5;

QString markerKey(const QString& table)
{
    return QStringLiteral("last_sync_") + table;
}

QString sinceFor(const QString& table)
{
    Preferences& prefs = AppServices::preferences();
    if (const std::optional<QString> marker = prefs.getString(markerKey(table)))
        return *marker;
    if (const std::optional<QString> legacy = prefs.getString(QString::fromLatin1(kLegacyMarkerKey)))
        return *legacy;
    return QString::fromLatin1(kEpochSince);
}

void adoptMarkersOf(const QString& businessId)
{
    Preferences& prefs = AppServices::preferences();
    const QString key = QString::fromLatin1(kMarkerBusinessKey);
    const QString formKey = QString::fromLatin1(kMarkerFormKey);
    if (prefs.getString(key) == businessId && prefs.getString(formKey) == QLatin1String(kMarkerForm))
        return;
    // The markers describe another business (or nobody knows whose they
    // are, or they are of the server's local times from before its stamps
    // were kept in UTC): every table starts from the beginning for this one.
    for (const QString& table : Schema::tables())
        prefs.remove(markerKey(table));
    prefs.remove(QString::fromLatin1(kLegacyMarkerKey));
    prefs.setString(key, businessId);
    prefs.setString(formKey, QString::fromLatin1(kMarkerForm));
}

// Where the next pull of a table starts: never past what the answer has
// shown. That is the largest change stamp among its records, or the
// server's time (a little earlier, so that a change stamped in the same
// second is fetched again: rows are upserts) when that is earlier. The
// server's time is the estimate most answers agree on, never one answer's
// Date alone, and never this machine's clock. An answer without records
// shows nothing: the next pull asks the same again.
QString nextMarker(const QString& since, const QJsonObject& frame, qsizetype records)
{
    if (records == 0)
        return since;
    const std::optional<QDateTime> last = parseServerStamp(
        frame.value(QStringLiteral("data")).toObject().value(QStringLiteral("last_stamp")).toString());
    const std::optional<server_clock::Estimate> known = server_clock::estimate();
    std::optional<QDateTime> marker;
    if (known && known->settled)
        marker = server_clock::serverNow()->addSecs(-kMarkerOverlapSecs);
    if (last && (!marker || *last < *marker))
        marker = last;
    return marker ? toServerStamp(*marker) : since;
}

// The answer of the server, checked for a 200 status.
QCoro::Task<ApiRawResponse> fetch(QString table, QString businessId, QString since, StillWanted wanted)
{
    QVariantMap query;
    query.insert(QStringLiteral("business_id"), businessId);
    query.insert(QStringLiteral("since"), since);
    const QString path = QStringLiteral("/sync/pull/") + table;
    auto request = ApiClient::instance().getRaw(path, query);
    ApiRawResponse response = co_await std::move(request);
    endIfAbandoned(wanted);
    if (response.statusCode != 200) {
        qCWarning(twl::log::sync).noquote() << QStringLiteral("✗ Pull %1 failed: HTTP %2 — %3")
                                                   .arg(table)
                                                   .arg(response.statusCode)
                                                   .arg(QString::fromUtf8(joinedBody(response.body).left(1000)));
        throw std::runtime_error(
            QStringLiteral("Pull %1 failed: HTTP %2").arg(table).arg(response.statusCode).toStdString());
    }
    co_return response;
}

// The answer joined from the pieces it arrived in and opened off the UI
// thread (the pieces are let go there too); throws unless it reports a
// result.
QCoro::Task<std::shared_ptr<PullAnswer>> openAnswer(QString table, QByteArrayList body, StillWanted wanted)
{
    auto answer = std::make_shared<PullAnswer>();
    auto opening = runInBackground([answer, pieces = std::move(body)]() mutable {
        answer->adopt(joinedBody(std::exchange(pieces, {})));
        return answer->open(kPullPageSize);
    });
    const PullAnswer::Shape shape = co_await std::move(opening);
    endIfAbandoned(wanted);
    if (shape == PullAnswer::Shape::NotJson)
        throw ApiClient::notJsonError(200);
    if (shape == PullAnswer::Shape::Unreadable) {
        throw std::runtime_error(
            QStringLiteral("Pull %1 failed: the server's reply could not be read").arg(table).toStdString());
    }
    // Only an answer that reports a result moves the marker; anything else
    // fails the pull, so the next one asks for the same changes.
    if (const std::optional<QString> failure = pullAnswerFailure(answer->frame())) {
        qCWarning(twl::log::sync).noquote()
            << QStringLiteral("✗ Pull %1 FAILED: the server answered").arg(table) << compactJson(answer->frame());
        throw std::runtime_error(QStringLiteral("Pull %1 failed: %2").arg(table, *failure).toStdString());
    }
    co_return answer;
}

// Stores the answer's records a page at a time off the UI thread: each page
// is one short write, so the window stays free and other writes get their
// turn between pages. `saved` counts the records written, also when a later
// page fails or the run is abandoned (no page is written after the one under
// way).
QCoro::Task<Shortfall> storeAnswer(std::shared_ptr<PullAnswer> answer, QString table, QString businessId,
                                   StillWanted wanted, int* saved)
{
    Shortfall unstored;
    while (!answer->atEnd()) {
        auto store = writeInBackground([answer, table, businessId](SqlDb& db) {
            const std::optional<QJsonArray> records = answer->nextPage();
            if (!records)
                throw ApiClient::notJsonError(200);
            return storeRecords(db, table, businessId, *records);
        });
        const StoredPage page = co_await std::move(store);
        *saved += page.saved;
        endIfAbandoned(wanted);
        unstored.add(page.unstored, page.firstReason);
    }
    co_return unstored;
}

// The pull itself; `saved` as for storeAnswer.
QCoro::Task<Shortfall> pullInto(QString table, QString businessId, bool forced, StillWanted wanted, int* saved)
{
    adoptMarkersOf(businessId);
    const QString since = forced ? QString::fromLatin1(kEpochSince) : sinceFor(table);
    auto fetching = fetch(table, businessId, since, wanted);
    ApiRawResponse response = co_await std::move(fetching);
    auto opening = openAnswer(table, std::move(response.body), wanted);
    const std::shared_ptr<PullAnswer> answer = co_await std::move(opening);
    const qsizetype total = answer->recordCount();
    qCInfo(twl::log::sync).noquote() << QStringLiteral("↓ Pull %1 since=%2: %3 record(s)").arg(table, since).arg(total);

    auto storing = storeAnswer(answer, table, businessId, wanted, saved);
    const Shortfall unstored = co_await std::move(storing);
    if (total > 0)
        qCInfo(twl::log::sync).noquote() << QStringLiteral("✓ %1: %2/%3 saved").arg(table).arg(*saved).arg(total);
    // A table with a record that could not be stored keeps its marker, so
    // the record comes again.
    if (unstored.count == 0)
        AppServices::preferences().setString(markerKey(table), nextMarker(since, answer->frame(), total));
    co_return unstored;
}

} // namespace

QCoro::Task<Shortfall> pullTable(QString table, QString businessId, bool forced, StillWanted wanted)
{
    int saved = 0;
    try {
        auto pulling = pullInto(table, businessId, forced, wanted, &saved);
        const Shortfall unstored = co_await std::move(pulling);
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
            << QStringLiteral("✗ Pull of %1 failed: %2").arg(table, describeException(std::current_exception()));
        throw;
    }
}

void pullFromStart(const QString& table)
{
    AppServices::preferences().setString(markerKey(table), QString::fromLatin1(kEpochSince));
}

} // namespace twl::sync_detail
