/*
 * Holds one process-wide set of platform collaborators in a function-local static registry. Each
 * getter creates the real implementation on first access and returns a reference to the object the
 * registry holds; each setter swaps in a replacement. A reference from a getter lives only while
 * the registry or some other shared_ptr keeps that object, which is what sharedShareService
 * offers. A counter tells readers of credentials whether the credential store has been replaced
 * since they read.
 */
#include "core/platform/app_services.h"

#include "core/platform/clock.h"
#include "core/platform/connectivity.h"
#include "core/platform/credential_store.h"
#include "core/platform/documents_folder.h"
#include "core/platform/file_opener.h"
#include "core/platform/preferences.h"
#include "core/platform/print_service.h"
#include "core/platform/share_service.h"

#include <stdexcept>

namespace twl {

namespace {

// What prints until the application installs the system's print dialog
// (which needs widgets, above the core).
class NoPrintService : public PrintService {
public:
    // The co_return after the throw makes this a coroutine, so the exception is held in the task
    // and comes out where the task is awaited, not at the call.
    QCoro::Task<> print(PrintJob) override
    {
        throw std::runtime_error("Printing needs the running application.");
        co_return;
    }
};

// A null field means the collaborator is not yet created; the getters fill it.
struct Registry {
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<DocumentsFolder> documents;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<ShareService> share;
    std::shared_ptr<Connectivity> connectivity;
    std::shared_ptr<PrintService> print;
    std::shared_ptr<FileOpener> opener;
};

// Constructed on the first call, so it exists whenever any getter runs, whatever the order of
// static initialisation.
Registry& registry()
{
    static Registry r;
    return r;
}

// Only setCredentialStore and reset() raise it; the lazy creation of the default store in the
// getter does not.
quint64 storeGeneration = 0;

} // namespace

Preferences& AppServices::preferences()
{
    auto& p = registry().preferences;
    // After setPreferences(nullptr) the next call creates the default again; the other getters
    // behave the same.
    if (!p)
        p = std::make_shared<SettingsPreferences>();
    return *p;
}

void AppServices::setPreferences(std::shared_ptr<Preferences> preferences)
{
    registry().preferences = std::move(preferences);
}

DocumentsFolder& AppServices::documentsFolder()
{
    auto& d = registry().documents;
    if (!d)
        d = std::make_shared<StandardDocumentsFolder>();
    return *d;
}

void AppServices::setDocumentsFolder(std::shared_ptr<DocumentsFolder> folder)
{
    registry().documents = std::move(folder);
}

Clock& AppServices::clock()
{
    auto& c = registry().clock;
    if (!c)
        c = std::make_shared<SystemClock>();
    return *c;
}

void AppServices::setClock(std::shared_ptr<Clock> clock)
{
    registry().clock = std::move(clock);
}

CredentialStore& AppServices::credentialStore()
{
    auto& c = registry().credentials;
    if (!c)
        c = std::make_shared<KeychainCredentialStore>();
    return *c;
}

void AppServices::setCredentialStore(std::shared_ptr<CredentialStore> store)
{
    registry().credentials = std::move(store);
    ++storeGeneration;
}

quint64 AppServices::credentialStoreGeneration()
{
    return storeGeneration;
}

ShareService& AppServices::shareService()
{
    // Goes through the shared getter, so both share one lazy creation path and return the same
    // object.
    return *sharedShareService();
}

std::shared_ptr<ShareService> AppServices::sharedShareService()
{
    auto& s = registry().share;
    if (!s)
        s = std::make_shared<DesktopShareService>();
    return s;
}

void AppServices::setShareService(std::shared_ptr<ShareService> service)
{
    registry().share = std::move(service);
}

Connectivity& AppServices::connectivity()
{
    auto& c = registry().connectivity;
    if (!c)
        c = std::make_shared<SystemConnectivity>();
    return *c;
}

void AppServices::setConnectivity(std::shared_ptr<Connectivity> connectivity)
{
    registry().connectivity = std::move(connectivity);
}

PrintService& AppServices::printService()
{
    auto& s = registry().print;
    if (!s)
        s = std::make_shared<NoPrintService>();
    return *s;
}

void AppServices::setPrintService(std::shared_ptr<PrintService> service)
{
    registry().print = std::move(service);
}

FileOpener& AppServices::fileOpener()
{
    auto& o = registry().opener;
    if (!o)
        o = std::make_shared<DesktopFileOpener>();
    return *o;
}

void AppServices::setFileOpener(std::shared_ptr<FileOpener> opener)
{
    registry().opener = std::move(opener);
}

void AppServices::reset()
{
    // Assigning an empty Registry drops every held shared_ptr. The generation moves because the
    // next credential read may reach a newly created store.
    registry() = Registry{};
    ++storeGeneration;
}

} // namespace twl
