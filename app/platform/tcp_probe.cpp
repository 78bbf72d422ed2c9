#include "tcp_probe.h"

#include "host.h"

#include <QCoro/QCoroAbstractSocket>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace TcpProbe {
QCoro::Task<int> connectTime(QString host, int port, int timeoutMs) {
  const QString code = QStringLiteral("probe_failed");
  if (host.isEmpty() || port <= 0 || port > 65535)
    throw HostError(code, QStringLiteral("bad address %1:%2").arg(host).arg(port));
  QTcpSocket socket;
  // Measure the way to the server itself, not to a system proxy in between.
  socket.setProxy(QNetworkProxy::NoProxy);
  QElapsedTimer timer;
  timer.start();
  const bool connected = co_await qCoro(socket).connectToHost(
      host, static_cast<quint16>(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol,
      std::chrono::milliseconds(timeoutMs));
  const int elapsed = static_cast<int>(timer.elapsed());
  if (!connected) {
    const QString why = socket.state() == QAbstractSocket::ConnectedState ||
                                socket.error() == QAbstractSocket::UnknownSocketError
                            ? QStringLiteral("timed out after %1 ms").arg(timeoutMs)
                            : socket.errorString();
    throw HostError(code, why);
  }
  socket.abort();
  co_return elapsed;
}
}  // namespace TcpProbe
