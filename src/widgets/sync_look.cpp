/*
 * Turns the sync engine's state into the indicator's look, and maps sync tones to colours and to
 * the syncTone style property the theme's sheet reads. syncIndicatorLook reads the engine's
 * errors, each module's state, busyness and pending count, and picks the first matching mark;
 * setSyncTone writes the property and repolishes only when the value changes.
 */
#include "widgets/sync_look.h"

#include "core/sync/sync_service.h"

#include <QVariant>
#include <QWidget>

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
    // A value outside the enum falls back to the idle colour.
    return SyncColors::idle;
}

namespace {

QString toneName(SyncTone tone)
{
    switch (tone) {
    case SyncTone::busy: return QStringLiteral("busy");
    case SyncTone::error: return QStringLiteral("error");
    case SyncTone::done: return QStringLiteral("done");
    case SyncTone::idle: return QStringLiteral("idle");
    case SyncTone::pull: return QStringLiteral("pull");
    }
    return QStringLiteral("idle");
}

} // namespace

void setSyncTone(QWidget* widget, std::optional<SyncTone> tone)
{
    const QVariant value = tone ? QVariant(toneName(*tone)) : QVariant();
    // An unchanged value skips the repolish, which restyles the widget.
    if (widget->property("syncTone") == value)
        return;
    widget->setProperty("syncTone", value);
    AppTheme::repolish(widget);
}

QString indicatorBadgeText(int count)
{
    // 100 gives "99+", 99 gives "99".
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

SyncIndicatorLook syncIndicatorLook(const SyncService& engine)
{
    // A queue that cannot be read is a problem, never "nothing waiting".
    bool error = engine.lastError().has_value() || engine.queueError().has_value();
    // The loop stops at the first error found; an engine or queue error found above skips the
    // modules entirely.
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

    // The badge follows its own rule: with 3 pending, no queue error and a module in error, the
    // look is the problem mark with badge "3".
    if (engine.totalPending() > 0 && !engine.anyBusy() && !engine.queueError())
        look.badge = indicatorBadgeText(engine.totalPending());
    return look;
}

} // namespace twl
