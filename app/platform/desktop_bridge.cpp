/*
 * Forwards each call to the Host it was given, held through a QPointer so that a destroyed Host
 * reads as absent. The plain calls go through _need and throw HostMissing without a host, while
 * probe and appIcon turn every failure into an empty answer. Icons are fetched once per path and
 * cached as shared futures that later callers await.
 */
#include "desktop_bridge.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPromise>

DesktopBridge::DesktopBridge(Host* host) : _host(host) {}

// The QPointer turns null once the Host is destroyed, so calls made after that throw HostMissing
// as well.
Host& DesktopBridge::_need() const {
  if (!_host) throw HostMissing();
  return *_host;
}

QCoro::Task<HelperStatus> DesktopBridge::helperStatus() {
  co_return co_await _need().helperStatus();
}

QCoro::Task<HelperStatus> DesktopBridge::installHelper() {
  co_return co_await _need().installHelper();
}

QCoro::Task<> DesktopBridge::uninstallHelper() {
  co_await _need().uninstallHelper();
}

QCoro::Task<bool> DesktopBridge::stopVpn(QString name) {
  co_return co_await _need().stopVpn(name);
}

QCoro::Task<QList<DesktopApp>> DesktopBridge::listApps() {
  co_return co_await _need().listApps();
}

QCoro::Task<NetworkCheck> DesktopBridge::networkCheck() {
  co_return co_await _need().networkCheck();
}

QCoro::Task<std::optional<int>> DesktopBridge::probe(QString host, int port, int timeoutMs) {
  if (!_host) co_return std::nullopt;
  try {
    co_return co_await _host->probeTcp(host, port, timeoutMs);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

TcpProbeRun* DesktopBridge::probeMany(QList<TcpTarget> targets, int timeoutMs, int window, QObject* owner) {
  return _host ? _host->probeTcpMany(std::move(targets), timeoutMs, window, owner) : nullptr;
}

QCoro::Task<QByteArray> DesktopBridge::appIcon(QString path, int size) {
  // The cache is keyed by path alone, so `size` only matters for the first request of a path.
  auto it = _icons.find(path);
  if (it == _icons.end()) {
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    // The future goes into the cache before the fetch starts, so a caller arriving while it runs
    // finds and awaits it instead of starting a second request.
    it = _icons.insert(path, promise->future());
    _fetchIcon(path, size, promise);  // completes the shared future on its own
  }
  const QFuture<QByteArray> future = *it;
  co_return co_await future;
}

QCoro::Task<> DesktopBridge::_fetchIcon(QString path, int size,
                                        std::shared_ptr<QPromise<QByteArray>> promise) {
  // A failure leaves the bytes empty and the cached future still completes, so that path answers
  // empty from then on.
  QByteArray bytes;
  if (_host) {
    try {
      bytes = co_await _host->appIcon(path, size);
    } catch (const std::exception& e) {
      qDebug().noquote() << "[KelvraVPN] apps.icon failed:" << e.what();
    }
  }
  // addResult before finish: every caller awaiting the shared future resumes with these bytes.
  promise->addResult(bytes);
  promise->finish();
}
