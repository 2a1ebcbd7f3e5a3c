/*
 * Stores preferences in a plain hash: a read of an absent key gives nullopt, a write replaces any
 * earlier value, and removing an absent key does nothing.
 */
#include "support/fakes/preferences.h"

namespace twl {

std::optional<QString> MemoryPreferences::getString(const QString& key) const
{
    auto it = values_.constFind(key);
    if (it == values_.cend())
        return std::nullopt;
    return *it;
}

void MemoryPreferences::setString(const QString& key, const QString& value)
{
    values_.insert(key, value);
}

void MemoryPreferences::remove(const QString& key)
{
    values_.remove(key);
}

void MemoryPreferences::clear()
{
    values_.clear();
}

} // namespace twl
