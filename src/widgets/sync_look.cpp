#include "widgets/sync_look.h"

#include "core/sync/sync_service.h"

namespace twl {

const QColor& syncColor(SyncTone tone)
{
    switch (tone) {
    case SyncTone::busy: return SyncColors::busy;
    case SyncTone::error: return SyncColors::error;
    case SyncTone::done: return SyncColors::done;
    case SyncTone::idle: return SyncColors::idle;
    case SyncTone::pull: return SyncColors::pull;
    }
    return SyncColors::idle;
}

QString indicatorBadgeText(int count)
{
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

SyncIndicatorLook syncIndicatorLook(const SyncService& engine)
{
    bool error = engine.lastError().has_value();
    for (SyncModule module : kSyncModules) {
        if (error)
            break;
        error = engine.statusOf(module).state == ModuleSyncState::error;
    }

    SyncIndicatorLook look;
    if (engine.anyBusy())
        look = {SyncIndicatorLook::Mark::spinner, SyncColors::busy, std::nullopt};
    else if (error)
        look = {SyncIndicatorLook::Mark::problem, SyncColors::error, std::nullopt};
    else if (engine.totalPending() < 1)
        look = {SyncIndicatorLook::Mark::done, SyncColors::done, std::nullopt};
    else
        look = {SyncIndicatorLook::Mark::pending, SyncColors::busy, std::nullopt};

    if (engine.totalPending() > 0 && !engine.anyBusy())
        look.badge = indicatorBadgeText(engine.totalPending());
    return look;
}

} // namespace twl
