#pragma once

// What the audit log page reads and how it tells the kinds of entries apart.

#include "core/database/row.h"
#include "core/state/state.h"

#include <QString>

#include <optional>

namespace twl::settings {

// The meaning an entry's action carries: its tint and its icon.
enum class AuditTone { red, green, gold };
enum class AuditGlyph { crossedCircle, restore, bin, addCircle, pencil, payment };

struct AuditKind {
    AuditTone tone;
    AuditGlyph glyph;
    bool operator==(const AuditKind&) const = default;
};

// The kind of an entry from the words of its action text. Each word counts
// in two spellings only, all lower case or with a capital first letter
// ("void"/"Void", never "VOID"):
//   a void, delete or reset word: red; a crossed circle when a void word is
//   there, else a restore arrow for a reset word, else a bin;
//   else a create word: green, a plus in a circle;
//   else: gold, a pencil.
AuditKind auditKind(const QString& action);

// The entries of one business, newest first, 200 at a time: the first page
// through `auditLogProvider`, each further one below the last entry shown.
AsyncProvider<Rows>& auditLogProvider(const QString& businessId);

// The page below the last of `shown` (empty when `shown` is).
Rows olderAuditEntries(const QString& businessId, const Rows& shown);
// Whether entries lie below the last of `shown`; false for an empty list.
bool hasOlderAuditEntries(const QString& businessId, const Rows& shown);

} // namespace twl::settings
