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
        PullAnswer answer(body);
        QCOMPARE(answer.open(1000), shape);
        if (shape == PullAnswer::Shape::Records) {
            QCOMPARE(answer.recordCount(), records);
            QCOMPARE(answer.atEnd(), records == 0);
        }
    }

    // Pages of the size asked, in order, with texts that hold brackets,
    // commas and quotes.
    void pagesInOrder()
    {
        PullAnswer answer(customers(2500));
        QCOMPARE(answer.open(1000), PullAnswer::Shape::Records);
        QCOMPARE(answer.recordCount(), 2500);
        QList<int> sizes;
        int next = 0;
        while (!answer.atEnd()) {
            const std::optional<QJsonArray> page = answer.nextPage();
            QVERIFY(page);
            sizes.append(int(page->size()));
            for (const QJsonValue& value : *page) {
                QCOMPARE(value.toObject().value("id").toString(), QStringLiteral("c-%1").arg(next));
                QCOMPARE(value.toObject().value("name").toString(), QStringLiteral("Name, \"%1\" ]}").arg(next));
                ++next;
            }
        }
        QCOMPARE(sizes, (QList<int>{1000, 1000, 500}));
    }

    // A record that is not JSON inside is found when its page is read.
    void badRecordFailsItsPage()
    {
        PullAnswer answer("{\"data\":{\"records\":[{\"id\":\"a\"},{\"id\":\"b\"},{\"id\":tru}]}}");
        QCOMPARE(answer.open(2), PullAnswer::Shape::Records);
        QVERIFY(answer.nextPage());
        QVERIFY(!answer.nextPage());
    }
};

QTEST_GUILESS_MAIN(TestPullAnswer)
#include "tst_pull_answer.moc"
