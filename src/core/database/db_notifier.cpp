/*
 * Keeps two process-lifetime counters, the database notifier and the list-refresh counter, each
 * allocated once and never deleted.
 */
#include "core/database/db_notifier.h"

namespace twl {

DbNotifier& DbNotifier::instance()
{
    static DbNotifier* notifier = new DbNotifier(); // lives for the process
    return *notifier;
}

DbNotifier& dbChangeProvider()
{
    return DbNotifier::instance();
}

Counter& listRefreshProvider()
{
    static Counter* counter = new Counter();
    return *counter;
}

} // namespace twl
