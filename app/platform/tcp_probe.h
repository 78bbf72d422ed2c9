#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace TcpProbe {
// Milliseconds until a TCP connection to host:port was established (name lookup included).
// Fails with a HostError ("probe_failed") on any error or after timeoutMs.
QCoro::Task<int> connectTime(QString host, int port, int timeoutMs);
}  // namespace TcpProbe
