#pragma once

#include "core/sync/sync_service.h"

namespace twl {

// A sync engine of its own whose fields a test may set, as the runs do, and
// whose private rules it may call.
class TestSyncEngine : public SyncService {
public:
    using SyncService::_parseError;
    using SyncService::_setModuleStatus;
    using SyncService::_sortByDependency;
    using SyncService::setLastError;
    using SyncService::setLastSyncTime;
    using SyncService::setPushProgress;
    using SyncService::setSyncing;
    using SyncService::setTotalPending;
    using SyncService::SyncService;
};

} // namespace twl
