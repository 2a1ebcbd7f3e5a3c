// What a machine learns of the server's clock from the answers' Date
// headers: the estimate most answers agree on, carried forward by the steady
// clock whatever is done to the wall clock, never one of an earlier run; and
// the server's stamps, instants in UTC whatever the zone.

#include "core/network/server_clock.h"
#include "core/utils/server_stamps.h"
#include "support/test_env.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace twl;

namespace {

constexpr qint64 kYear = 365LL * 24 * 3600;

// The server's true clock in these tests: 7 minutes ahead of the machine's.
QDateTime trueServerTime(const FixedClock& clock)
{
    return clock.now().toUTC().addSecs(420);
}

// Sets the process's zone for one test and puts the old one back.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneForTest()
    {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray old_;
    bool had_;
};

} // namespace

class TestServerClock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Answers a second apart, each off the true time by the given seconds:
    // the estimate is the time most of them agree on, settled only while
    // the latest agrees too.
    void estimateFollowsMostAnswers_data()
    {
        QTest::addColumn<QList<qint64>>("answers");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<bool>("settled");
        QTest::newRow("one answer") << QList<qint64>{0} << qint64(0) << true;
        QTest::newRow("within the header's second") << QList<qint64>{0, 1, 0, -1} << qint64(0) << true;
        QTest::newRow("the latest a year ahead") << QList<qint64>{0, 0, 0, 0, kYear} << qint64(0) << false;
        QTest::newRow("one an hour ahead, then right") << QList<qint64>{0, 0, 3600, 0, 0} << qint64(0) << true;
        QTest::newRow("one an hour behind, then right") << QList<qint64>{0, -3600, 0} << qint64(0) << true;
        QTest::newRow("one right, one an hour ahead") << QList<qint64>{0, 3600} << qint64(3600) << false;
        QTest::newRow("the server's clock put right, once most agree")
            << QList<qint64>{3600, 3600, 0, 0, 0} << qint64(0) << true;
        QTest::newRow("only the latest answers are kept")
            << QList<qint64>{0, 0, 0, 0, 0, 0, kYear, kYear, kYear, kYear, kYear} << qint64(kYear) << true;
    }
    void estimateFollowsMostAnswers()
    {
        QFETCH(QList<qint64>, answers);
        QFETCH(qint64, expected);
        QFETCH(bool, settled);
        TestEnv env;
        for (qint64 off : answers) {
            env.clock().advanceSecs(1);
            server_clock::observe(trueServerTime(env.clock()).addSecs(off));
        }
        const std::optional<server_clock::Estimate> estimate = server_clock::estimate();
        QVERIFY(estimate);
        QCOMPARE(estimate->settled, settled);
        const qint64 error = server_clock::serverNow()->msecsTo(trueServerTime(env.clock()).addSecs(expected));
        QVERIFY2(std::abs(error) <= 1000, qPrintable(QString::number(error)));
    }

    // Setting the wall clock moves neither the estimate nor the offset of a
    // change made before; a change made after is not stamped until an answer
    // has been seen again.
    void wallClockSetLeavesTheEstimate()
    {
        TestEnv env;
        FixedClock& clock = env.clock();
        server_clock::observe(trueServerTime(clock));
        QVERIFY(server_clock::isTrusted());
        const server_clock::Reading before = server_clock::readingNow();
        QVERIFY(before.offsetMs);
        QVERIFY(std::abs(*before.offsetMs - 420'500) <= 1);

        const QDateTime server = *server_clock::serverNow();
        clock.set(clock.now().addSecs(-3600)); // put an hour slow
        QCOMPARE(*server_clock::serverNow(), server);
        QVERIFY(server_clock::wallClockMoved());
        QVERIFY(!server_clock::isTrusted());
        const server_clock::Reading after = server_clock::readingNow();
        QVERIFY(!after.offsetMs);
        QCOMPARE(*server_clock::offsetFor(before), *before.offsetMs);
        // Through the steady clock the later change still has its offset:
        // an hour more.
        QVERIFY(std::abs(*server_clock::offsetFor(after) - (420'500 + 3'600'000)) <= 1);

        clock.advanceSecs(10);
        server_clock::observe(trueServerTime(clock).addSecs(3600));
        QVERIFY(server_clock::isTrusted());
    }

    // After a restart nothing is known until an answer: a change of the
    // earlier run keeps its own offset, one made before any answer takes the
    // offset learnt afresh.
    void earlierRunsCountForNothing()
    {
        TestEnv env;
        FixedClock& clock = env.clock();
        const server_clock::Reading unknown = server_clock::readingNow();
        QVERIFY(!unknown.offsetMs);
        QVERIFY(!server_clock::offsetFor(unknown));
        server_clock::observe(trueServerTime(clock));
        const server_clock::Reading known = server_clock::readingNow();

        clock.restart();
        clock.set(clock.now().addSecs(3600)); // and the clock was set meanwhile
        QVERIFY(!server_clock::estimate());
        QVERIFY(!server_clock::serverNow());
        QVERIFY(!server_clock::offsetFor(unknown));
        QCOMPARE(server_clock::offsetFor(known), known.offsetMs);

        server_clock::observe(trueServerTime(clock).addSecs(-3600));
        QVERIFY(std::abs(*server_clock::offsetFor(unknown) - (420'500 - 3'600'000)) <= 1);
    }

    // The server's stamps are UTC instants in the Timestamp form; this
    // machine keeps its local times.
    void stampsAreInstantsInUtc()
    {
        ZoneForTest zone("Etc/GMT-2"); // two hours east of UTC, no summer time
        const QDateTime local(QDate(2024, 3, 5), QTime(14, 7), Qt::LocalTime);
        if (local.toUTC().time() != QTime(12, 7))
            QSKIP("the process's zone cannot be changed here");
        QCOMPARE(toServerStamp(local), "2024-03-05T12:07:00.000");
        QCOMPARE(localFromServerStamp("2024-03-05T12:07:00.000"), "2024-03-05T14:07:00.000");
        QCOMPARE(localFromServerStamp("2024-03-05T12:07:00Z"), "2024-03-05T14:07:00.000");
        QCOMPARE(localFromServerStamp("2024-03-05T12:07:00+01:00"), "2024-03-05T13:07:00.000");
        QCOMPARE(localFromServerStamp("2024-03-05"), "2024-03-05");
        QCOMPARE(localFromServerStamp("soon"), "soon");
        QCOMPARE(parseServerStamp("2024-03-05T12:07:00.000"), QDateTime(QDate(2024, 3, 5), QTime(12, 7), Qt::UTC));
    }

    // A stamp in the hour a zone skips in spring is still that instant.
    void stampsIgnoreTheLocalSummerTimeGap()
    {
        ZoneForTest zone("Europe/London");
        QCOMPARE(parseServerStamp("2026-03-29T01:30:00.000"), QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC));
    }
};

QTEST_GUILESS_MAIN(TestServerClock)
#include "tst_server_clock.moc"
