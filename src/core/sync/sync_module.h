#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace twl {

// The five synchronised areas, in index order.
enum class SyncModule { products = 0, customers = 1, suppliers = 2, sales = 3, purchases = 4 };

// Every module in index order.
constexpr std::array<SyncModule, 5> kSyncModules = {SyncModule::products, SyncModule::customers, SyncModule::suppliers,
                                                    SyncModule::sales, SyncModule::purchases};

// What belongs to one module: its display label, the tables whose queued rows
// count for it (and that its own push sends), and the tables its pull fetches,
// in order.
struct SyncModuleDetails {
    QString label;
    QStringList tables;
    QStringList pullTables;
};

const SyncModuleDetails& details(SyncModule module);

// The first module, in index order, whose `tables` hold `table`; none for a
// table of no module (such as "users").
std::optional<SyncModule> moduleOfTable(const QString& table);

// One module's state; only compared for identity.
enum class ModuleSyncState { idle, uploading, downloading, success, error };

// What `ModuleStatus::copyWith` changes. A state or count left out stays as it
// was; the error is always replaced, by none when left out.
struct ModuleStatusChange {
    std::optional<ModuleSyncState> state = std::nullopt;
    std::optional<QString> error = std::nullopt;
    std::optional<int> pendingUploads = std::nullopt;
};

// The status of one module; a value, replaced as a whole.
struct ModuleStatus {
    ModuleSyncState state = ModuleSyncState::idle;
    std::optional<QString> error = std::nullopt;      // the failure text of the module's last run
    int pendingUploads = 0;                           // queued rows of the module's tables, as last known
    std::optional<QDateTime> lastSync = std::nullopt; // when the module's last transfer succeeded

    // `lastSync` always stays unchanged.
    ModuleStatus copyWith(const ModuleStatusChange& change = {}) const
    {
        ModuleStatus next = *this;
        if (change.state)
            next.state = *change.state;
        next.error = change.error;
        if (change.pendingUploads)
            next.pendingUploads = *change.pendingUploads;
        return next;
    }

    bool operator==(const ModuleStatus&) const = default;
};

} // namespace twl
