#include "app/routes.h"
#include "app/twl_app.h"
#include "core/state/state.h"
#include "core/theme/app_theme.h"
#include "core/utils/bundle_seeder.h"

#include <QApplication>
#include <QDebug>
#include <QLocale>

#include <QCoro/QCoroTask>

namespace {

// Runs the start-up steps that must finish before the first view, then shows
// the root window.
QCoro::Task<> start(twl::TwlApp* window)
{
    // Refill the offline businesses and users from the account bundle before
    // any screen reads them. A failure leaves the tables as they are: the
    // application still starts, and the next start tries again.
    try {
        co_await twl::BundleSeeder::instance().ensureSeeded();
    } catch (...) {
        qWarning().noquote() << "[SEED] account-bundle seeding failed:"
                             << twl::describeException(std::current_exception());
    }
    twl::installAppRoutes();
    window->followRouter();
    window->show();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwell"));
    twl::AppTheme::apply(app);

    twl::TwlApp window;
    start(&window);
    return app.exec();
}
