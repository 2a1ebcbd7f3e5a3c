#include "app/twl_app.h"
#include "core/theme/app_theme.h"
#include "core/utils/bundle_seeder.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwell"));
    twl::AppTheme::apply(app);

    twl::TwlApp window;
    // The window shows before the secure store answers; the screens come
    // once the offline businesses and users are refilled from its bundle.
    window.startAfter([] { return twl::BundleSeeder::instance().ensureSeeded(); });
    return app.exec();
}
