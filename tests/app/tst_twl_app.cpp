#include "app/twl_app.h"
#include "core/theme/app_theme.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QTest>

using namespace twl;

class TestTwlApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        AppTheme::apply(*qApp);
    }

    void themeAndLocale()
    {
        QCOMPARE(QLocale().name(), QString("en_US"));
        const ThemeData theme = AppTheme::dark();
        QCOMPARE(theme.palette.color(QPalette::Window), QColor("#0D1117"));
        QCOMPARE(theme.palette.color(QPalette::Highlight), QColor("#C9A84C"));
        QVERIFY(theme.styleSheet.contains("#c9a84c"));
        QVERIFY(theme.styleSheet.contains("min-height: 46px"));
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
};

QTEST_MAIN(TestTwlApp)
#include "tst_twl_app.moc"
