#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace twl {

// One kind of network connection that the monitor reports as up; `none`
// stands for no connection at all.
enum class ConnectionKind { none, wifi, ethernet, mobile, bluetooth, other };

using ConnectionReport = QList<ConnectionKind>;

// True when the report holds no kind other than `none`; an empty report
// counts the same. The offline banner and the sync engine share this rule.
bool isOfflineReport(const ConnectionReport& report);

// The machine's network-connectivity monitor: the latest report of the
// connection kinds that are up, and a signal for each new report.
class Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The latest report; none before the first report, without a monitor
    // backend, while the state is unknown and after the monitor failed.
    virtual std::optional<ConnectionReport> current() const = 0;

Q_SIGNALS:
    // `current()` changed: a new report, or none after a failure or while
    // the state is unknown.
    void changed();
};

// The operating system's monitor through QNetworkInformation. Without a
// backend it never reports; an unknown reachability gives no report.
class SystemConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit SystemConnectivity(QObject* parent = nullptr);
    std::optional<ConnectionReport> current() const override { return current_; }

private:
    void update();

    std::optional<ConnectionReport> current_;
};

} // namespace twl
