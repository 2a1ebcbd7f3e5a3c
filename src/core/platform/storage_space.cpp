/*
 * Answers questions about the disk under a path: its free space (which a process-wide source can
 * override, guarded by a mutex), reserving a file's blocks ahead with posix_fallocate, whether the
 * disk looks full, whether a file is marked read-only, and the words for a full disk. A path that
 * may not exist yet is first walked up to its nearest existing folder by existingFolder, which
 * freeDiskBytes, looksFull and diskFullMessage share. Off Unix, reservation answers Unsupported
 * and looksFull does no probe.
 */
#include "core/platform/storage_space.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <mutex>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace twl {

namespace {

struct FreeSpaceSource {
    std::mutex mutex;
    std::function<qint64(const QString&)> source;
};

FreeSpaceSource& freeSpaceSource()
{
    // A function-local static, built on first use; its initialisation is thread-safe.
    static FreeSpaceSource instance;
    return instance;
}

// The nearest folder of `path` that exists.
QString existingFolder(const QString& path)
{
    QFileInfo info(path);
    QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // Walks up until a folder exists, stopping at the root, whose parent is itself. Example:
    // "/home/ama/new/a.pdf" with "new" missing gives "/home/ama".
    while (!QFileInfo::exists(folder)) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}

} // namespace

qint64 freeDiskBytes(const QString& path)
{
    {
        // The inner block limits the lock to the override check, so the disk query below runs
        // unlocked. The override is called while the lock is held, so it must not call
        // setFreeDiskBytesSource.
        FreeSpaceSource& s = freeSpaceSource();
        const std::lock_guard lock(s.mutex);
        if (s.source)
            return s.source(path);
    }
    QStorageInfo storage(existingFolder(path));
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable();
}

void setFreeDiskBytesSource(std::function<qint64(const QString& path)> source)
{
    FreeSpaceSource& s = freeSpaceSource();
    const std::lock_guard lock(s.mutex);
    s.source = std::move(source);
}

BlockReservation reserveFileBlocks(const QString& path, qint64 bytes)
{
#if defined(Q_OS_UNIX)
    const QByteArray native = QFile::encodeName(path);
    // Opened without O_CREAT, so the file must already exist; an open failure is Failed.
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return BlockReservation::Failed;
    // posix_fallocate returns its error number rather than setting errno.
    const int error = ::posix_fallocate(fd, 0, off_t(bytes));
    ::close(fd);
    switch (error) {
    case 0: return BlockReservation::Done;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return BlockReservation::NoRoom;
    case EINVAL:
    case EOPNOTSUPP: return BlockReservation::Unsupported;
    default: return BlockReservation::Failed;
    }
#else
    Q_UNUSED(path);
    Q_UNUSED(bytes);
    return BlockReservation::Unsupported;
#endif
}

bool looksFull(const QString& path)
{
    const qint64 free = freeDiskBytes(path);
    // Under 1 MiB counts as full without a probe; -1 (unknown) falls through to the probe.
    if (free >= 0 && free < 1024 * 1024)
        return true;
#if defined(Q_OS_UNIX)
    const QByteArray probe = QFile::encodeName(QDir(existingFolder(path)).filePath(QStringLiteral(".twl-room-probe")));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == ENOSPC || errno == EDQUOT;
    const QByteArray block(64 * 1024, '\0');
    const ssize_t written = ::write(fd, block.constData(), size_t(block.size()));
    // A short write that sets no errno counts as ENOSPC.
    const int error = written == block.size() ? 0 : (written < 0 ? errno : ENOSPC);
    ::close(fd);
    ::unlink(probe.constData());
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
#else
    return false;
#endif
}

bool isMarkedReadOnly(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
#if defined(Q_OS_UNIX)
    const uid_t me = ::geteuid();
    // For the owner or root, only the owner write bit decides.
    if (me == 0 || info.ownerId() == me)
        return !(info.permissions() & QFileDevice::WriteOwner);
#endif
    return !info.isWritable();
}

QString diskFullMessage(const QString& path)
{
    return QStringLiteral("The disk that holds %1 is full. Free some space on it (empty the wastebasket, or move "
                          "large files such as videos, photos or old downloads to another disk), then try again.")
        .arg(QDir::toNativeSeparators(existingFolder(path)));
}

} // namespace twl
