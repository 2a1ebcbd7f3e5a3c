#pragma once

#include "support/fakes/clock.h"
#include "support/fakes/connectivity.h"
#include "support/fakes/credential_store.h"
#include "support/fakes/preferences.h"
#include "support/fakes/print_service.h"
#include "support/fakes/share_service.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace twl {

class RecordingFileOpener;

// Gives one test its own temporary documents folder (and so its own
// database file), in-memory preferences, an in-memory credential store, a
// fixed clock, a share service, a printer and a file opener that record, and
// a connectivity monitor that reports a connection. Closes
// the database, drops the auth state holders and restores the real services
// when destroyed.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    QString documentsPath() const { return dir_.path(); }
    QString databasePath() const;
    MemoryPreferences& preferences() { return *preferences_; }
    FixedClock& clock() { return *clock_; }
    MemoryCredentialStore& credentials() { return *credentials_; }
    // Offers to the share sheet are recorded, never made.
    RecordingShareService& share() { return *share_; }
    FakeConnectivity& connectivity() { return *connectivity_; }

    // Files asked to be opened are recorded, never opened.
    RecordingFileOpener& opener() { return *opener_; }

    // Print jobs are recorded (and drawn on a PDF writer), never printed.
    RecordingPrintService& printer() { return *printer_; }

    // Closes the database connection so the next use opens the file anew.
    void reopenDatabase();

    // Folder inside the build tree for screenshots and other test output.
    static QString outputDir();

private:
    QTemporaryDir dir_;
    std::shared_ptr<MemoryPreferences> preferences_;
    std::shared_ptr<FixedClock> clock_;
    std::shared_ptr<MemoryCredentialStore> credentials_;
    std::shared_ptr<RecordingShareService> share_;
    std::shared_ptr<FakeConnectivity> connectivity_;
    std::shared_ptr<RecordingPrintService> printer_;
    std::shared_ptr<RecordingFileOpener> opener_;
};

} // namespace twl
