/*
 * Tests the shared input widgets and small controls: search field signals and clear action, the
 * amount field's typing rules and snack bar messages, select-on-focus, focus rings, keeping focus
 * while a control is disabled, and the payment method chooser. The Column helper puts the widgets
 * under test in a shown, active window, because the focus and snack bar checks need a real window.
 * The app theme is applied once, before any test slot runs.
 */
#include "widgets/theme/app_theme.h"
#include "providers/sync_provider.h"
#include "widgets/amount_field.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/method_chooser.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/sync_indicator.h"
#include "widgets/title_bar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace twl;

namespace {

// A shown, active window with a column of widgets.
struct Column {
    // The window is declared before the layout so it already exists when the layout's initialiser
    // runs. Through that layout it owns every added widget, so all of them are deleted with the
    // Column.
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);

    // Returns its argument with the type it was given, so callers keep an AmountField* or a
    // QLineEdit* without a cast.
    template <typename W>
    W* add(W* widget)
    {
        layout->addWidget(widget);
        return widget;
    }
    void show()
    {
        window.resize(420, 320);
        window.show();
        // Keyboard focus and setFocus only take effect in an active window. A failed wait only
        // warns, and the test goes on.
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("window not active");
    }
};

} // namespace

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
        // keyClicks sends one key per character, so "ab" emits searchChanged twice, and the last
        // emission carries "ab".
        QTest::keyClicks(&search, "ab");
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.last().at(0).toString(), QString("ab"));
        QVERIFY(search.clearAction()->isVisible());
        // Triggering the clear action empties the text, emits an empty search and hides the action
        // again.
        search.clearAction()->trigger();
        QCOMPARE(search.text(), QString());
        QCOMPARE(changes.last().at(0).toString(), QString());
        QVERIFY(!search.clearAction()->isVisible());
    }

    void amountFieldTellsTypingFromCode()
    {
        AmountField amount;
        QSignalSpy edits(&amount, &AmountField::amountEdited);
        // Text set by code changes value() but does not mark the field as user-edited and does not
        // emit amountEdited.
        amount.setTextByCode("150.00");
        QCOMPARE(amount.value(), 150.0);
        QVERIFY(!amount.userEdited());
        QCOMPARE(edits.count(), 0);

        amount.clear();
        // Traced per key: 1 and 2 are kept, a is refused, the point is kept, 5 is kept, the second
        // point is refused and 3 is kept, giving "12.53".
        QTest::keyClicks(&amount, "12a.5.3"); // letters and a second point are refused
        QCOMPARE(amount.text(), QString("12.53"));
        QVERIFY(amount.userEdited());
        QCOMPARE(edits.last().at(0).toDouble(), 12.53);

        // setValue formats 3 as "3.0" and clears the user-edited flag that the typing above set.
        amount.setValue(3);
        QCOMPARE(amount.text(), QString("3.0"));
        QVERIFY(!amount.userEdited());

        amount.setTextByCode(QString());
        QCOMPARE(amount.value(), 0.0); // empty counts as 0
        // A minus sign is refused until setAllowNegative(true); after that, "-4" is accepted and
        // gives -4.
        QTest::keyClicks(&amount, "-");
        QCOMPARE(amount.text(), QString());
        amount.setAllowNegative(true);
        QTest::keyClicks(&amount, "-4");
        QCOMPARE(amount.value(), -4.0);
    }

    // A money field keeps to the cent: a third decimal is refused and the
    // user is told why; quantities keep every decimal.
    void moneyTakesTwoDecimals_data()
    {
        QTest::addColumn<bool>("money");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("told"); // "decimals", "number" or empty
        QTest::newRow("cents") << true << false << "12.34"
                               << "12.34"
                               << "";
        // "40.005" on a money field: the third decimal 5 is refused, so "40.00" remains and the
        // decimals message is shown.
        QTest::newRow("third decimal") << true << false << "40.005"
                                       << "40.00"
                                       << "decimals";
        QTest::newRow("point first") << true << false << ".999"
                                     << ".99"
                                     << "decimals";
        QTest::newRow("negative") << true << true << "-1.005"
                                  << "-1.00"
                                  << "decimals";
        QTest::newRow("a letter says so") << true << false << "2oo"
                                          << "2"
                                          << "number";
        // A quantity field (money false) refuses the second point, so "1.2.3" becomes "1.23", and
        // the reason given is the not-a-number message.
        QTest::newRow("a second point") << false << false << "1.2.3"
                                        << "1.23"
                                        << "number";
        // Without setAllowNegative, the minus is refused with the not-a-number message and only
        // "3" remains.
        QTest::newRow("a minus where none goes") << false << false << "-3"
                                                 << "3"
                                                 << "number";
        QTest::newRow("quantity") << false << false << "1.2345"
                                  << "1.2345"
                                  << "";
    }
    void moneyTakesTwoDecimals()
    {
        QFETCH(bool, money);
        QFETCH(bool, negative);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(QString, told);
        Column c;
        auto* field = c.add(new AmountField);
        field->setMoney(money);
        field->setAllowNegative(negative);
        c.show();
        field->setFocus();
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), kept);
        // The decimals message is static, but the not-a-number message is asked of the field
        // itself. An empty "told" expects no snack bar text at all.
        const QString message = told == "decimals" ? AmountField::tooManyDecimalsMessage()
            : told == "number"                     ? field->notANumberMessage()
                                                   : QString();
        QCOMPARE(SnackBar::currentText(&c.window), message);

        // A stored amount with more decimals is shown as it is.
        field->setTextByCode("40.005");
        QCOMPARE(field->text(), QString("40.005"));
    }

    // What is in the field when it takes the focus is selected, so typing
    // replaces it ("5" is a payment of 5, not 40.005), by code, Tab or click.
    void prefilledValueSelectedOnFocus_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("by code") << "code";
        QTest::newRow("Tab") << "tab";
        QTest::newRow("click") << "click";
    }
    void prefilledValueSelectedOnFocus()
    {
        QFETCH(QString, how);
        Column c;
        auto* before = c.add(new QLineEdit);
        auto* field = c.add(new AmountField);
        field->setMoney(true);
        c.show();
        field->setTextByCode("40.00");
        // Focus is moved to the other line edit first, so that each of the three ways below brings
        // the focus into the prefilled field.
        before->setFocus();
        if (how == "code") {
            field->setFocus(Qt::OtherFocusReason);
        } else if (how == "tab") {
            QTest::keyClick(before, Qt::Key_Tab);
        } else {
            // The click lands 8 px in from the left, at half the field's height. Pending events
            // are then processed so the focus change is handled.
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(8, field->height() / 2));
            QApplication::processEvents();
        }
        QVERIFY(field->hasFocus());
        QTRY_COMPARE(field->selectedText(), QString("40.00")); // a click selects once it is done
        // Because the whole text is selected, the single key replaces it rather than being
        // appended.
        QTest::keyClicks(field, "5");
        QCOMPARE(field->text(), QString("5"));
    }

    // Every focusable control looks different with the keyboard focus.
    void focusRingShows_data()
    {
        QTest::addColumn<QString>("control");
        // "filled" is a plain QPushButton. "red role" sets the "role" property to "danger", and
        // the other button rows set "kind" to their own name.
        for (const char* control : {"filled", "outlined", "text", "danger", "red role", "tool", "title bar",
                                    "sync indicator", "check", "chip"})
            QTest::newRow(control) << control;
    }
    void focusRingShows()
    {
        QFETCH(QString, control);
        Column c;
        auto* elsewhere = c.add(new QLineEdit);
        QWidget* widget = nullptr;
        if (control == "sync indicator") {
            widget = new SyncIndicator(syncStatusProvider());
        } else if (control == "title bar") {
            // The title bar's leading button is the widget under test. It is already a child of
            // the bar, which is in the column, so the check below does not add it again.
            auto* bar = c.add(new TitleBar("Sales"));
            widget = bar->setLeading(icons::arrowBack, "Back", [] {});
        } else if (control == "tool") {
            auto* tool = new QToolButton;
            tool->setText("Back");
            widget = tool;
        } else if (control == "check") {
            widget = new QCheckBox("Remember me");
        } else if (control == "chip") {
            widget = new Chip("Box\n12 pcs");
        } else {
            auto* button = new QPushButton("Save");
            if (control == "red role")
                button->setProperty("role", "danger");
            else if (control != "filled")
                button->setProperty("kind", control);
            widget = button;
        }
        // Only widgets without a parent yet are put into the column.
        if (!widget->parentWidget())
            c.add(widget);
        c.show();
        elsewhere->setFocus();
        QApplication::processEvents();
        // A snapshot without focus is the baseline. The same widget, given focus with the Tab
        // reason, must then render to a different image.
        const QImage without = widget->grab().toImage();
        widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        QVERIFY(widget->hasFocus());
        QVERIFY2(widget->grab().toImage() != without, "no focus ring");
    }

    // A focused button disabled while a task runs (Full Sync) leaves the
    // focus on its card, not on a control further down, which a scroll
    // area would scroll to; enabled again, it has the focus back.
    void disablingKeepsTheFocusInPlace()
    {
        Column c;
        auto* scroll = c.add(new QScrollArea);
        scroll->setWidgetResizable(true);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        auto* card = new QFrame;
        auto* button = new QPushButton("Full Sync", card);
        (new QVBoxLayout(card))->addWidget(button);
        column->addWidget(card);
        // The 1500 px spacing puts the line edit far below the card. If the focus jumped there,
        // the scroll area would scroll and its value would leave 0.
        column->addSpacing(1500);
        column->addWidget(new QLineEdit);
        scroll->setWidget(body);
        c.show();
        button->setFocus();
        // The button is disabled while it holds the focus, and the card takes the focus instead,
        // as the checks below expect.
        setEnabledKeepingFocus(card, {button}, false);
        QApplication::processEvents();
        QVERIFY(!button->isEnabled());
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        QVERIFY(card->hasFocus());
        // Enabling the button again returns the focus to it.
        setEnabledKeepingFocus(card, {button}, true);
        QVERIFY(button->hasFocus());
    }

    void methodChooser_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("entries");
        // With an empty stored value the chooser shows "Cash". A listed method is selected among
        // the 4 defaults, and an unlisted "Cheque" is added as a fifth entry.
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
        // Before any setMethod, the chooser starts on "Cash".
        QCOMPARE(chooser.method(), QString("Cash"));
        chooser.setMethod(stored);
        QCOMPARE(chooser.method(), shown);
        QCOMPARE(chooser.count(), entries);
    }

    void methodLists()
    {
        // The order of the entries is checked as well as their names.
        QCOMPARE(paymentMethods(), (QStringList{"Cash", "Mobile Money", "Bank Transfer", "Other"}));
        QCOMPARE(paymentMethodsWithCheque(), (QStringList{"Cash", "Mobile Money", "Bank Transfer", "Cheque", "Other"}));
        MethodChooser withCheque(paymentMethodsWithCheque());
        QCOMPARE(withCheque.count(), 5);
        QSignalSpy chosen(&withCheque, &MethodChooser::methodChosen);
        withCheque.setMethod("Other"); // by code: no signal
        QCOMPARE(chosen.count(), 0);
    }
};

QTEST_MAIN(TestFields)
#include "tst_fields.moc"
