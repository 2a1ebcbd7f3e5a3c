#include "core/database/reserving_vfs.h"

#include "core/platform/storage_space.h"

#include <QString>

#include <sqlite3.h>

#include <cstring>

namespace twl {

namespace {

// SQLite grows a write-ahead log's shared-memory file by writing one byte at
// the end of each 4 KiB page and then maps it. On a file system of smaller
// blocks the rest of each page stays a hole, and once the disk is full the
// first touch of a hole kills the process (SIGBUS) — mid-sale, and at every
// start after. This file system layer over the platform's own has the blocks
// of each new region allocated before the region is mapped, so a full disk
// is an error (SQLITE_FULL) instead. Everything else goes to the platform's
// layer unchanged.

struct ReservingFile {
    sqlite3_file base;  // our methods
    sqlite3_file* real; // the platform's file, in the memory just after
    const char* dbPath; // the main database's path (valid until close), else null
};

static_assert(sizeof(ReservingFile) % 8 == 0, "the platform's file follows, aligned");

sqlite3_vfs* platformVfs = nullptr;

sqlite3_file* realOf(sqlite3_file* file)
{
    return reinterpret_cast<ReservingFile*>(file)->real;
}

int fileClose(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
}
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    return realOf(file)->pMethods->xWrite(realOf(file), buffer, amount, offset);
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}
int fileSync(sqlite3_file* file, int flags)
{
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}
int fileLock(sqlite3_file* file, int level)
{
    return realOf(file)->pMethods->xLock(realOf(file), level);
}
int fileUnlock(sqlite3_file* file, int level)
{
    return realOf(file)->pMethods->xUnlock(realOf(file), level);
}
int fileCheckReservedLock(sqlite3_file* file, int* out)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg)
{
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}
int fileSectorSize(sqlite3_file* file)
{
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}
int fileDeviceCharacteristics(sqlite3_file* file)
{
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

int fileShmMap(sqlite3_file* file, int region, int regionSize, int extend, void volatile** mapped)
{
    auto* self = reinterpret_cast<ReservingFile*>(file);
    sqlite3_file* real = self->real;
    if (!extend || !self->dbPath)
        return real->pMethods->xShmMap(real, region, regionSize, extend, mapped);
    // First without growing: this opens the shared memory (its first opener
    // empties the file) and maps the region when the file holds it already.
    int rc = real->pMethods->xShmMap(real, region, regionSize, 0, mapped);
    if (rc != SQLITE_OK || *mapped)
        return rc;
    const QString shm = QString::fromUtf8(self->dbPath) + QStringLiteral("-shm");
    switch (reserveFileBlocks(shm, qint64(region + 1) * regionSize)) {
    case BlockReservation::NoRoom: return SQLITE_FULL;
    case BlockReservation::Failed: return SQLITE_IOERR_SHMSIZE;
    case BlockReservation::Done:
    case BlockReservation::Unsupported: break; // then as the platform grows it
    }
    return real->pMethods->xShmMap(real, region, regionSize, extend, mapped);
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* file)
{
    realOf(file)->pMethods->xShmBarrier(realOf(file));
}
int fileShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    return realOf(file)->pMethods->xFetch(realOf(file), offset, amount, out);
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    return realOf(file)->pMethods->xUnfetch(realOf(file), offset, page);
}

const sqlite3_io_methods reservingMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* self = reinterpret_cast<ReservingFile*>(file);
    self->base.pMethods = nullptr;
    self->real = reinterpret_cast<sqlite3_file*>(self + 1);
    self->real->pMethods = nullptr;
    self->dbPath = (flags & SQLITE_OPEN_MAIN_DB) && name ? name : nullptr;
    const int rc = platformVfs->xOpen(platformVfs, name, self->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // The platform's file is closed by its own layer when it was made.
        if (self->real->pMethods)
            self->real->pMethods->xClose(self->real);
        return rc;
    }
    // The methods of the platform's file, at its version; ours pass on.
    if (self->real->pMethods->iVersion < 3) {
        // An older file (no shared memory, no mapping): none of ours apply.
        self->dbPath = nullptr;
    }
    self->base.pMethods = &reservingMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    return platformVfs->xDelete(platformVfs, name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return platformVfs->xAccess(platformVfs, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return platformVfs->xFullPathname(platformVfs, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name)
{
    return platformVfs->xDlOpen(platformVfs, name);
}
void vfsDlError(sqlite3_vfs*, int size, char* out)
{
    platformVfs->xDlError(platformVfs, size, out);
}
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return platformVfs->xDlSym(platformVfs, handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle)
{
    platformVfs->xDlClose(platformVfs, handle);
}
int vfsRandomness(sqlite3_vfs*, int size, char* out)
{
    return platformVfs->xRandomness(platformVfs, size, out);
}
int vfsSleep(sqlite3_vfs*, int microseconds)
{
    return platformVfs->xSleep(platformVfs, microseconds);
}
int vfsCurrentTime(sqlite3_vfs*, double* out)
{
    return platformVfs->xCurrentTime(platformVfs, out);
}
int vfsGetLastError(sqlite3_vfs*, int size, char* out)
{
    return platformVfs->xGetLastError ? platformVfs->xGetLastError(platformVfs, size, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return platformVfs->xCurrentTimeInt64(platformVfs, out);
}
int vfsSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call)
{
    return platformVfs->xSetSystemCall(platformVfs, name, call);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs*, const char* name)
{
    return platformVfs->xGetSystemCall(platformVfs, name);
}
const char* vfsNextSystemCall(sqlite3_vfs*, const char* name)
{
    return platformVfs->xNextSystemCall(platformVfs, name);
}

} // namespace

bool installReservingVfs()
{
    static sqlite3_vfs vfs;
    static const bool installed = [] {
        platformVfs = sqlite3_vfs_find(nullptr);
        if (!platformVfs || platformVfs->iVersion < 3)
            return false;
        std::memset(&vfs, 0, sizeof vfs);
        vfs.iVersion = 3;
        vfs.szOsFile = int(sizeof(ReservingFile)) + platformVfs->szOsFile;
        vfs.mxPathname = platformVfs->mxPathname;
        vfs.zName = "twl-reserving";
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        vfs.xSetSystemCall = vfsSetSystemCall;
        vfs.xGetSystemCall = vfsGetSystemCall;
        vfs.xNextSystemCall = vfsNextSystemCall;
        return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
    }();
    return installed;
}

} // namespace twl
