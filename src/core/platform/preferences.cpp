/*
 * Backs the preferences with a per-user INI file under the application's name and writes each
 * change to disk at once.
 */
#include "core/platform/preferences.h"

#include <QSettings>

namespace twl {

SettingsPreferences::SettingsPreferences()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tarnwell"),
                                            QStringLiteral("Tarnwell")))
{}

SettingsPreferences::~SettingsPreferences() = default;

std::optional<QString> SettingsPreferences::getString(const QString& key) const
{
    // The contains() check separates a missing key, which gives none, from a stored empty string.
    if (!settings_->contains(key))
        return std::nullopt;
    return settings_->value(key).toString();
}

void SettingsPreferences::setString(const QString& key, const QString& value)
{
    settings_->setValue(key, value);
    // Each change reaches the file before the call returns, at the cost of one disk write per
    // call; remove() and clear() do the same.
    settings_->sync();
}

void SettingsPreferences::remove(const QString& key)
{
    settings_->remove(key);
    settings_->sync();
}

void SettingsPreferences::clear()
{
    settings_->clear();
    settings_->sync();
}

} // namespace twl
