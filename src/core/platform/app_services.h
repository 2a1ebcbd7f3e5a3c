#pragma once

#include <QtGlobal>

#include <memory>

namespace twl {

class Clock;
class Connectivity;
class CredentialStore;
class DocumentsFolder;
class FileOpener;
class Preferences;
class PrintService;
class ShareService;

// The platform collaborators of the process-wide services. Each is created
// with its real implementation on first use; tests replace them before use.
class AppServices {
public:
    static Preferences& preferences();
    static void setPreferences(std::shared_ptr<Preferences> preferences);

    static DocumentsFolder& documentsFolder();
    static void setDocumentsFolder(std::shared_ptr<DocumentsFolder> folder);

    static Clock& clock();
    static void setClock(std::shared_ptr<Clock> clock);

    // The operating system's credential store (the system keyring).
    static CredentialStore& credentialStore();
    static void setCredentialStore(std::shared_ptr<CredentialStore> store);
    // Changes whenever the credential store is replaced (or reset), so that
    // what was read from one store is never taken for another's.
    static quint64 credentialStoreGeneration();
    static ShareService& shareService();
    // The same, shared: for what may outlive a replacement of the service
    // (a batch of offers that waits between them).
    static std::shared_ptr<ShareService> sharedShareService();
    static void setShareService(std::shared_ptr<ShareService> service);
    // The system print dialog and printer, which the application installs at
    // start (it needs widgets); until then printing fails.
    static PrintService& printService();
    static void setPrintService(std::shared_ptr<PrintService> service);

    // Opens files with the system's default applications.
    static FileOpener& fileOpener();
    static void setFileOpener(std::shared_ptr<FileOpener> opener);

    // The network-connectivity monitor.
    static Connectivity& connectivity();
    static void setConnectivity(std::shared_ptr<Connectivity> connectivity);

    // Drops every replacement; the real implementations come back on next use.
    static void reset();
};

} // namespace twl
