/*
 * Tests the text helpers for money and date formatting, timestamp parsing and writing, version 4
 * UUIDs, decimal parsing, and fixed and shortest number text. Each data function lists inputs
 * together with the exact text or value expected. The rows thereby pin down how values are rounded
 * and which inputs are refused.
 */
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>

using namespace twl;

class TestFormatters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void money_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grouped") << 1234.5 << "Le 1,234.50";
        QTest::newRow("zero") << 0.0 << "Le 0.00";
        QTest::newRow("negative") << -50.0 << "Le -50.00";
        QTest::newRow("millions rounded") << 1234567.891 << "Le 1,234,567.89";
        // Halves round up, and 1.005 rounds to 1.01 although the double stored for it lies just
        // below 1.005.
        QTest::newRow("half up") << 0.125 << "Le 0.13";
        QTest::newRow("typed half") << 1.005 << "Le 1.01";
        QTest::newRow("carry") << 999.995 << "Le 1,000.00";
        QTest::newRow("negative grouped") << -1234.5 << "Le -1,234.50";
        // A negative amount that rounds to zero is shown without a minus sign.
        QTest::newRow("negative zero after rounding") << -0.001 << "Le 0.00";
        QTest::newRow("hundreds") << 100.0 << "Le 100.00";
    }
    void money()
    {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(formatMoney(amount), expected);
    }

    void dates()
    {
        const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7), Qt::LocalTime);
        QCOMPARE(formatDate(moment), QString("05 Mar 2024"));
        QCOMPARE(formatDateTime(moment), QString("05 Mar 2024, 14:07"));
        // A missing or invalid moment is shown as an em dash.
        QCOMPARE(formatDate(std::nullopt), QString("\u2014"));
        QCOMPARE(formatDateTime(std::nullopt), QString("\u2014"));
        QCOMPARE(formatDate(QDateTime()), QString("\u2014"));
        // Shown unconverted: a UTC value in UTC.
        const QDateTime utc(QDate(2024, 12, 31), QTime(23, 30), Qt::UTC);
        QCOMPARE(formatDateTime(utc), QString("31 Dec 2024, 23:30"));
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime local(QDate(2024, 3, 5), QTime(14, 7, 9, 123), Qt::LocalTime);
        QTest::newRow("empty") << "" << false << QDateTime();
        QTest::newRow("null") << QString() << false << QDateTime();
        QTest::newRow("garbage") << "not a date" << false << QDateTime();
        QTest::newRow("bad month") << "2024-13-05" << false << QDateTime();
        QTest::newRow("timestamp") << "2024-03-05T14:07:09.123" << true << local;
        // Digits beyond milliseconds are dropped: .123456 reads as 123 ms.
        QTest::newRow("microseconds") << "2024-03-05T14:07:09.123456" << true << local;
        QTest::newRow("space separator") << "2024-03-05 14:07:09.123" << true << local;
        // A comma may stand for the decimal point, and one digit means tenths: ,1 is 100 ms.
        QTest::newRow("comma fraction") << "2024-03-05T14:07:09,1" << true
                                        << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 100), Qt::LocalTime);
        QTest::newRow("minutes only") << "2024-03-05T14:07" << true
                                      << QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::LocalTime);
        QTest::newRow("blanks around") << "  2024-03-05T14:07:09.123 " << true << local;
        QTest::newRow("bad hour") << "2024-03-05T25:00" << false << QDateTime();
        // Dates that do not exist are refused rather than moved to a valid day.
        QTest::newRow("31 April") << "2024-04-31T10:00:00.000" << false << QDateTime();
        QTest::newRow("point without digits") << "2024-03-05T14:07:09." << false << QDateTime();
        QTest::newRow("one-digit day") << "2024-03-5" << false << QDateTime();
        QTest::newRow("trailing text") << "2024-03-05T14:07:09x" << false << QDateTime();
        // Without a time of day the result is local midnight.
        QTest::newRow("date only") << "2024-03-05" << true << QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::LocalTime);
        QTest::newRow("utc") << "2024-03-05T14:07:00Z" << true << QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::UTC);
        // An offset is converted to UTC: 14:07 at +02:00 becomes 12:07 UTC.
        QTest::newRow("offset") << "2024-03-05T14:07:00+02:00" << true
                                << QDateTime(QDate(2024, 3, 5), QTime(12, 7), Qt::UTC);
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QDateTime, expected);
        const auto parsed = parseDate(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(*parsed, expected);
            // QDateTime equality compares instants only, so the time spec is checked on its own.
            QCOMPARE(parsed->timeSpec(), expected.timeSpec());
        }
    }

    void timestampRoundTrip()
    {
        const QDateTime local(QDate(2024, 3, 5), QTime(14, 7, 9, 5), Qt::LocalTime);
        // Milliseconds are padded to three digits, 5 ms as .005, so the text parses back to the
        // same moment.
        QCOMPARE(toTimestamp(local), QString("2024-03-05T14:07:09.005"));
        QCOMPARE(*parseDate(toTimestamp(local)), local);
    }

    void uuids()
    {
        // Lowercase hex, version digit 4 at index 14 and variant digit 8, 9, a or b.
        static const QRegularExpression v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        QSet<QString> seen;
        // All 200 ids must match and none may repeat.
        for (int i = 0; i < 200; ++i) {
            const QString id = generateUuid();
            QVERIFY2(v4.match(id).hasMatch(), qPrintable(id));
            QCOMPARE(id.at(14), QChar('4'));
            QVERIFY(!seen.contains(id));
            seen.insert(id);
        }
    }

    void parseDecimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "12.5" << true << 12.5;
        QTest::newRow("blanks") << "  3 " << true << 3.0;
        QTest::newRow("negative") << "-4.25" << true << -4.25;
        QTest::newRow("leading dot") << ".5" << true << 0.5;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("trailing junk") << "12abc" << false << 0.0;
        // A thousands separator makes the text unreadable.
        QTest::newRow("thousands separator") << "1,250.00" << false << 0.0;
        QTest::newRow("nan") << "NaN" << false << 0.0;
        QTest::newRow("nan lower") << "nan" << false << 0.0;
        QTest::newRow("infinity") << "Infinity" << false << 0.0;
        QTest::newRow("inf") << "-inf" << false << 0.0;
        // Text that overflows a double is refused like NaN and infinity.
        QTest::newRow("overflow") << "1e400" << false << 0.0;
    }
    void parseDecimals()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(double, value);
        QCOMPARE(tryParseDecimal(text).has_value(), readable);
        // parseDecimal gives 0 wherever tryParseDecimal gives nothing.
        QCOMPARE(parseDecimal(text), value);
    }

    void fixedAndShortest_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<QString>("shortest");
        // toFixed rounds halves away from zero: 0.125 to 0.13, -0.125 to -0.13 and 2.5 to 3.
        QTest::newRow("half away") << 0.125 << 2 << "0.13"
                                   << "0.125";
        QTest::newRow("negative half") << -0.125 << 2 << "-0.13"
                                       << "-0.125";
        QTest::newRow("whole") << 3.0 << 2 << "3.00"
                               << "3.0";
        QTest::newRow("half") << 2.5 << 0 << "3"
                              << "2.5";
        // shortestPlain keeps the full noise of 0.1 + 0.2, since only that text reads back to the
        // same double.
        QTest::newRow("noise") << 0.1 + 0.2 << 2 << "0.30"
                               << "0.30000000000000004";
        QTest::newRow("seven") << 7.0001 << 2 << "7.00"
                               << "7.0001";
        // Very large and very small values switch to exponent form in shortestPlain, while toFixed
        // writes every digit.
        QTest::newRow("big") << 1e21 << 2 << "1000000000000000000000.00"
                             << "1e+21";
        QTest::newRow("tiny") << 1e-7 << 2 << "0.00"
                              << "1e-07";
        // Whole numbers keep a .0 in shortestPlain.
        QTest::newRow("zero") << 0.0 << 2 << "0.00"
                              << "0.0";
    }
    void fixedAndShortest()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, fixed);
        QFETCH(QString, shortest);
        QCOMPARE(toFixed(value, decimals), fixed);
        QCOMPARE(shortestPlain(value), shortest);
        // The shortest text must parse back to exactly the same double; -1 is not among the
        // values, so a failed parse cannot pass.
        QCOMPARE(tryParseDecimal(shortestPlain(value)).value_or(-1), value);
    }
};

QTEST_GUILESS_MAIN(TestFormatters)
#include "tst_formatters.moc"
