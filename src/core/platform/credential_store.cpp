/*
 * Implements the keyring-backed credential store over QtKeychain jobs and turns each job's
 * finished signal into an awaitable task. Each operation creates its job in a unique_ptr whose
 * deleter calls deleteLater, switches off the job's auto-deletion so the unique_ptr alone owns it,
 * and runs it through runJob. It then maps the job's error code to a result or a
 * CredentialStoreError.
 */
#include "core/platform/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

#include <memory>

namespace twl {

namespace {

struct JobDeleter {
    // Deletion is deferred to the event loop because the coroutine may resume, and drop the
    // pointer, from inside the job's own finished signal.
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

// Starts the job and waits for its end. A job may finish inside start()
// (no backend, for instance), so the end is noted before starting.
QCoro::Task<> runJob(QKeychain::Job* job)
{
    bool finished = false;
    const QMetaObject::Connection noted =
        QObject::connect(job, &QKeychain::Job::finished, job, [&finished] { finished = true; });
    job->start();
    // If the job already finished, awaiting the signal would never resume, so the wait is skipped.
    if (!finished)
        co_await qCoro(job, &QKeychain::Job::finished);
    QObject::disconnect(noted);
}

CredentialStoreError jobError(const QKeychain::Job& job, const char* what)
{
    return CredentialStoreError(
        QStringLiteral("Secure store %1 failed: %2").arg(QLatin1String(what), job.errorString()));
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> job(new QKeychain::ReadPasswordJob(service_));
    job->setAutoDelete(false);
    job->setKey(key);
    co_await runJob(job.get());
    // A missing entry is reported as none, not as a failure.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw jobError(*job, "read");
    co_return job->textData();
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString value)
{
    std::unique_ptr<QKeychain::WritePasswordJob, JobDeleter> job(new QKeychain::WritePasswordJob(service_));
    job->setAutoDelete(false);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        throw jobError(*job, "write");
}

QCoro::Task<> KeychainCredentialStore::remove(QString key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob, JobDeleter> job(new QKeychain::DeletePasswordJob(service_));
    job->setAutoDelete(false);
    job->setKey(key);
    co_await runJob(job.get());
    // Deleting an absent entry counts as success.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw jobError(*job, "delete");
}

int KeychainCredentialStore::maxValueBytes() const
{
#ifdef Q_OS_WIN
    return 2560; // CRED_MAX_CREDENTIAL_BLOB_SIZE of the Windows credential manager
#else
    // 0, which the interface reads as no cap.
    return 0;
#endif
}

} // namespace twl
