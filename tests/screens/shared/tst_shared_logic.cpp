// The logic that several areas share: searches, count and margin texts,
// amount refusals and payment methods.
#include "core/database/row.h"
#include "screens/shared/money_logic.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/sending_logic.h"

#include <QTest>

using namespace twl;
using namespace twl::shared;

// Every slot builds its inputs in memory; no environment or database is set up.
class TestSharedLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A row matches when the search text appears in its name regardless of case, or in its phone.
    // Results keep the input order, and an empty search keeps every row.
    void filterMatchesNameOrPhoneIgnoringCase_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty keeps all") << "" << QStringList{"ACME Foods", "Bolt", "Crest"};
        QTest::newRow("small letters match capitals") << "acme" << QStringList{"ACME Foods"};
        // "76" occurs inside "+232 76 111" and "076 222", so the phone is matched as a substring,
        // leading zero or not.
        QTest::newRow("digits match the phone") << "76" << QStringList{"ACME Foods", "Bolt"};
        // Crest's phone is a null QVariant, so no digit search can ever reach it.
        QTest::newRow("no phone never matches on phone") << "555" << QStringList{};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }

    void filterMatchesNameOrPhoneIgnoringCase()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        const Rows rows = {Row{{"name", "ACME Foods"}, {"phone", "+232 76 111"}},
                           Row{{"name", "Bolt"}, {"phone", "076 222"}}, Row{{"name", "Crest"}, {"phone", QVariant()}}};
        QStringList names;
        // Names are collected in the returned order, so the comparison checks order as well as
        // membership.
        for (const Row& row : filterByNameOrPhone(rows, search))
            names.append(row.text("name"));
        QCOMPARE(names, expected);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The texts are computed while the rows are built; texts() only compares them.
        QTest::newRow("one takes no plural") << counted(1, "supplier") << "1 supplier";
        QTest::newRow("two take the plural") << counted(2, "customer") << "2 customers";
        // Margin is profit over revenue times 100: 28/100 gives 28.0% and -5/40 gives -12.5%. A
        // zero or negative revenue yields 0.0% instead of dividing.
        QTest::newRow("margin of revenue") << percentText(marginPercent(28, 100)) << "28.0%";
        QTest::newRow("a loss is negative") << percentText(marginPercent(-5, 40)) << "-12.5%";
        QTest::newRow("no revenue, no margin") << percentText(marginPercent(10, 0)) << "0.0%";
        QTest::newRow("negative revenue, no margin") << percentText(marginPercent(10, -50)) << "0.0%";
        // 2.25 is exactly representable, so this is a true half; it becomes 2.3 rather than
        // rounding to the even 2.2.
        QTest::newRow("halves round away from zero") << percentText(2.25) << "2.3%";
    }

    void texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Only a readable amount above the largest figure is refused here; the
    // forms refuse unreadable text with their own messages.
    void checkAmountLimit_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("refused");
        // 1000000000000 itself passes and one cent more is refused. The negative row shows that
        // blanks are trimmed and that the size of a negative amount is limited too.
        QTest::newRow("the largest figure") << "1000000000000" << false;
        QTest::newRow("a cent above it") << "1000000000000.01" << true;
        QTest::newRow("as far below zero, blanks around") << " -2000000000000 " << true;
        QTest::newRow("a plain amount") << "250.50" << false;
        QTest::newRow("unreadable") << "12abc" << false;
        QTest::newRow("empty") << "" << false;
    }

    void checkAmountLimit()
    {
        QFETCH(QString, amount);
        QFETCH(bool, refused);
        // A refused check is falsy and carries "Amount is too large."; an accepted one has empty
        // error text.
        const Result<void> check = shared::checkAmountLimit(amount);
        QCOMPARE(!check, refused);
        QCOMPARE(check.errorText(), refused ? QString("Amount is too large.") : QString());
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The initial is the first non-space character in upper case; empty or all-space names
        // give "?".
        QTest::newRow("first letter in capitals") << "kamara"
                                                  << "K";
        QTest::newRow("leading spaces skipped") << "  ama"
                                                << "A";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("only spaces") << "   "
                                     << "?";
        // The character is stored as two UTF-16 code units, and the result must keep both rather
        // than half of the pair.
        QTest::newRow("an emoji stays whole")
            << QString::fromUtf8("\xF0\x9F\x8D\x8A Citrus") << QString::fromUtf8("\xF0\x9F\x8D\x8A");
        // Upper-casing must act on the whole code point; the expected capital form is also two
        // code units long.
        QTest::newRow("a letter beyond the basic plane in capitals")
            << QString::fromUtf8("\xF0\x90\x90\xA8x") << QString::fromUtf8("\xF0\x90\x90\x80");
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(initialOf(name), expected);
    }

    void methodOfPayment()
    {
        // An empty or missing payment_method falls back to "Cash".
        QCOMPARE(methodOf(Row{{"payment_method", "Mobile Money"}}), QString("Mobile Money"));
        QCOMPARE(methodOf(Row{{"payment_method", ""}}), QString("Cash"));
        QCOMPARE(methodOf(Row{{"amount", 5}}), QString("Cash"));
    }

    void trimmedOrNull()
    {
        // Surrounding blanks are trimmed, and a whitespace-only value gives a null QVariant rather
        // than an empty string.
        QCOMPARE(shared::trimmedOrNull("  Kola Traders "), QVariant("Kola Traders"));
        QVERIFY(shared::trimmedOrNull("   ").isNull());
    }
};

QTEST_MAIN(TestSharedLogic)
#include "tst_shared_logic.moc"
