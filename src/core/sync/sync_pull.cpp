#include "core/sync/sync_pull.h"

#include "core/database/db_notifier.h"
#include "core/database/db_worker.h"
#include "core/database/sale_sums.h"
#include "core/database/schema.h"
#include "core/network/api_client.h"
#include "core/network/server_clock.h"
#include "core/platform/app_services.h"
#include "core/platform/preferences.h"
#include "core/state/state.h"
#include "core/sync/pull_answer.h"
#include "core/sync/pull_store.h"
#include "core/sync/sync_answer.h"
#include "core/utils/formatters.h"
#include "core/utils/server_stamps.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <QCoro/QCoroSignal>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(sync, "twl.sync", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl::sync_detail {

namespace {

// The records of a pull parsed and stored at a time, and about how long one
// write of them lasts.
constexpr int kPullPageSize = 1000;
constexpr qint64 kWriteMs = 150;
// The same for a table's first pull, which nobody waits on page by page: a
// longer write writes the table's index pages out again less often.
constexpr qint64 kFirstWriteMs = 1000;

// Preference key of the form the stored markers are in, and the form of
// this version: the server's stamps in UTC.
constexpr auto kMarkerFormKey = "twl_last_sync_form";
constexpr auto kMarkerForm = "utc";

// How far a pull marker lies before the server's time of answering.
constexpr int kMarkerOverlapSecs = 5;

// The tables whose rows the kept sale sums follow. A table's first pull (no
// marker yet: a new machine, or another business before) brings all of its
// rows, which are written with the sums' triggers paused; the run makes the
// sums again from the lines once at its end (resumeSaleSums), far sooner
// than the triggers would keep them row by row.
bool followedBySaleSums(const QString& table)
{
    return table == QLatin1String("sales") || table == QLatin1String("sale_items")
        || table == QLatin1String("customer_payments") || table == QLatin1String("batches");
}

// A table's first pull, and the sums made at the run's end, write with the
// bulk settings: what they hold in memory stays the same however many
// records the business has. endFirstPulls sets the writer's own back.
void useBulkSettings(SqlDb& db)
{
    for (const QString& pragma : Schema::bulkWritePragmas())
        db.exec(pragma);
}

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

// The answer's text as it arrives, held on the UI thread until the store
// takes it. The reply is read no further while kHeldBytes wait, so a pull
// holds about that much of its answer whatever the table's size. The store
// is woken from the event loop, never from inside the client's reading.
class ArrivingAnswer : public QObject, public BodySink {
    Q_OBJECT

public:
    bool full() const override { return !discarding_ && held_ >= kHeldBytes; }
    void take(int statusCode, QByteArray piece) override
    {
        status_ = statusCode;
        if (discarding_)
            return;
        held_ += piece.size();
        pieces_.append(std::move(piece));
        if (held_ >= kStoreBytes)
            wake();
    }

    // The reply has ended (answered, cut or failed).
    void end()
    {
        ended_ = true;
        wake();
    }
    bool ended() const { return ended_; }
    // Whether the store may take a round now.
    bool ready() const { return ended_ || held_ >= kStoreBytes; }
    // The status of the reply's body; 0 before the first piece.
    int status() const { return status_; }

    // What has arrived, handed over; reading goes on.
    QByteArrayList takePieces()
    {
        QByteArrayList pieces = std::exchange(pieces_, {});
        held_ = 0;
        more();
        return pieces;
    }
    // The rest of the body is dropped as it comes.
    void discard()
    {
        discarding_ = true;
        pieces_.clear();
        held_ = 0;
        more();
    }
    // The rest is not wanted: the reply is aborted.
    void abandon()
    {
        discard();
        stop();
    }

Q_SIGNALS:
    void arrived();

private:
    // What may wait for the store; and what makes a round of it worth its
    // transactions.
    static constexpr qsizetype kHeldBytes = 4 * 1024 * 1024;
    static constexpr qsizetype kStoreBytes = 512 * 1024;

    void wake()
    {
        if (wakePending_)
            return;
        wakePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                wakePending_ = false;
                Q_EMIT arrived();
            },
            Qt::QueuedConnection);
    }

    QByteArrayList pieces_;
    qsizetype held_ = 0;
    int status_ = 0;
    bool ended_ = false;
    bool discarding_ = false;
    bool wakePending_ = false;
};

// The GET of a pull, its body handed to `arriving`, which is ended however
// the request ends.
QCoro::Task<ApiRawResponse> fetchInto(QString table, QString businessId, QString since,
                                      std::shared_ptr<ArrivingAnswer> arriving)
{
    struct Ending {
        ArrivingAnswer& answer;
        ~Ending() { answer.end(); }
    } ending{*arriving};
    QVariantMap query;
    query.insert(QStringLiteral("business_id"), businessId);
    query.insert(QStringLiteral("since"), since);
    const QString path = QStringLiteral("/sync/pull/") + table;
    auto request = ApiClient::instance().getStreamed(path, query, *arriving);
    co_return co_await std::move(request);
}

// What one write of a pull's records did.
struct StoreStep {
    StoredPage page;
    bool drained = false;                   // no whole record is left to store
    std::optional<PullAnswer::Shape> shape; // once the answer has ended
};

// Stores what has arrived of the answer off the UI thread, pages of records
// in writes of about kWriteMs each: short enough that another write waits
// little for its turn, long enough that a table's indexes are not written
// out again for every page. After the last of the answer, it is read to its
// end. `saved` counts the records written, also when a later write fails.
// A table's `first` pull (all of its rows, nobody waiting on its pages)
// writes longer, so that its indexes are written out again less often, with
// the writer's bulk settings, and pauses the kept sale sums where they
// follow the table (once paused, they stay so until the run resumes them).
QCoro::Task<std::optional<PullAnswer::Shape>> storeArrived(std::shared_ptr<PullAnswer> answer, QByteArrayList pieces,
                                                           bool last, QString table, QString businessId,
                                                           bool first, StillWanted wanted, int* saved,
                                                           Shortfall* unstored)
{
    auto text = std::make_shared<QByteArrayList>(std::move(pieces));
    for (;;) {
        auto store = writeInBackground(
            [answer, text, last, table, businessId, first](SqlDb& db) {
                if (first) {
                    useBulkSettings(db);
                    if (followedBySaleSums(table) && SaleSums::present(db))
                        SaleSums::pause(db);
                }
                for (const QByteArray& piece : std::exchange(*text, {}))
                    answer->feed(piece);
                QElapsedTimer timer;
                timer.start();
                StoreStep step;
                const qint64 writeMs = first ? kFirstWriteMs : kWriteMs;
                while (!step.drained && timer.elapsed() < writeMs) {
                    const qsizetype before = answer->recordCount();
                    const std::optional<QJsonArray> records = answer->takeRecords(kPullPageSize);
                    if (!records)
                        throw ApiClient::notJsonError(200);
                    step.drained = answer->recordCount() - before < kPullPageSize;
                    if (!records->isEmpty()) {
                        const StoredPage page = storeRecords(db, table, businessId, *records);
                        step.page.saved += page.saved;
                        if (step.page.unstored == 0)
                            step.page.firstReason = page.firstReason;
                        step.page.unstored += page.unstored;
                    }
                }
                if (last && step.drained)
                    step.shape = answer->finish();
                return step;
            },
            // Pages are synced to disk with the answer's last one, before the
            // marker moves past them.
            last ? WriteSync::Now : WriteSync::Later);
        const StoreStep step = co_await std::move(store);
        *saved += step.page.saved;
        unstored->add(step.page.unstored, step.page.firstReason);
        endIfAbandoned(wanted);
        if (step.drained)
            co_return step.shape;
    }
}

// Reads the answer as it arrives and stores its records; gives what the
// answer was (none when the reply gave no body to read), and the reply.
QCoro::Task<std::optional<PullAnswer::Shape>> readAnswer(std::shared_ptr<ArrivingAnswer> arriving,
                                                         std::shared_ptr<PullAnswer> answer, QString table,
                                                         QString businessId, bool first, StillWanted wanted,
                                                         int* saved, Shortfall* unstored)
{
    for (;;) {
        while (!arriving->ready()) {
            co_await qCoro(arriving.get(), &ArrivingAnswer::arrived);
            endIfAbandoned(wanted);
        }
        if (arriving->status() != 0 && arriving->status() != 200) {
            arriving->discard(); // a 2xx answer other than 200 is a failure
            co_return std::nullopt;
        }
        const bool last = arriving->ended();
        auto storing = storeArrived(answer, arriving->takePieces(), last, table, businessId, first, wanted,
                                    saved, unstored);
        const std::optional<PullAnswer::Shape> shape = co_await std::move(storing);
        if (last)
            co_return shape;
    }
}

// The pull itself; `saved` as for storeArrived.
QCoro::Task<Shortfall> pullInto(QString table, QString businessId, bool forced, StillWanted wanted, int* saved)
{
    adoptMarkersOf(businessId);
    const QString since = forced ? QString::fromLatin1(kEpochSince) : sinceFor(table);
    const bool first = !forced && since == QLatin1String(kEpochSince);
    auto arriving = std::make_shared<ArrivingAnswer>();
    auto answer = std::make_shared<PullAnswer>();
    auto fetching = fetchInto(table, businessId, since, arriving);
    Shortfall unstored;
    std::optional<PullAnswer::Shape> shape;
    std::exception_ptr failure;
    try {
        auto reading = readAnswer(arriving, answer, table, businessId, first, wanted, saved, &unstored);
        shape = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The rest of the answer is not wanted; the request ends before the
        // failure goes on.
        arriving->abandon();
        try {
            co_await std::move(fetching);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    const ApiRawResponse response = co_await std::move(fetching);
    endIfAbandoned(wanted);
    if (response.statusCode != 200) {
        qCWarning(twl::log::sync).noquote() << QStringLiteral("✗ Pull %1 failed: HTTP %2 — %3")
                                                   .arg(table)
                                                   .arg(response.statusCode)
                                                   .arg(QString::fromUtf8(joinedBody(response.body).left(1000)));
        throw std::runtime_error(
            QStringLiteral("Pull %1 failed: HTTP %2").arg(table).arg(response.statusCode).toStdString());
    }
    if (!shape || *shape == PullAnswer::Shape::NotJson)
        throw ApiClient::notJsonError(200);
    if (*shape == PullAnswer::Shape::Unreadable) {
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
    const qsizetype total = answer->recordCount();
    qCInfo(twl::log::sync).noquote() << QStringLiteral("↓ Pull %1 since=%2: %3 record(s)").arg(table, since).arg(total);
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

QCoro::Task<> endFirstPulls(QString businessId, bool resumeSums)
{
    auto ending = writeInBackground([businessId, resumeSums](SqlDb& db) {
        // The writer's own settings come back however the sums end.
        struct SetBack {
            SqlDb& db;
            ~SetBack()
            {
                try {
                    for (const QString& pragma : Schema::readerPragmas())
                        db.exec(pragma);
                } catch (const DbError&) {
                }
            }
        } setBack{db};
        if (!resumeSums || !SaleSums::paused(db))
            return false;
        // The sort of every line of the business spills to a file rather
        // than growing with them.
        useBulkSettings(db);
        SaleSums::resume(db, businessId);
        return true;
    });
    const bool resumed = co_await std::move(ending);
    if (resumed)
        DbNotifier::instance().notify(); // the figures read the sums again
}

void pullFromStart(const QString& table)
{
    AppServices::preferences().setString(markerKey(table), QString::fromLatin1(kEpochSince));
}

} // namespace twl::sync_detail

#include "sync_pull.moc"
