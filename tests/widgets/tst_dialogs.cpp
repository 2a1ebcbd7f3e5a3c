#include "core/theme/app_theme.h"
#include "support/ui_helpers.h"
#include "widgets/dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace twl;
using twl::testing::findButton;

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
        QTest::newRow("click beside") << "outside" << -1;
        QTest::newRow("window closed") << "destroy" << -1;
    }

    void confirmAnswers()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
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
        QVERIFY(title->styleSheet().contains(AppTheme::error.name()));
        QCOMPARE(findButton(dialog, "Delete")->property("kind").toString(), QString("danger"));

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
        auto ask = [](QWidget* anchor, QString name) -> QCoro::Task<std::optional<bool>> {
            ConfirmText question{.title = QStringLiteral("Delete Payment"),
                                 .message = QStringLiteral("Delete the payment of Le 40.00 from %1?").arg(name),
                                 .confirmLabel = QStringLiteral("Delete")};
            co_return co_await confirmDialog(anchor, std::move(question));
        };
        auto task = ask(window, QStringLiteral("Aminata ") + QString::number(window->width()));
        QPointer<Overlay> dialog = Overlay::topmost(window);
        QVERIFY(dialog);
        QStringList texts;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY2(texts.contains("Delete the payment of Le 40.00 from Aminata 900?"), qPrintable(texts.join('|')));
        QTimer::singleShot(0, window, [=] { findButton(dialog, "Delete")->click(); });
        QCOMPARE(QCoro::waitFor(task), std::optional<bool>(true));
        QTRY_VERIFY(!dialog);
        delete window;
    }

    void infoDialogCompletesWhenClosed()
    {
        QMainWindow window;
        window.resize(900, 600);
        window.show();
        auto task = infoDialog(&window, "Sync", "Nothing to push.");
        Overlay* dialog = Overlay::topmost(&window);
        QCOMPARE(dialog->objectName(), QString("InfoDialog"));
        QVERIFY(!dialog->findChild<QLabel*>("DialogTitle")->styleSheet().contains(AppTheme::error.name()));
        QTimer::singleShot(0, dialog, [dialog] { findButton(dialog, "OK")->click(); });
        QCoro::waitFor(task);
        QVERIFY(!Overlay::topmost(&window));
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
