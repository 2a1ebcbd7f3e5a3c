/*
 * Exercises the overlay dialogs. It checks the answers of confirmDialog for each way of closing
 * it, and a coroutine awaiting a confirm built from run-time text. It also checks how DialogPanel
 * chooses its focus and default button for Enter, and that late content and each widget dialog lay
 * out without a fault. The helpers provide an active window, which focus and key events need, and
 * settle runs queued events a few times so layout and focus changes land before the checks.
 * Dialogs are reached through Overlay::topmost and answered either directly or from zero-delay
 * timers while QCoro::waitFor runs the event loop.
 */
#include "widgets/theme/app_theme.h"
#include "support/ui_helpers.h"
#include "widgets/date_picker.h"
#include "widgets/dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace twl;
using twl::testing::dialogLayoutFault;
using twl::testing::findButton;

namespace {

// Returns a shown, activated main window. If activation fails it only warns, so a later focus
// check is what reports the failure.
std::unique_ptr<QMainWindow> activeWindow()
{
    auto window = std::make_unique<QMainWindow>();
    window->resize(900, 600);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("window not active");
    return window;
}

void settle()
{
    // Three passes also run events that were posted while handling the earlier ones.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void confirmAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer"); // -1 nothing, 0 no, 1 yes
        QTest::newRow("red action") << "Delete" << 1;
        QTest::newRow("Cancel") << "Cancel" << 0;
        QTest::newRow("Esc") << "esc" << -1;
        // A click at (5, 5) of the overlay is taken to fall beside the panel. It closes without an
        // answer, like Esc.
        QTest::newRow("click beside") << "outside" << -1;
        QTest::newRow("window closed") << "destroy" << -1;
    }

    void confirmAnswers()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        // Allocated on the heap because the destroy row deletes it inside the timer. The other
        // rows delete it at the end.
        auto* window = new QMainWindow;
        window->resize(900, 600);
        window->show();
        auto task = confirmDialog(window,
                                  {.title = "Delete Customer",
                                   .message = "Delete Aminata? This cannot be undone.",
                                   .confirmLabel = "Delete"});
        Overlay* dialog = Overlay::topmost(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("ConfirmDialog"));
        auto* title = dialog->findChild<QLabel*>("DialogTitle");
        QCOMPARE(title->text(), QString("Delete Customer"));
        // Names in titles and messages are shown as typed, never as markup.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        // A destructive confirm has its title in the error colour and its confirm button of the
        // danger kind.
        QCOMPARE(title->palette().color(title->foregroundRole()), AppTheme::error);
        QCOMPARE(findButton(dialog, "Delete")->property("kind").toString(), QString("danger"));

        // Queued on the window so the action runs inside the event loop that waitFor starts.
        QTimer::singleShot(0, window, [=] {
            if (how == "esc")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else if (how == "outside")
                QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
            else if (how == "destroy")
                delete window;
            else
                findButton(dialog, how)->click();
        });
        const std::optional<bool> result = QCoro::waitFor(task);
        // Rows with -1 expect no value. Rows with 0 or 1 expect a bool equal to whether the answer
        // is 1.
        QCOMPARE(result.has_value(), answer >= 0);
        if (result)
            QCOMPARE(*result, answer == 1);
        if (how != "destroy")
            delete window;
    }

    // The shape of every screen's question: a coroutine awaits it with a text
    // made at run time. After the answer the dialog goes away with its texts
    // (the sanitized build sees a text freed twice or read after its end).
    void awaitedQuestionWithARunTimeText()
    {
        auto* window = new QMainWindow;
        window->resize(900, 600);
        window->show();
        // The question is built inside the coroutine from its parameter and moved into
        // confirmDialog, the way the screens ask.
        auto ask = [](QWidget* anchor, QString name) -> QCoro::Task<std::optional<bool>> {
            ConfirmText question{.title = QStringLiteral("Delete Payment"),
                                 .message = QStringLiteral("Delete the payment of Le 40.00 from %1?").arg(name),
                                 .confirmLabel = QStringLiteral("Delete")};
            co_return co_await confirmDialog(anchor, std::move(question));
        };
        // With the window 900 wide, the name becomes "Aminata 900", a text known only at run time.
        auto task = ask(window, QStringLiteral("Aminata ") + QString::number(window->width()));
        // The QPointer becomes null once the overlay is destroyed, which the check after the
        // answer waits for.
        QPointer<Overlay> dialog = Overlay::topmost(window);
        QVERIFY(dialog);
        QStringList texts;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            texts << label->text();
        // On failure, the message lists every label text joined by a vertical bar.
        QVERIFY2(texts.contains("Delete the payment of Le 40.00 from Aminata 900?"), qPrintable(texts.join('|')));
        QTimer::singleShot(0, window, [=] { findButton(dialog, "Delete")->click(); });
        QCOMPARE(QCoro::waitFor(task), std::optional<bool>(true));
        // Polls, running events, until the dialog has been deleted after answering.
        QTRY_VERIFY(!dialog);
        delete window;
    }

    // The main button holds the focus and is the default: Enter presses it,
    // also from a field of the body; a focused button is what Enter presses.
    void enterPressesTheMainButton_data()
    {
        QTest::addColumn<QString>("buttons"); // kinds, "" filled
        QTest::addColumn<bool>("field");      // a field in the body
        QTest::addColumn<bool>("tabToFirst"); // Shift+Tab to the first button first
        QTest::addColumn<QString>("focused"); // what holds the focus at first
        QTest::addColumn<QString>("pressed"); // what Enter presses
        QTest::newRow("text and filled") << "text,filled" << false << false << "B"
                                         << "B";
        QTest::newRow("text and danger") << "text,danger" << false << false << "B"
                                         << "B";
        QTest::newRow("two text buttons") << "text,text" << false << false << "B"
                                          << "B";
        QTest::newRow("one button") << "text" << false << false << "A"
                                    << "A";
        QTest::newRow("field keeps the focus") << "text,filled" << true << false << "field"
                                               << "B";
        QTest::newRow("focused Cancel") << "text,filled" << false << true << "A"
                                        << "A";
    }
    void enterPressesTheMainButton()
    {
        QFETCH(QString, buttons);
        QFETCH(bool, field);
        QFETCH(bool, tabToFirst);
        QFETCH(QString, focused);
        QFETCH(QString, pressed);
        auto window = activeWindow();
        QLineEdit* edit = field ? new QLineEdit : nullptr;
        DialogPanel* dialog = DialogPanel::open(window.get(), "Sign Out", edit);
        const QStringList kinds = buttons.split(',');
        for (int i = 0; i < kinds.size(); ++i) {
            // Buttons are named A, B and so on. The filled kind is passed as an empty string, and
            // each button's result value is its own letter, so result() names the button pressed.
            const QString label = QString(QChar('A' + i));
            dialog->addButton(label, kinds[i] == "filled" ? QString() : kinds[i], label);
        }
        settle();
        // Shift+Tab from the focused main button B moves focus back to A.
        if (tabToFirst)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QWidget* expected = focused == "field" ? static_cast<QWidget*>(edit) : dialog->button(focused);
        QCOMPARE(QApplication::focusWidget(), expected);
        // The default is the second button when there are two, and the only one when there is one.
        QCOMPARE(dialog->defaultButton(), dialog->button(kinds.size() > 1 ? "B" : "A"));
        // The guard shows whether the panel still exists before isClosed is asked.
        QPointer<DialogPanel> guard(dialog);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!guard || guard->isClosed());
        QCOMPARE(dialog->result().toString(), pressed);
    }

    // A busy dialog (a reset running) or a disabled main button ignores Enter.
    void enterDoesNothingWhileBusyOrDisabled()
    {
        auto window = activeWindow();
        auto* edit = new QLineEdit;
        DialogPanel* dialog = DialogPanel::open(window.get(), "Void Sale", edit);
        // The third argument is the result value: false for Cancel and true for Void Sale.
        dialog->addButton("Cancel", "text", false);
        QPushButton* voidSale = dialog->addButton("Void Sale", "danger", true);
        voidSale->setEnabled(false);
        edit->setFocus();
        // With the main button disabled, Enter from the field leaves the dialog open.
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!dialog->isClosed());
        voidSale->setEnabled(true);
        // Busy blocks Enter even though the main button is enabled again.
        dialog->setBusy(true);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!dialog->isClosed());
        dialog->setBusy(false);
        // With both cleared, Enter presses Void Sale, so the result is true.
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(dialog->isClosed());
        QCOMPARE(dialog->result(), QVariant(true));
    }

    // Content put in after the dialog opened (a body filled late, a widget
    // placed in the panel) shows whole once the events have run.
    void contentAddedAfterOpeningShowsWhole()
    {
        auto window = activeWindow();
        auto* body = new QWidget;
        new QVBoxLayout(body);
        DialogPanel* dialog = DialogPanel::open(window.get(), QString(), body);
        dialog->addButton("Cancel", "text", false);
        // The height with the empty body, for comparison after the late content.
        const int before = dialog->panel()->height();
        auto* text = new QLabel("This removes every sale, purchase and payment of the business from this device.");
        text->setWordWrap(true);
        body->layout()->addWidget(text);
        body->layout()->addWidget(new QLineEdit);
        auto* late = new QLabel("Type business name to confirm");
        // Inserted at the top of the panel's own layout, which the cast takes to be a QVBoxLayout.
        static_cast<QVBoxLayout*>(dialog->panel()->layout())->insertWidget(0, late);
        settle();
        // An empty string from dialogLayoutFault means no layout fault was found.
        QCOMPARE(dialogLayoutFault(dialog), QString());
        QVERIFY(dialog->panel()->height() > before);
        QVERIFY(!dialog->titleLabel()->isVisible()); // no title: no empty row
    }

    // The dialogs of the widgets, laid out from the first frame.
    void widgetDialogsLaidOut_data()
    {
        QTest::addColumn<QString>("which");
        for (const char* which : {"confirm", "info", "date", "date range"})
            QTest::newRow(which) << which;
    }
    void widgetDialogsLaidOut()
    {
        QFETCH(QString, which);
        auto window = activeWindow();
        // The tasks run on when dropped (they start at once).
        if (which == "confirm") {
            auto task = confirmDialog(window.get(),
                                      {.title = "Sign Out",
                                       .message = "Sign out of this device?",
                                       .confirmLabel = "Sign Out",
                                       .destructive = false});
        } else if (which == "info") {
            auto task = infoDialog(window.get(), "Sync", "Nothing to push.");
        } else if (which == "date") {
            auto task = pickDate(window.get(), QDate(2026, 3, 5));
        } else {
            auto task = pickDateRange(window.get(), std::nullopt);
        }
        // The task has already opened its dialog, so the overlay is found right away.
        Overlay* dialog = Overlay::topmost(window.get());
        QVERIFY(dialog);
        QCOMPARE(dialogLayoutFault(dialog), QString());
        // Focus starts inside the dialog, so the Escape below reaches it.
        QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        // Escape closes each of the four dialogs.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(dialog->isClosed());
        // Runs the events of the close before the window goes out of scope.
        settle();
    }

    void infoDialogCompletesWhenClosed()
    {
        QMainWindow window;
        window.resize(900, 600);
        window.show();
        auto task = infoDialog(&window, "Sync", "Nothing to push.");
        Overlay* dialog = Overlay::topmost(&window);
        // The info dialog has its own object name, and its title uses the plain text colour, not
        // the error colour of a destructive confirm.
        QCOMPARE(dialog->objectName(), QString("InfoDialog"));
        const QLabel* title = dialog->findChild<QLabel*>("DialogTitle");
        QCOMPARE(title->palette().color(title->foregroundRole()), AppTheme::text);
        QTimer::singleShot(0, dialog, [dialog] { findButton(dialog, "OK")->click(); });
        QCoro::waitFor(task);
        // After OK, no overlay remains on the window.
        QVERIFY(!Overlay::topmost(&window));
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
