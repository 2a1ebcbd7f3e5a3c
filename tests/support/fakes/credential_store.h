#pragma once

#include "core/platform/credential_store.h"

#include <QHash>

namespace twl {

// Values kept in memory. Can cap the size of one value (a write above the cap
// is refused, as the operating system's store would) and can be made to fail.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    int maxValueBytes() const override { return maxValueBytes_; }

    void setMaxValueBytes(int bytes) { maxValueBytes_ = bytes; }
    // While set, every operation throws CredentialStoreError.
    void setFailing(bool failing) { failing_ = failing; }
    // While set, writes throw CredentialStoreError (reads still work).
    void setFailingWrites(bool failing) { failingWrites_ = failing; }

    const QHash<QString, QString>& values() const { return values_; }
    // How many times `key` was read (each a round trip to a real store).
    int reads(const QString& key) const { return reads_.value(key); }

private:
    void check() const;

    QHash<QString, QString> values_;
    QHash<QString, int> reads_;
    int maxValueBytes_ = 0;
    bool failing_ = false;
    bool failingWrites_ = false;
};

} // namespace twl
