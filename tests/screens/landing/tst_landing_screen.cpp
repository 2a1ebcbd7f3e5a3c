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
#include <QTest>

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

} // namespace

class TestLandingScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void showsItsFixedTexts()
    {
        TestEnv env;
        LandingScreen screen;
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
        twl::testing::findButton(router.currentPage(), button)->click();
        QCOMPARE(router.location(), QString("/login"));
        QCOMPARE(router.stackLocations(), QStringList{"/login"}); // replaced, not stacked
        QCOMPARE(router.currentPage()->objectName(), QString("LoginStub"));
    }

    void screenshot()
    {
        TestEnv env;
        TwlApp window;
        window.resize(1280, 800);
        window.setPage(new LandingScreen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(20);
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
