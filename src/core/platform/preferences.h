#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace twl {

// A store of string values by key with clear-all (session fields, pull markers).
class Preferences {
public:
    virtual ~Preferences() = default;
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual void clear() = 0;
};

// Per-user INI file through QSettings.
class SettingsPreferences : public Preferences {
public:
    SettingsPreferences();
    ~SettingsPreferences() override;
    std::optional<QString> getString(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    void clear() override;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace twl
