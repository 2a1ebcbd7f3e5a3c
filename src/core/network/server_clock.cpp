/*
 * Keeps a short list of clock answers in the preferences as compact JSON tagged with the steady
 * clock's run, and estimates the server's time from it. observe() appends one answer for each
 * server Date header and drops the oldest beyond kKeptAnswers. estimate() reads the list back and
 * picks the value most answers agree with; serverNow, isTrusted, readingNow and offsetFor all
 * build on it. Every function reads the stored list afresh, so an answer stored by observe() is
 * seen by the next call, and a list stored under another run counts as no answers at all.
 */
#include "core/network/server_clock.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace twl::server_clock {

namespace {

// Preferences key of the JSON object {"run": ..., "answers": [[serverLessSteady, wallLessSteady],
// ...]}.
const QString kKey = QStringLiteral("twl_server_clock");

// One answer: the server's time less the steady reading, and the wall clock
// less the steady reading, at the answer.
struct Answer {
    qint64 serverLessSteady = 0;
    qint64 wallLessSteady = 0;
};

// This run's answers, oldest first (none when the stored ones belong to an
// earlier run).
QList<Answer> answers()
{
    const std::optional<QString> stored = AppServices::preferences().getString(kKey);
    if (!stored)
        return {};
    // Text that does not parse gives an empty object, so its run reads as an empty string and its
    // answers as none.
    const QJsonObject object = QJsonDocument::fromJson(stored->toUtf8()).object();
    if (object.value(QStringLiteral("run")).toString() != AppServices::clock().steadyRun())
        return {};
    QList<Answer> out;
    // Entries that are not two-element arrays are skipped. Values travel as JSON doubles, which
    // hold integer milliseconds exactly below 2^53.
    for (const QJsonValue& value : object.value(QStringLiteral("answers")).toArray()) {
        const QJsonArray pair = value.toArray();
        if (pair.size() == 2)
            out.append(Answer{qint64(pair.at(0).toDouble()), qint64(pair.at(1).toDouble())});
    }
    return out;
}

// Rewrites the whole list under the current run, so the first observe() of a new run replaces an
// earlier run's list.
void store(const QList<Answer>& list)
{
    QJsonArray array;
    for (const Answer& answer : list)
        array.append(QJsonArray{double(answer.serverLessSteady), double(answer.wallLessSteady)});
    const QJsonObject object{{QStringLiteral("run"), AppServices::clock().steadyRun()},
                             {QStringLiteral("answers"), array}};
    AppServices::preferences().setString(kKey,
                                         QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// toMSecsSinceEpoch does not depend on the time zone, even though now() is local time.
qint64 wallMs()
{
    return AppServices::clock().now().toMSecsSinceEpoch();
}

} // namespace

void observe(const QDateTime& serverDate)
{
    if (!serverDate.isValid())
        return;
    const Clock& clock = AppServices::clock();
    const qint64 steady = clock.steadyMs();
    // The header drops the milliseconds: the server's moment lies within
    // the second it names, taken here at its middle.
    const Answer answer{serverDate.toMSecsSinceEpoch() + 500 - steady, wallMs() - steady};
    // An earlier run's list reads as empty, so a new run starts from this one answer.
    QList<Answer> list = answers();
    list.append(answer);
    // Keeps only the newest kKeptAnswers: a ninth answer pushes out the oldest.
    while (list.size() > kKeptAnswers)
        list.removeFirst();
    store(list);
}

std::optional<Estimate> estimate()
{
    const QList<Answer> list = answers();
    if (list.isEmpty())
        return std::nullopt;
    // The answer most others agree with (the later one of equals), and the
    // mean of those that agree with it.
    qsizetype best = 0;
    int bestCount = 0;
    // Counts, for each answer, how many answers lie within kAgreeMs of it, itself included, so
    // bestCount is at least 1 and the division below never divides by zero. With values 0, 100,
    // 9000 the counts are 2, 2, 1.
    for (qsizetype i = 0; i < list.size(); ++i) {
        int count = 0;
        for (const Answer& other : list)
            count += std::llabs(other.serverLessSteady - list.at(i).serverLessSteady) <= kAgreeMs ? 1 : 0;
        // ">=" lets a later index win a tie: for 0, 100, 9000 the pivot is 100, and the mean of 0
        // and 100 gives 50.
        if (count >= bestCount) {
            best = i;
            bestCount = count;
        }
    }
    const qint64 pivot = list.at(best).serverLessSteady;
    double sum = 0;
    for (const Answer& other : list) {
        if (std::llabs(other.serverLessSteady - pivot) <= kAgreeMs)
            sum += double(other.serverLessSteady);
    }
    const bool latestAgrees = std::llabs(list.last().serverLessSteady - pivot) <= kAgreeMs;
    // A single answer is settled. Otherwise a strict majority must agree and the latest answer
    // must be one of them. For 0, 100, 9000: 4 > 3 holds, but 9000 disagrees, so the estimate is
    // unsettled. With 4 answers, 2 agreeing is not enough.
    return Estimate{qint64(std::llround(sum / bestCount)),
                    list.size() == 1 || (2 * bestCount > list.size() && latestAgrees)};
}

std::optional<QDateTime> serverNow()
{
    const std::optional<Estimate> known = estimate();
    if (!known)
        return std::nullopt;
    // Adding the steady reading now to the stored difference carries the estimate forward without
    // using the wall clock.
    return QDateTime::fromMSecsSinceEpoch(known->serverLessSteadyMs + AppServices::clock().steadyMs(),
                                          Qt::UTC);
}

qint64 wallLessSteadyMs()
{
    return wallMs() - AppServices::clock().steadyMs();
}

bool wallClockMoved()
{
    const QList<Answer> list = answers();
    // If the wall clock is set forward by a minute, the difference is 60000 > kAgreeMs. With no
    // answers this is false.
    return !list.isEmpty() && std::llabs(wallLessSteadyMs() - list.last().wallLessSteady) > kAgreeMs;
}

bool isTrusted()
{
    const std::optional<Estimate> known = estimate();
    return known && known->settled && !wallClockMoved();
}

Reading readingNow()
{
    Reading reading{AppServices::clock().steadyRun(), wallLessSteadyMs(), std::nullopt};
    // (serverLessSteady) less (wallLessSteady) cancels the steady reading and leaves the server
    // time less the wall time.
    if (isTrusted())
        reading.offsetMs = estimate()->serverLessSteadyMs - reading.wallLessSteadyMs;
    return reading;
}

std::optional<qint64> offsetFor(const Reading& reading)
{
    if (reading.offsetMs)
        return reading.offsetMs;
    const std::optional<Estimate> known = estimate();
    if (!known)
        return std::nullopt;
    // In the same run, the wall-less-steady taken when the change was made converts the estimate
    // to the wall clock as it stood then, so setting the clock later does not alter the offset.
    // Steady readings of an earlier run do not compare, so the present relation is used.
    const bool thisRun = reading.run == AppServices::clock().steadyRun();
    return known->serverLessSteadyMs - (thisRun ? reading.wallLessSteadyMs : wallLessSteadyMs());
}

} // namespace twl::server_clock
