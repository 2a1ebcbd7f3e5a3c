#pragma once

#include "core/sync/sync_module.h"

#include <QColor>
#include <QString>

#include <optional>

namespace twl {

class SyncService;

// The colours that carry a meaning on the sync screen and the sync indicator.
namespace SyncColors {
inline const QColor busy{0xC9, 0xA8, 0x4C};  // gold: busy, changes waiting, push
inline const QColor error{0xE0, 0x52, 0x52}; // red
inline const QColor done{0x2E, 0xA8, 0x4E};  // green
inline const QColor idle{0x4E, 0x5D, 0x6E};  // grey: idle, nothing waiting, disabled
inline const QColor pull{0x4A, 0x9E, 0xED};  // blue
} // namespace SyncColors

// What the sync indicator shows, first match wins: a spinner while anything
// is busy, a sync-problem mark when the engine or a module holds an error, a
// cloud with a tick when nothing waits, else an upload arrow. The badge
// counts waiting changes ("99+" from 100) and is hidden while busy.
struct SyncIndicatorLook {
    enum class Mark { spinner, problem, done, pending };
    Mark mark = Mark::done;
    QColor color;
    std::optional<QString> badge;
};

SyncIndicatorLook syncIndicatorLook(const SyncService& engine);

// A count as the indicator's badge writes it: in full up to 99, "99+" above.
QString indicatorBadgeText(int count);

} // namespace twl
