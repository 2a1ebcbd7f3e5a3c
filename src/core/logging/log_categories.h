#pragma once

#include <QLoggingCategory>

// One logging category per part of the application. Each shows warnings and
// worse by default; QT_LOGGING_RULES turns on the rest, e.g.
// "twl.sync.info=true" or "twl.*.debug=true".
namespace twl::log {

Q_DECLARE_LOGGING_CATEGORY(auth)      // twl.auth: sign-in, sign-out, the secure store
Q_DECLARE_LOGGING_CATEGORY(db)        // twl.db: the local database
Q_DECLARE_LOGGING_CATEGORY(exports)   // twl.export: workbooks, PDFs, sharing
Q_DECLARE_LOGGING_CATEGORY(net)       // twl.net: connectivity and requests
Q_DECLARE_LOGGING_CATEGORY(purchases) // twl.purchases: the purchases screens and sheets
Q_DECLARE_LOGGING_CATEGORY(reset)     // twl.reset: resets of this device and the server
Q_DECLARE_LOGGING_CATEGORY(router)    // twl.router: pages and routes
Q_DECLARE_LOGGING_CATEGORY(seed)      // twl.seed: the account bundle's first data
Q_DECLARE_LOGGING_CATEGORY(setup)     // twl.setup: the application's first setup
Q_DECLARE_LOGGING_CATEGORY(sync)      // twl.sync: pushes and pulls
Q_DECLARE_LOGGING_CATEGORY(ui)        // twl.ui: actions started from a page (pull to refresh)

} // namespace twl::log
