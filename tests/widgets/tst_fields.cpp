#include "core/theme/app_theme.h"
#include "widgets/amount_field.h"
#include "widgets/method_chooser.h"
#include "widgets/search_field.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace twl;

class TestFields : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void searchFieldFollowsEveryKeyAndTheClearButton()
    {
        SearchField search("Search customer, date…");
        QCOMPARE(search.placeholderText(), QString("Search customer, date…"));
        QSignalSpy changes(&search, &SearchField::searchChanged);
        QVERIFY(!search.clearAction()->isVisible());
        QTest::keyClicks(&search, "ab");
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.last().at(0).toString(), QString("ab"));
        QVERIFY(search.clearAction()->isVisible());
        search.clearAction()->trigger();
        QCOMPARE(search.text(), QString());
        QCOMPARE(changes.last().at(0).toString(), QString());
        QVERIFY(!search.clearAction()->isVisible());
    }

    void amountFieldTellsTypingFromCode()
    {
        AmountField amount;
        QSignalSpy edits(&amount, &AmountField::amountEdited);
        amount.setTextByCode("150.00");
        QCOMPARE(amount.value(), 150.0);
        QVERIFY(!amount.userEdited());
        QCOMPARE(edits.count(), 0);

        amount.clear();
        QTest::keyClicks(&amount, "12a.5.3"); // letters and a second point are refused
        QCOMPARE(amount.text(), QString("12.53"));
        QVERIFY(amount.userEdited());
        QCOMPARE(edits.last().at(0).toDouble(), 12.53);

        amount.setValue(3);
        QCOMPARE(amount.text(), QString("3.0"));
        QVERIFY(!amount.userEdited());

        amount.setTextByCode(QString());
        QCOMPARE(amount.value(), 0.0); // empty counts as 0
        QTest::keyClicks(&amount, "-");
        QCOMPARE(amount.text(), QString());
        amount.setAllowNegative(true);
        QTest::keyClicks(&amount, "-4");
        QCOMPARE(amount.value(), -4.0);
    }

    void methodChooser_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("entries");
        QTest::newRow("none is Cash") << ""
                                      << "Cash" << 4;
        QTest::newRow("listed") << "Bank Transfer"
                                << "Bank Transfer" << 4;
        QTest::newRow("unlisted kept") << "Cheque"
                                       << "Cheque" << 5;
    }

    void methodChooser()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(int, entries);
        MethodChooser chooser;
        QCOMPARE(chooser.method(), QString("Cash"));
        chooser.setMethod(stored);
        QCOMPARE(chooser.method(), shown);
        QCOMPARE(chooser.count(), entries);
    }

    void methodLists()
    {
        QCOMPARE(MethodChooser::paymentMethods(), (QStringList{"Cash", "Mobile Money", "Bank Transfer", "Other"}));
        MethodChooser withCheque(MethodChooser::withCheque());
        QCOMPARE(withCheque.count(), 5);
        QVERIFY(withCheque.findText("Cheque") >= 0);
        QSignalSpy chosen(&withCheque, &MethodChooser::methodChosen);
        withCheque.setMethod("Other"); // by code: no signal
        QCOMPARE(chosen.count(), 0);
    }
};

QTEST_MAIN(TestFields)
#include "tst_fields.moc"
