#include "core/logging/log_categories.h"

namespace twl::log {

Q_LOGGING_CATEGORY(auth, "twl.auth")
Q_LOGGING_CATEGORY(db, "twl.db")
Q_LOGGING_CATEGORY(exports, "twl.export")
Q_LOGGING_CATEGORY(net, "twl.net")
Q_LOGGING_CATEGORY(purchases, "twl.purchases")
Q_LOGGING_CATEGORY(reset, "twl.reset")
Q_LOGGING_CATEGORY(router, "twl.router")
Q_LOGGING_CATEGORY(seed, "twl.seed")
Q_LOGGING_CATEGORY(setup, "twl.setup")
Q_LOGGING_CATEGORY(sync, "twl.sync")
Q_LOGGING_CATEGORY(ui, "twl.ui")

} // namespace twl::log
