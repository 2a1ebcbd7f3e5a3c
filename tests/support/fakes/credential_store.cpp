/*
 * Keeps credentials in a hash. Every operation first runs the failing check, so a failing store
 * throws before touching values; writes also obey the write-failure switch and the size cap.
 */
#include "support/fakes/credential_store.h"

namespace twl {

void MemoryCredentialStore::check() const
{
    if (failing_)
        throw CredentialStoreError(QStringLiteral("Secure store is not available"));
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    // Counted before the failure check, so a read that throws still counts as a round trip.
    ++reads_[key];
    check();
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QString value)
{
    check();
    if (failingWrites_)
        throw CredentialStoreError(QStringLiteral("Secure store write failed"));
    if (maxValueBytes_ > 0 && value.toUtf8().size() > maxValueBytes_)
        throw CredentialStoreError(QStringLiteral("Secure store write failed: value too large"));
    values_.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key)
{
    check();
    values_.remove(key);
    co_return;
}

} // namespace twl
