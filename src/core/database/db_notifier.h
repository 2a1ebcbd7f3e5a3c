#pragma once

#include "core/state/state.h"

namespace twl {

// The database change counter: starts at 0, raised by one after every
// completed write through LocalDb (and by code that writes directly and says so).
class DbNotifier : public Counter {
    Q_OBJECT
public:
    static DbNotifier& instance();
};

// The shared holder of the change counter (the notifier itself).
DbNotifier& dbChangeProvider();

// A second counter of the same kind, raised by the customers and suppliers
// screens and watched by the customers and suppliers reports.
Counter& listRefreshProvider();

} // namespace twl
