#include "core/sync/pull_answer.h"

#include <QJsonObject>
#include <QTest>

using namespace twl;

Q_DECLARE_METATYPE(PullAnswer::Shape)

namespace {

QByteArray customers(int count)
{
    QByteArray list;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            list += ",\n ";
        list += QStringLiteral("{\"id\": \"c-%1\", \"name\": \"Name, \\\"%1\\\" ]}\"}").arg(i).toUtf8();
    }
    return "{\"success\": true, \"data\": {\"records\": [" + list + "]}}";
}

// The answer fed in pieces of `piece` bytes (all at once for 0), its records
// taken `most` at a time as they complete; the sizes of the takes that gave
// records, and the records.
struct Read {
    PullAnswer::Shape shape = PullAnswer::Shape::NotJson;
    qsizetype count = 0;
    QList<int> takes;
    QJsonArray records;
    bool badRecord = false;
};

Read readAnswer(const QByteArray& body, int piece, int most)
{
    PullAnswer answer;
    Read read;
    const auto take = [&] {
        for (;;) {
            const std::optional<QJsonArray> records = answer.takeRecords(most);
            if (!records) {
                read.badRecord = true;
                return;
            }
            if (records->isEmpty())
                return;
            read.takes.append(int(records->size()));
            for (const QJsonValue& record : *records)
                read.records.append(record);
        }
    };
    const qsizetype step = piece > 0 ? piece : qMax<qsizetype>(1, body.size());
    for (qsizetype at = 0; at < body.size() && !read.badRecord; at += step) {
        answer.feed(body.mid(at, step));
        take();
    }
    if (!read.badRecord)
        read.shape = answer.finish();
    read.count = answer.recordCount();
    return read;
}

} // namespace

class TestPullAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What the answer is, and how many records it holds; anything the scan
    // cannot read is parsed whole to tell JSON from not JSON.
    void shapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<PullAnswer::Shape>("shape");
        QTest::addColumn<int>("records");
        using S = PullAnswer::Shape;
        QTest::newRow("records") << QByteArray("{\"data\":{\"records\":[{\"id\":\"a\"},{\"id\":\"b\"}]}}") << S::Records
                                 << 2;
        QTest::newRow("spaced, keys after")
            << QByteArray(" {\n \"data\" : { \"records\" : [ {\"id\":\"a\"} ] , \"n\":1 } ,"
                          " \"success\" : true }\n")
            << S::Records << 1;
        QTest::newRow("escaped key") << QByteArray("{\"d\\u0061ta\":{\"records\":[{\"id\":\"a\"}]}}") << S::Records
                                     << 1;
        QTest::newRow("empty list") << QByteArray("{\"data\":{\"records\":[ ]}}") << S::Records << 0;
        QTest::newRow("null records") << QByteArray("{\"data\":{\"records\":null}}") << S::Records << 0;
        QTest::newRow("no data") << QByteArray("{\"success\":true}") << S::Records << 0;
        QTest::newRow("data not an object") << QByteArray("{\"data\":[1,2]}") << S::Records << 0;
        QTest::newRow("records a text") << QByteArray("{\"data\":{\"records\":\"none\"}}") << S::Unreadable << 0;
        QTest::newRow("records an object") << QByteArray("{\"data\":{\"records\":{}}}") << S::Unreadable << 0;
        QTest::newRow("a list") << QByteArray("[1, 2]") << S::Unreadable << 0;
        QTest::newRow("empty body") << QByteArray("  ") << S::Unreadable << 0;
        QTest::newRow("html") << QByteArray("<html>oops</html>") << S::NotJson << 0;
        QTest::newRow("cut short") << QByteArray("{\"data\":{\"records\":[{\"id\":\"a\"},{\"id\":") << S::NotJson << 0;
        QTest::newRow("trailing text") << QByteArray("{\"data\":{\"records\":[]}} x") << S::NotJson << 0;
        QTest::newRow("bad outside the list") << QByteArray("{\"data\":{\"records\":[],\"n\":tru}}") << S::NotJson << 0;
        QTest::newRow("missing comma") << QByteArray("{\"data\":{\"records\":[{\"id\":\"a\"} {\"id\":\"b\"}]}}")
                                       << S::NotJson << 0;
    }
    void shapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(PullAnswer::Shape, shape);
        QFETCH(int, records);
        // Whole, and as it would arrive in small pieces.
        for (const int piece : {0, 1, 7}) {
            const Read read = readAnswer(body, piece, 1000);
            QCOMPARE(read.shape, shape);
            if (shape == PullAnswer::Shape::Records) {
                QCOMPARE(read.count, records);
                QCOMPARE(read.records.size(), records);
            }
        }
    }

    // Records taken as they complete, at most as many as asked at a time, in
    // order, with texts that hold brackets, commas and quotes, however the
    // text is cut into pieces.
    void recordsInOrder_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("whole") << 0;
        QTest::newRow("pieces of 64 KB") << 65536;
        QTest::newRow("pieces of 13 bytes") << 13;
    }
    void recordsInOrder()
    {
        QFETCH(int, piece);
        const Read read = readAnswer(customers(2500), piece, 1000);
        QCOMPARE(read.shape, PullAnswer::Shape::Records);
        QCOMPARE(read.count, 2500);
        QCOMPARE(read.records.size(), 2500);
        for (int i = 0; i < 2500; ++i) {
            const QJsonObject record = read.records.at(i).toObject();
            QCOMPARE(record.value("id").toString(), QStringLiteral("c-%1").arg(i));
            QCOMPARE(record.value("name").toString(), QStringLiteral("Name, \"%1\" ]}").arg(i));
        }
        for (const int size : read.takes)
            QVERIFY(size <= 1000);
        if (piece == 0)
            QCOMPARE(read.takes, (QList<int>{1000, 1000, 500}));
        // Only the unread rest is held, never the whole answer: what came
        // after the last complete record.
        PullAnswer answer;
        const QByteArray body = customers(2500);
        qsizetype most = 0;
        for (qsizetype at = 0; at < body.size(); at += 4096) {
            answer.feed(body.mid(at, 4096));
            while (!answer.takeRecords(100)->isEmpty()) {
            }
            most = qMax(most, answer.pending());
        }
        QVERIFY2(most < 4096 + 100, qPrintable(QString::number(most)));
    }

    // A record that is not JSON inside is found when it is taken.
    void badRecordFailsItsTake()
    {
        PullAnswer answer;
        answer.feed("{\"data\":{\"records\":[{\"id\":\"a\"},{\"id\":\"b\"},{\"id\":tru}]}}");
        QVERIFY(answer.takeRecords(2));
        QVERIFY(!answer.takeRecords(2));
    }

    // An answer whose "success" is false before its records gives none of
    // them, and still reads to its end.
    void refusedAnswerGivesNoRecords()
    {
        const Read read = readAnswer("{\"success\":false,\"error\":\"x\",\"data\":{\"records\":[{\"id\":\"a\"}]}}", 5, 10);
        QCOMPARE(read.shape, PullAnswer::Shape::Records);
        QVERIFY(read.records.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPullAnswer)
#include "tst_pull_answer.moc"
