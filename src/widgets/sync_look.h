#pragma once

#include "core/sync/sync_module.h"
#include "core/sync/sync_tone.h"
#include "widgets/theme/app_theme.h"

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

namespace twl {

class SyncService;

// The colours that carry a meaning on the sync screen and the sync indicator.
namespace SyncColors {
inline const QColor& busy = AppTheme::primary;   // gold: busy, changes waiting, push
inline const QColor& error = AppTheme::negative; // red
inline const QColor& done = AppTheme::positive;  // green
inline const QColor& idle = AppTheme::textMuted; // grey: idle, nothing waiting, disabled
inline const QColor& pull = AppTheme::info;      // blue
} // namespace SyncColors

// The colour of a tone: SyncColors' of the same name.
const QColor& syncColor(SyncTone tone);

// Gives `widget` the look of `tone` from the theme's style sheet (its
// `syncTone` property: "busy", "error", "done", "idle" or "pull"); none
// gives it its plain look back.
void setSyncTone(QWidget* widget, std::optional<SyncTone> tone);

// What the sync indicator shows, first match wins: a spinner while anything
// is busy, a sync-problem mark when the engine or a module holds an error or
// the queue cannot be read, a cloud with a tick when nothing waits, else an
// upload arrow. The badge counts waiting changes ("99+" from 100) and is
// hidden while busy or while the queue cannot be read.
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
