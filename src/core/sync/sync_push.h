#pragma once

// The push of queued changes to the server's "/sync/push".

#include "core/database/row.h"
#include "core/sync/sync_internal.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace twl::sync_detail {

// The bounds of one push request: at most this many rows, and at most this
// many bytes of records (well under the server's 32 MB body limit); a row
// larger than that goes alone.
inline constexpr int kPushBatchRows = 1000;
inline constexpr qsizetype kPushBatchBytes = 4 * 1024 * 1024;

// Told after each answered batch how many rows of all have been answered.
using PushAnswered = std::function<void(int sent, int total)>;

// Sends `rows` (queue rows in push order) in batches, each answered and its
// accepted rows removed from the queue (refused ones keep the server's
// reason) before the next goes. The first failure ends the push and throws;
// the batches not yet answered stay queued. `wanted` is asked after every
// answer. Gives the changes the server refused.
QCoro::Task<Shortfall> pushRows(Rows rows, StillWanted wanted, PushAnswered answered);

} // namespace twl::sync_detail
