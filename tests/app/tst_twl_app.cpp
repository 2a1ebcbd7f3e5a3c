#include "app/twl_app.h"
#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/preferences.h"
#include "widgets/router/router_provider.h"
#include "core/sync/sync_service.h"
#include "widgets/theme/app_theme.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroSignal>

using namespace twl;

// Holds the start-up's preparation until the test opens it.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

namespace {

// The start-up's preparation as the test holds it: notes what the window
// showed when it began, then waits for the gate.
QCoro::Task<> waitAtGate(Gate* gate, QPointer<TwlApp> window, QString* shownAtStart, bool* resumed = nullptr)
{
    if (window && window->isVisible() && window->page())
        *shownAtStart = window->page()->objectName();
    co_await qCoro(gate, &Gate::opened);
    if (resumed)
        *resumed = true;
}

// The name of the page the window shows: the loading view, or the
// router's current page.
QString shownPage(TwlApp* window)
{
    QWidget* page = window->page();
    if (page && page->objectName() != QLatin1String("LoadingView") && page == routerProvider().router().view())
        page = routerProvider().router().currentPage();
    return page ? page->objectName() : QString();
}

} // namespace

class TestTwlApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void themeAndLocale()
    {
        QCOMPARE(QLocale().name(), QString("en_US"));
        const ThemeData theme = AppTheme::dark();
        QCOMPARE(theme.palette.color(QPalette::Window), QColor("#0D1117"));
        QCOMPARE(theme.palette.color(QPalette::Highlight), QColor("#C9A84C"));
        QVERIFY(theme.styleSheet.contains("#c9a84c"));
        QVERIFY(theme.styleSheet.contains("min-height: 46px"));
    }

    // The window opens at its usual size where the screen has room for it,
    // else fitted to the screen's available area less the frame's title bar
    // (40 here); a size the user gave it is kept for the next start.
    void opensFittedToTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QSize>("opens");
        QTest::newRow("wide screen") << QRect(0, 0, 1920, 1040) << "" << QSize(1280, 800);
        QTest::newRow("1366x768 laptop") << QRect(0, 0, 1366, 728) << "" << QSize(1280, 688);
        QTest::newRow("remembered") << QRect(0, 0, 1920, 1040) << "1500x900" << QSize(1500, 900);
        QTest::newRow("remembered, larger than this screen")
            << QRect(0, 0, 1366, 728) << "1500x900" << QSize(1366, 688);
        QTest::newRow("remembered below the least") << QRect(0, 0, 1920, 1040) << "300x200" << QSize(1280, 800);
        QTest::newRow("unreadable") << QRect(0, 0, 1920, 1040) << "wide" << QSize(1280, 800);
        QTest::newRow("small screen") << QRect(0, 24, 1024, 576) << "" << QSize(1024, 536);
    }
    void opensFittedToTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QString, remembered);
        QFETCH(QSize, opens);
        TestEnv env;
        if (!remembered.isEmpty())
            AppServices::preferences().setString("window_size", remembered);
        QCOMPARE(TwlApp::openingSize(available, QSize(0, 40)), opens);
    }

    void remembersTheSizeTheUserGaveIt()
    {
        TestEnv env;
        {
            TwlApp window;
            window.openAtFittedSize();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.resize(1010, 700);
            QTRY_COMPARE(window.size(), QSize(1010, 700));
            window.close();
        }
        QCOMPARE(AppServices::preferences().getString("window_size").value_or(QString()), QString("1010x700"));
        QCOMPARE(TwlApp::openingSize(QRect(0, 0, 1920, 1040), QSize(0, 40)), QSize(1010, 700));
    }

    void emptyWindowScreenshot()
    {
        TwlApp window;
        QCOMPARE(window.windowTitle(), QString("Tarnwell"));
        auto* page = new QLabel("Tarnwell");
        window.setPage(page);
        QCOMPARE(window.page(), page);
        window.setPage(new QWidget);
        QVERIFY(window.page() != page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor("#0D1117"));
        QVERIFY(image.save(QDir(TestEnv::outputDir()).filePath("main_window.png")));
    }

    // The window shows before the preparation ends: with the loading view
    // while a saved session's screens wait for it, with its first page (the
    // landing page) at once when none was saved, which stays when the
    // preparation ends.
    void showsTheWindowBeforeThePreparationEnds_data()
    {
        QTest::addColumn<bool>("screensWait");
        QTest::addColumn<QString>("whileWaiting");
        QTest::newRow("saved session") << true << "LoadingView";
        QTest::newRow("no saved session") << false << "LandingScreen";
    }
    void showsTheWindowBeforeThePreparationEnds()
    {
        QFETCH(bool, screensWait);
        QFETCH(QString, whileWaiting);
        TestEnv env;
        Gate gate;
        QString shownAtStart;
        bool resumed = false;
        auto* window = new TwlApp;
        QPointer<TwlApp> guard(window);
        window->startAfter([&] { return waitAtGate(&gate, guard, &shownAtStart, &resumed); }, screensWait);
        // Shown, with the loading view, before the preparation began.
        QCOMPARE(shownAtStart, QString("LoadingView"));
        QTest::qWait(20);
        QCOMPARE(shownPage(window), whileWaiting);
        const QPointer<QWidget> page = window->page();
        QTimer::singleShot(0, &gate, &Gate::opened);
        QTRY_VERIFY(resumed);
        QTRY_VERIFY(shownPage(window) != QString("LoadingView"));
        if (!screensWait)
            QCOMPARE(window->page(), page.data());
        delete window;
        resetRouterProvider();
    }

    // The sync indicator's figures start from the queue left by earlier runs.
    void startCountsTheQueue()
    {
        TestEnv env;
        {
            SyncService earlier;
            for (int i = 0; i < 5; ++i)
                earlier.enqueue("sales", QString::number(i), "INSERT", {{"id", i}});
        }
        auto* window = new TwlApp;
        window->startAfter([]() -> QCoro::Task<> { co_return; });
        QTRY_VERIFY(window->page()->objectName() != QString("LoadingView"));
        QCOMPARE(SyncService::instance().totalPending(), 5);
        QCOMPARE(SyncService::instance().statusOf(SyncModule::sales).pendingUploads, 5);
        delete window;
        resetRouterProvider();
    }

    // A data file that cannot be opened shows the one start-up error view
    // in place of every screen (so nothing such as New Sale is offered):
    // the file's path, what happened, what to do. "Try Again" starts again
    // and goes on to the screens once the file opens. So too when the
    // screens do not wait for the preparation.
    void aDataFileThatWillNotOpenShowsTheStartupErrorView_data()
    {
        QTest::addColumn<bool>("screensWait");
        QTest::newRow("saved session") << true;
        QTest::newRow("no saved session") << false;
    }
    void aDataFileThatWillNotOpenShowsTheStartupErrorView()
    {
        QFETCH(bool, screensWait);
        TestEnv env;
        LocalDb::instance().close();
        QFile::remove(env.databasePath());
        QVERIFY(QDir().mkdir(env.databasePath()));
        auto* window = new TwlApp;
        window->resize(1100, 720);
        window->startAfter([]() -> QCoro::Task<> { co_return; }, screensWait);
        QTRY_COMPARE(window->page()->objectName(), QString("StartupErrorView"));
        auto text = [window](const char* name) {
            auto* label = window->page()->findChild<QLabel*>(name);
            return label ? label->text() : QString();
        };
        QCOMPARE(text("StartupErrorTitle"), QString("Tarnwell cannot open your books"));
        QVERIFY(text("StartupErrorHappened").startsWith("A folder stands where the data file should be"));
        QVERIFY(text("StartupErrorTodo").startsWith("Move or rename the folder twl_local.db"));
        QCOMPARE(text("StartupErrorPath"), "Data file: " + QDir::toNativeSeparators(env.databasePath()));
        auto* action = window->page()->findChild<QPushButton*>("StartupErrorAction");
        QVERIFY(action);
        QCOMPARE(action->text(), QString("Try Again"));
        QVERIFY(window->grab().save(QDir(TestEnv::outputDir()).filePath("startup_error_view.png")));

        QVERIFY(QDir().rmdir(env.databasePath()));
        action->click();
        QTRY_VERIFY(window->page()->objectName() != QString("StartupErrorView")
                    && window->page()->objectName() != QString("LoadingView"));
        delete window;
        resetRouterProvider();
    }

    // A read-only data file is said at start, before any screen: the books
    // can be read, not changed; the user goes on to read them.
    void aReadOnlyDataFileIsSaidAtStart()
    {
        TestEnv env;
        LocalDb::instance().db();
        LocalDb::instance().close();
        QVERIFY(QFile::setPermissions(env.databasePath(), QFileDevice::ReadOwner));
        auto* window = new TwlApp;
        window->resize(1100, 720);
        window->startAfter([]() -> QCoro::Task<> { co_return; });
        QTRY_COMPARE(window->page()->objectName(), QString("StartupErrorView"));
        auto* happened = window->page()->findChild<QLabel*>("StartupErrorHappened");
        QVERIFY(happened && happened->text().contains("the books can be read, but not changed"));
        auto* action = window->page()->findChild<QPushButton*>("StartupErrorAction");
        QCOMPARE(action->text(), QString("Open Read-Only"));
        QVERIFY(window->grab().save(QDir(TestEnv::outputDir()).filePath("startup_read_only_view.png")));
        action->click();
        QTRY_VERIFY(window->page()->objectName() != QString("StartupErrorView"));
        delete window;
        resetRouterProvider();
        LocalDb::instance().close();
        QFile::setPermissions(env.databasePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void aWindowClosedDuringThePreparationIsLeftAlone()
    {
        TestEnv env;
        Gate gate;
        QString shownAtStart;
        bool resumed = false;
        auto* window = new TwlApp;
        QPointer<TwlApp> guard(window);
        window->startAfter([&] { return waitAtGate(&gate, guard, &shownAtStart, &resumed); });
        QCOMPARE(shownAtStart, QString("LoadingView"));
        delete window;
        QTimer::singleShot(0, &gate, &Gate::opened);
        // The start-up resumes after its window is gone and leaves: nothing
        // is shown for it (and ASan sees whatever it would touch).
        QTRY_VERIFY(resumed);
        QTest::qWait(20);
        for (const QWidget* top : QApplication::topLevelWidgets())
            QVERIFY2(!top->isVisible(), qPrintable(top->objectName()));
    }
};

QTEST_MAIN(TestTwlApp)
#include "tst_twl_app.moc"
