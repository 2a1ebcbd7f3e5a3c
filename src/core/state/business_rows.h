#pragma once

// Process-wide holders kept by name, and the common kind among them: the rows
// of the current business, read again whenever the database change counter
// or the session changes.
//
//   AsyncProvider<Rows>& customersProvider()
//   {
//       return businessRows("customers", &loadCustomersWithBalances);
//   }
//
// Tests drop every holder at once with `resetAll()`; the next read creates
// each anew.

#include "core/database/row.h"
#include "core/database/sql_db.h"
#include "core/state/state.h"

#include <QString>

#include <functional>
#include <memory>

namespace twl {

namespace state_detail {
// The holder stored under `name`, or null.
Notifier* findHolder(const char* name);
Notifier& storeHolder(const char* name, std::unique_ptr<Notifier> holder);
} // namespace state_detail

// The holder named `name`, made by `make` on first use and kept until
// `resetAll()`. Every call for one name must ask for the same type.
template <typename Holder, typename Make>
Holder& sharedHolder(const char* name, Make&& make)
{
    if (Notifier* found = state_detail::findHolder(name))
        return static_cast<Holder&>(*found);
    std::unique_ptr<Holder> made = make();
    return static_cast<Holder&>(state_detail::storeHolder(name, std::move(made)));
}

// The business id of the current session; empty without a session or
// without a chosen business.
QString currentSessionBusinessId();

// The rows of the current business as `load(db, businessId)` reads them on a
// reader (LocalDb::readInBackground): no rows (and no call) without a
// business. Reads again on every change of `dbChangeProvider()` and of
// `sessionProvider()`, coalesced to one read per event-loop turn; screens
// that change the rows behind the counter's back call `invalidate()` or
// `refresh()`.
AsyncProvider<Rows>& businessRows(const char* name, Rows (*load)(SqlDb& db, const QString& businessId));
// The same read by `load(businessId)` on the UI thread's connection.
AsyncProvider<Rows>& businessRows(const char* name, Rows (*load)(const QString& businessId));

// Drops every shared holder and runs every hook added with `onResetAll`
// (tests only: each test starts from fresh holders).
void resetAll();

// Runs `hook` in the next `resetAll()` (newest hook first): holders that are
// not kept by name (the session, the router, sync) add their own reset when
// they are made. A second hook under the same name is ignored.
void onResetAll(const char* name, std::function<void()> hook);

} // namespace twl
