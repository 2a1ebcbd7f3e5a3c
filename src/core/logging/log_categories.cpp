/*
 * Defines the logging categories declared in the header, each under a "twl." name, so code
 * anywhere in the application can log through the category of its part.
 */
#include "core/logging/log_categories.h"

namespace twl::log {

// QtWarningMsg is the lowest level each category enables by default; its debug and info messages
// show only when a logging rule turns them on.
Q_LOGGING_CATEGORY(auth, "twl.auth", QtWarningMsg)
Q_LOGGING_CATEGORY(db, "twl.db", QtWarningMsg)
Q_LOGGING_CATEGORY(exports, "twl.export", QtWarningMsg)
Q_LOGGING_CATEGORY(net, "twl.net", QtWarningMsg)
Q_LOGGING_CATEGORY(purchases, "twl.purchases", QtWarningMsg)
Q_LOGGING_CATEGORY(reset, "twl.reset", QtWarningMsg)
Q_LOGGING_CATEGORY(router, "twl.router", QtWarningMsg)
Q_LOGGING_CATEGORY(seed, "twl.seed", QtWarningMsg)
Q_LOGGING_CATEGORY(setup, "twl.setup", QtWarningMsg)
Q_LOGGING_CATEGORY(sync, "twl.sync", QtWarningMsg)
Q_LOGGING_CATEGORY(ui, "twl.ui", QtWarningMsg)

} // namespace twl::log
