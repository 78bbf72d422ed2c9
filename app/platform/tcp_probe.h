#pragma once

#include "platform/host.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace TcpProbe {
// Milliseconds until a TCP connection to host:port was established (name lookup included).
// Fails with a HostError ("probe_failed") on any error or after timeoutMs.
QCoro::Task<int> connectTime(QString host, int port, int timeoutMs);

// The same measurement for many servers, made on a thread of its own with at most `window`
// connections open at a time. Answers come back to the calling thread in batches (at most one
// batch per `batchMs`, and one at the end). Deleting the run closes what is still open and
// waits for its thread.
TcpProbeRun* startMany(QList<TcpTarget> targets, int timeoutMs, int window, QObject* owner, int batchMs = 30);
}  // namespace TcpProbe
