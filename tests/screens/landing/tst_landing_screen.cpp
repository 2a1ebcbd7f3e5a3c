#include "core/platform/clock.h"
#include "widgets/router/router_provider.h"
#include "widgets/theme/app_theme.h"
#include "screens/landing/landing_screen.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "app/twl_app.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

using namespace twl;

namespace {

QStringList labelTexts(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

QList<Route> landingAndLogin()
{
    return {{"/", [](const RouteParams&) -> QWidget* { return new LandingScreen; }},
            {"/login", [](const RouteParams&) -> QWidget* {
                 auto* page = new QLabel("sign in");
                 page->setObjectName("LoginStub");
                 return page;
             }}};
}

// Shows the landing page in `window` at 1280x800; true once all of it is
// built and laid out.
bool showComplete(TwlApp& window)
{
    window.resize(1280, 800);
    window.setPage(new LandingScreen);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)
        || !QTest::qWaitFor([&window] { return window.findChild<QWidget*>("Footer") != nullptr; }))
        return false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return true;
}

// The view of the landing page as its first paint drew it: grabbed on the
// turn of the event loop after that paint, before the page builds more.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(QWidget* page) : page_(page) { page->installEventFilter(this); }

    bool taken() const { return !view_.isNull(); }
    const QImage& view() const { return view_; }
    // How far down the page its built sections reached, and whether the
    // last one (the footer) was among them.
    int builtBottom() const { return builtBottom_; }
    bool hadFooter() const { return hadFooter_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == page_ && event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // Queued before the page's own paint handler queues its work.
            QTimer::singleShot(0, this, [this] {
                for (const QWidget* section : page_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    builtBottom_ = std::max(builtBottom_, section->geometry().bottom());
                hadFooter_ = page_->findChild<QWidget*>("Footer") != nullptr;
                view_ = page_->parentWidget()->grab().toImage();
            });
        }
        return false;
    }

private:
    QWidget* page_;
    bool painted_ = false;
    int builtBottom_ = -1;
    bool hadFooter_ = false;
    QImage view_;
};

} // namespace

class TestLandingScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void showsItsFixedTexts()
    {
        TestEnv env;
        LandingScreen screen;
        screen.finishBuilding();
        const QStringList texts = labelTexts(&screen);
        for (const char* expected : {"TWL",
                                     "★ Built for Sierra Leone Businesses",
                                     "Run Your Business",
                                     "Smarter, Anywhere.",
                                     "100%",
                                     "Works Offline",
                                     "3",
                                     "User Roles",
                                     "∞",
                                     "Sales Records",
                                     "EVERYTHING YOU NEED",
                                     "Built for real\nSierra Leone businesses",
                                     "📊",
                                     "Offline First",
                                     "P&L Per Batch",
                                     "Account, Admin and Sales roles with separate permissions.",
                                     "GETTING STARTED",
                                     "Up and running\nin minutes",
                                     "01",
                                     "Activate the app",
                                     "Sign in on first launch. App downloads your data and works offline.",
                                     "Ready to take control\nof your business?",
                                     "Join businesses across Sierra Leone using TWL.",
                                     "Tarnwell — Built for Sierra Leone"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        QCOMPARE(screen.findChildren<QFrame*>("FeatureCard").size(), 6);
        QCOMPARE(screen.findChildren<QWidget*>("Step").size(), 3);
        QCOMPARE(screen.findChildren<QFrame*>("StepRule").size(), 2); // none after the last step
    }

    void footerYearFollowsTheClock()
    {
        TestEnv env;
        env.clock().set(QDateTime(QDate(2031, 1, 2), QTime(9, 0)));
        LandingScreen screen;
        screen.finishBuilding();
        auto* rights = screen.findChild<QLabel*>("FooterRights");
        screen.show();
        QCOMPARE(rights->text(), LandingScreen::rightsNotice(2031));
        QVERIFY(rights->text().contains("2031"));
        screen.hide();
        env.clock().set(QDateTime(QDate(2032, 6, 1), QTime(9, 0)));
        screen.show();
        QCOMPARE(rights->text(), LandingScreen::rightsNotice(2032));
    }

    void everyButtonReplacesThePageWithLogin_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Sign In") << "Sign In";
        QTest::newRow("Get Started") << "Get Started";
        QTest::newRow("Get Started Free") << "Get Started Free";
    }

    void everyButtonReplacesThePageWithLogin()
    {
        QFETCH(QString, button);
        TestEnv env;
        routerProvider().setRoutes(landingAndLogin);
        TwlApp window;
        window.followRouter();
        window.show();
        AppRouter& router = routerProvider().router();
        QCOMPARE(router.currentPage()->objectName(), QString("LandingScreen"));
        // The sections below the first view come on their own once it is
        // painted.
        QTRY_VERIFY(twl::testing::findButton(router.currentPage(), button));
        twl::testing::findButton(router.currentPage(), button)->click();
        QCOMPARE(router.location(), QString("/login"));
        QCOMPARE(router.stackLocations(), QStringList{"/login"}); // replaced, not stacked
        QCOMPARE(router.currentPage()->objectName(), QString("LoginStub"));
    }

    // The page builds only what its first view shows before that view is
    // painted, and the rest right after: the first frame shows the view
    // whole, and exactly as it looks once the page is complete.
    void firstFrameIsTheCompletePagesView_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("least") << TwlApp::kMinimumSize;
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("tall") << QSize(1280, 1600);
    }
    void firstFrameIsTheCompletePagesView()
    {
        QFETCH(QSize, size);
        TestEnv env;
        TwlApp window;
        window.resize(size);
        auto* screen = new LandingScreen;
        QWidget* page = screen->findChild<QWidget*>("LandingPage");
        QVERIFY(page);
        FirstFrame first(page);
        window.setPage(screen);
        window.show();
        QTRY_VERIFY(first.taken());
        QWidget* viewport = page->parentWidget();
        QVERIFY2(first.builtBottom() >= viewport->height() - 1, qPrintable(QString::number(first.builtBottom())));
        QVERIFY(!first.hadFooter()); // the rest comes after

        QTRY_VERIFY(window.findChild<QWidget*>("Footer"));
        QCOMPARE(window.findChildren<QFrame*>("FeatureCard").size(), 6);
        const QImage complete = viewport->grab().toImage();
        if (complete != first.view()) {
            const QString tag = testing::sizeTag(size);
            first.view().save(QDir(TestEnv::outputDir()).filePath("landing_first_frame_" + tag + ".png"));
            complete.save(QDir(TestEnv::outputDir()).filePath("landing_complete_" + tag + ".png"));
            QFAIL("the first frame differs from the complete page's view");
        }
    }

    // Tab goes through the ways in in the page's order, the one below the
    // first view included.
    void tabOrder()
    {
        TestEnv env;
        TwlApp window;
        QVERIFY(showComplete(window));
        QAbstractButton* signIn = testing::findButton(&window, "Sign In");
        QVERIFY(signIn);
        signIn->setFocus(Qt::TabFocusReason);
        QStringList order{signIn->text()};
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            order << (button ? button->text() : QString());
        }
        QCOMPARE(order, (QStringList{"Sign In", "Get Started", "Get Started Free", "Sign In"}));
    }

    void screenshot()
    {
        TestEnv env;
        TwlApp window;
        QVERIFY(showComplete(window));
        const QImage shot = window.grab().toImage();
        QVERIFY(shot.save(QDir(TestEnv::outputDir()).filePath("landing.png")));

        // The first view holds the top bar with both ways in and the hero,
        // each whole inside the window and painted (not the bare background).
        const QWidget* bar = window.findChild<QWidget*>("LandingTopBar");
        const QWidget* hero = window.findChild<QWidget*>("HeroSection");
        QVERIFY(bar && hero);
        for (const char* label : {"Sign In", "Get Started"}) {
            const QAbstractButton* button = testing::findButton(bar, QString::fromUtf8(label));
            QVERIFY2(button, label);
            const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
            QVERIFY2(window.rect().contains(inWindow), label);
        }
        const QRect heroRect(hero->mapTo(&window, QPoint(0, 0)), hero->size());
        QVERIFY(heroRect.top() < window.height() / 2);
        const QColor background = shot.pixelColor(1, window.height() - 2);
        int painted = 0;
        for (int y = heroRect.top(); y < std::min(heroRect.bottom(), shot.height()); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                painted += shot.pixelColor(x, y) != background;
        QVERIFY2(painted > 200, qPrintable(QString::number(painted)));

        // The features' pictographs are drawn in the theme's one-colour face
        // when it is installed (the system's colour emoji font is slow to
        // load), not in the text face.
        QWidget* features = window.findChild<QWidget*>("FeaturesSection");
        QVERIFY(features);
        QVERIFY(features->grab().save(QDir(TestEnv::outputDir()).filePath("landing_features.png")));
        QLabel* symbol = nullptr;
        for (QLabel* label : features->findChildren<QLabel*>())
            if (label->text() == QString::fromUtf8("📊"))
                symbol = label;
        QVERIFY(symbol);
        QCOMPARE(symbol->property("face").toString(), QString("symbol"));
        if (QFontDatabase::families().contains("Noto Emoji"))
            QCOMPARE(symbol->font().family(), QString("Noto Emoji"));
    }
};

QTEST_MAIN(TestLandingScreen)
#include "tst_landing_screen.moc"
