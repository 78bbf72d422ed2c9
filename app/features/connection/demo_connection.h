#pragma once

#include "core/vpn/vpn_connection_state.h"
#include "core/vpn/vpn_session_stats.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

class ServiceClock;

// The demo: a simulated connection that never touches the host. It walks the phases core and
// handshake, about half a second each, then shows made-up counters that grow with the
// session's time and a made-up tunnel address.
namespace DemoConnection {
// Enters each phase through `enter` and waits; stops early (false) as soon as `current` says
// the attempt was overtaken. True: the demo may show itself connected.
QCoro::Task<bool> walkPhases(ServiceClock* clock, std::function<void(ConnectPhase)> enter,
                             std::function<bool()> current);
// A fresh address in 10.66.0.0/16 for one demo session.
QString newVirtualIp();
// The counters of a demo session `elapsed` long: 12 KiB up and 40 KiB down a second, each
// capped at 2 GiB.
VpnSessionStats stats(std::chrono::milliseconds elapsed, const QString& virtualIp);
}  // namespace DemoConnection
