/*
 * Turns Qt's QNetworkInformation into the app's connection reports. The constructor loads the
 * default backend when none is loaded, connects reachability and transport-medium changes to
 * update(), and runs update() once so current() has a report from the start. update() maps the
 * reachability to a one-element report and emits changed() on every call, even when the report is
 * the same.
 */
#include "core/platform/connectivity.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QNetworkInformation>

#include <algorithm>

namespace twl::log {
namespace {
// With QtWarningMsg as the default, the qCInfo message below shows only when the category is
// enabled.
Q_LOGGING_CATEGORY(net, "twl.net", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

bool isOfflineReport(const ConnectionReport& report)
{
    // std::all_of is true on an empty range, which is why an empty report counts as offline.
    return std::all_of(report.cbegin(), report.cend(),
                       [](ConnectionKind kind) { return kind == ConnectionKind::none; });
}

namespace {

ConnectionKind kindOf(QNetworkInformation::TransportMedium medium)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet: return ConnectionKind::ethernet;
    case QNetworkInformation::TransportMedium::WiFi: return ConnectionKind::wifi;
    case QNetworkInformation::TransportMedium::Cellular: return ConnectionKind::mobile;
    case QNetworkInformation::TransportMedium::Bluetooth: return ConnectionKind::bluetooth;
    case QNetworkInformation::TransportMedium::Unknown: break;
    }
    // An unknown medium reports as `other`.
    return ConnectionKind::other;
}

} // namespace

SystemConnectivity::SystemConnectivity(QObject* parent) : Connectivity(parent)
{
    // instance() is tried first, so a backend that is already loaded is reused and loading is
    // attempted only when there is none.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) {
        qCInfo(twl::log::net).noquote() << "No connectivity monitor available; the connection is taken as up";
        return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    connect(info, &QNetworkInformation::reachabilityChanged, this, &SystemConnectivity::update);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &SystemConnectivity::update);
    update();
}

void SystemConnectivity::update()
{
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Unknown:
        current_.reset(); // cannot tell: no report
        break;
    case QNetworkInformation::Reachability::Disconnected: current_ = ConnectionReport{ConnectionKind::none}; break;
    case QNetworkInformation::Reachability::Local:
    // Local and Site reachability count as up too, and report the medium in use.
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online: current_ = ConnectionReport{kindOf(info->transportMedium())}; break;
    }
    Q_EMIT changed();
}

} // namespace twl
