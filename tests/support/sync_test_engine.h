#pragma once

#include "core/sync/sync_service.h"

namespace twl {

// A sync engine of its own whose fields a test may set, as the runs do (the
// engine's test seam).
class TestSyncEngine : public SyncService {
public:
    using SyncService::SyncService;

    // Stores the module's status and notifies.
    void setModuleStatus(SyncModule module, const ModuleStatus& status)
    {
        SyncService::setModuleStatus(module, status);
    }
    // These do not notify, so a test can change several fields and notify once.
    void setSyncing(bool syncing) { isSyncing_ = syncing; }
    void setLastError(std::optional<QString> error) { lastError_ = std::move(error); }
    void setLastSyncTime(std::optional<QDateTime> time) { lastSyncTime_ = std::move(time); }
    void setTotalPending(int count) { totalPending_ = count; }
    void setPushProgress(std::optional<PushProgress> progress) { pushProgress_ = progress; }
};

} // namespace twl
