#pragma once

#include <QString>

#include <functional>

namespace twl {

// Free bytes for this user on the disk that holds `path` (a file or a
// folder; for a path that does not exist yet, its nearest existing folder);
// -1 when the disk does not say.
qint64 freeDiskBytes(const QString& path);

// Tests: `source` answers freeDiskBytes in place of the disk; an empty
// function gives the disk back.
void setFreeDiskBytesSource(std::function<qint64(const QString& path)> source);

// The outcome of reserveFileBlocks.
enum class BlockReservation {
    Done,        // every block of the range is on the disk now
    NoRoom,      // the disk is full, or the file may grow no further
    Unsupported, // the file system cannot reserve blocks ahead
    Failed,      // any other failure (the file could not be opened, ...)
};

// Allocates the disk blocks of the first `bytes` of the existing file at
// `path` now, growing it to that size when it is shorter, so that a mapping
// of that range can never fault later for want of a block (a sparse file on
// a full disk kills the process that touches its holes). What the file
// holds is kept.
BlockReservation reserveFileBlocks(const QString& path, qint64 bytes);

// Whether the disk that holds `path` has no room to write to (or this
// process may make no file larger): less than 1 MB free, or a probe of
// 64 KiB written beside it refused for want of room. For telling a failed
// write as what it was.
bool looksFull(const QString& path);

// Whether the existing file at `path` is marked read-only for this user: no
// write permission in its mode bits for the owner when this user owns it
// (or is the administrator, whom the system would let write all the same),
// else as the system answers for this user.
bool isMarkedReadOnly(const QString& path);

// The words for a full disk, naming the folder that lies on it: "The disk
// that holds /home/ama/Documents is full." and what to free.
QString diskFullMessage(const QString& path);

} // namespace twl
