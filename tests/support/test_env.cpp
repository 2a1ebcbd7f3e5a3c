/*
 * Sets up and tears down the per-test environment: every platform service registered in
 * AppServices is replaced by a fake owned here. The database points at a temporary folder. The
 * constructor closes the database before swapping services, and the destructor resets state,
 * closes the database and restores the services.
 */
#include "support/test_env.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/connectivity.h"
#include "core/platform/credential_store.h"
#include "core/platform/documents_folder.h"
#include "core/platform/preferences.h"
#include "core/platform/print_service.h"
#include "core/platform/share_service.h"
#include "core/state/business_rows.h"
#include "support/fakes/clock.h"
#include "support/fakes/connectivity.h"
#include "support/fakes/credential_store.h"
#include "support/fakes/preferences.h"
#include "support/fakes/print_service.h"
#include "support/fakes/recording_file_opener.h"
#include "support/fakes/share_service.h"

#include <QDir>
#include <QStandardPaths>

namespace twl {

TestEnv::TestEnv()
    : preferences_(std::make_shared<MemoryPreferences>()),
      clock_(std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::LocalTime))),
      credentials_(std::make_shared<MemoryCredentialStore>()), share_(std::make_shared<RecordingShareService>()),
      connectivity_(std::make_shared<FakeConnectivity>()), printer_(std::make_shared<RecordingPrintService>()),
      opener_(std::make_shared<RecordingFileOpener>())
{
    // Qt's test mode sends QStandardPaths locations to test folders, keeping the user's real data
    // out of reach.
    QStandardPaths::setTestModeEnabled(true);
    // An open connection would still point at the previous folder's file, so the database is
    // closed before the folder changes.
    LocalDb::instance().close();
    AppServices::setDocumentsFolder(std::make_shared<FixedDocumentsFolder>(dir_.path()));
    AppServices::setPreferences(preferences_);
    AppServices::setClock(clock_);
    AppServices::setCredentialStore(credentials_);
    AppServices::setShareService(share_);
    AppServices::setConnectivity(connectivity_);
    AppServices::setPrintService(printer_);
    AppServices::setFileOpener(opener_);
}

TestEnv::~TestEnv()
{
    // The state holders are reset while the database is still open; the services are restored
    // last.
    resetAll();
    LocalDb::instance().close();
    AppServices::reset();
}

QString TestEnv::databasePath() const
{
    // The file may not exist yet: LocalDb creates it on first use.
    return QDir(dir_.path()).filePath(LocalDb::fileName());
}

void TestEnv::reopenDatabase()
{
    // This only closes the connection; the file is opened again on the next database use.
    LocalDb::instance().close();
}

QString TestEnv::outputDir()
{
#ifdef TWL_TEST_OUTPUT_DIR
    // A compile-time definition of TWL_TEST_OUTPUT_DIR takes precedence; otherwise a fixed folder
    // under the system temp directory is used. The folder is created if missing, and a failed
    // mkpath is not reported.
    const QString dir = QStringLiteral(TWL_TEST_OUTPUT_DIR);
#else
    const QString dir = QDir::temp().filePath(QStringLiteral("twl-test-output"));
#endif
    QDir().mkpath(dir);
    return dir;
}

} // namespace twl
