#include "app/twl_app.h"
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QLocale>

#include <QCoro/QCoroTask>

namespace {

// Runs the start-up steps that must finish before the first view, then shows
// the root window.
QCoro::Task<> start(twl::TwlApp* window)
{
    // Steps before the first view (account-bundle seeding) are awaited here.
    window->show();
    co_return;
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
