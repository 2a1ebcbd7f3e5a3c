/*
 * Declares preferences kept only in memory, with the whole hash exposed through values() so tests
 * can see exactly what was stored.
 */
#pragma once

#include "core/platform/preferences.h"

#include <QHash>

namespace twl {

// Preferences kept in memory.
class MemoryPreferences : public Preferences {
public:
    std::optional<QString> getString(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    void clear() override;

    // A reference to the live hash, so it also shows writes made after it was taken.
    const QHash<QString, QString>& values() const { return values_; }

private:
    QHash<QString, QString> values_;
};

} // namespace twl
