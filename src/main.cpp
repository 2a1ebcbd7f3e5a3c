#include "app/twl_app.h"
#include "core/database/local_db.h"
#include "core/database/sale_sums.h"
#include "core/platform/app_services.h"
#include "core/platform/preferences.h"
#include "core/platform/share_service.h"
#include "widgets/platform/system_print_service.h"
#include "widgets/theme/theme_startup.h"
#include "core/utils/bundle_seeder.h"
#include "providers/auth_provider.h"
#include "screens/dashboard/business_home_logic.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QLocale>

#include <QCoro/QCoroSignal>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// Whether a session was saved for the restore to bring back (the restore
// signs nobody in without its user).
bool sessionSaved()
{
    return twl::AppServices::preferences()
        .getString(QString::fromLatin1(twl::AuthNotifier::kUserIdKey))
        .has_value();
}

// The home's figures are start-up's longest read: for a saved session with a
// business they are read off the UI thread while the theme loads and the
// secure store answers. The database is opened here first, as every reader
// follows the schema its opening sets.
void readHomeAhead()
{
    twl::Preferences& prefs = twl::AppServices::preferences();
    const std::optional<QString> business = prefs.getString(QString::fromLatin1(twl::AuthNotifier::kBusinessIdKey));
    if (!sessionSaved() || !business || business->isEmpty())
        return;
    try {
        twl::LocalDb::instance().db();
        twl::dashboard::readStatsAhead(*business);
    } catch (...) {
        // The seeding meets the same failure and reports it; the home reads
        // its figures itself.
    }
}

// `tarnwell --check-sums`: the kept sale sums of the local database against
// the lines they sum, every difference printed; exit status 1 when there is
// one.
int checkSums()
{
    try {
        const QStringList differences = twl::SaleSums::differences(twl::LocalDb::instance().db());
        for (const QString& difference : differences)
            std::printf("%s\n", qPrintable(difference));
        std::printf("%s\n", differences.isEmpty() ? "The sale sums agree with the lines."
                                                  : "The sale sums differ from the lines.");
        return differences.isEmpty() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "The sale sums could not be checked: %s\n", error.what());
        return 2;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwell"));
    if (QApplication::arguments().contains(QStringLiteral("--check-sums")))
        return checkSums();
    // The fonts register on a worker thread while the loading view (dark,
    // no text) waits; the whole theme comes before the first screen.
    twl::theme_startup::loadFontsInBackground();
    twl::theme_startup::applyPalette(app);
    readHomeAhead();
    twl::AppServices::setPrintService(std::make_shared<twl::SystemPrintService>());

    twl::TwlApp window;
    // What the desktop did with a shared document is said on the window:
    // a success however it went, as the document is saved.
    twl::DesktopShareService::setTeller([&window](const twl::ShareOutcome& outcome) {
        twl::SnackBar::show(&window, outcome.message(), twl::SnackBar::Kind::Success, 8000);
    });
    // The window shows before the secure store answers. With a saved
    // session the screens come once the offline businesses and users are
    // refilled from its bundle and the session is restored, so that the
    // first page built is the one the user stays on; without one the landing
    // page comes first and the refill ends behind it.
    window.startAfter([]() -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            twl::AuthNotifier& auth = twl::authProvider(); // its restore starts beside the seeding
            auto seeding = twl::BundleSeeder::instance().ensureSeeded();
            co_await std::move(seeding);
            if (!auth.restoreFinished())
                co_await qCoro(&auth, &twl::AuthNotifier::restoreEnded);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            std::rethrow_exception(failure);
    }, sessionSaved());
    return app.exec();
}
