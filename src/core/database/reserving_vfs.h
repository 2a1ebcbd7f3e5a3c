#pragma once

namespace twl {

// Makes every connection opened from now on allocate the disk blocks of its
// write-ahead log's shared memory before it maps them, so that a full disk
// is an error (SQLITE_FULL) rather than a crash; see reserving_vfs.cpp. The
// platform's file layer does everything else. Installed once; false where
// the platform's layer is too old to wrap (everything then works as
// before).
bool installReservingVfs();

} // namespace twl
