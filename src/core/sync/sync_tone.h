#pragma once

namespace twl {

// What a sync state means to whoever reads it: busy or waiting, failed, done,
// idle or off, pulling. The views give each tone its colour.
enum class SyncTone { busy, error, done, idle, pull };

} // namespace twl
