#pragma once

#include "core/platform/connectivity.h"

namespace twl {

// Reports what a test tells it.
class FakeConnectivity : public Connectivity {
    Q_OBJECT
public:
    // Starts with `initial` as its report (none: not reported yet).
    explicit FakeConnectivity(std::optional<ConnectionReport> initial = ConnectionReport{ConnectionKind::wifi},
                              QObject* parent = nullptr);
    std::optional<ConnectionReport> current() const override { return current_; }

    void report(const ConnectionReport& report);
    void setOnline() { report({ConnectionKind::wifi}); }
    void setOffline() { report({ConnectionKind::none}); }
    // The monitor fails: no report from now on, until the next one.
    void fail();

private:
    std::optional<ConnectionReport> current_;
};

} // namespace twl
