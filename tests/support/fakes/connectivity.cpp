/*
 * Stores whatever report a test sets, or clears it when it fails, and emits changed either way so
 * listeners read current() again.
 */
#include "support/fakes/connectivity.h"

namespace twl {

FakeConnectivity::FakeConnectivity(std::optional<ConnectionReport> initial, QObject* parent)
    : Connectivity(parent), current_(std::move(initial))
{}

void FakeConnectivity::report(const ConnectionReport& report)
{
    current_ = report;
    Q_EMIT changed();
}

void FakeConnectivity::fail()
{
    current_.reset();
    Q_EMIT changed();
}

} // namespace twl
