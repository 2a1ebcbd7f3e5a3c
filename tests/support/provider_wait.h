#pragma once

// Waiting for the providers' reads, which run on readers: the event loop
// turns until no provider loads or waits to reload (what the test asserts
// next is then what the screens show).

#include "core/state/state.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace twl::testing {

inline void settleProviders()
{
    while (busyProviderCount() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

} // namespace twl::testing
