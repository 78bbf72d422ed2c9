/*
 * Scripted Host for tests. Each override builds its channel name and arguments, passes them
 * through _enter, and then answers from the public fields. _enter records the call, waits while
 * the method is held, sleeps for a scripted delay and throws a scripted failure, in that order.
 * Queues such as connectResults and networkQueue are consumed before the fixed answer is used.
 */
#include "fake_host.h"

#include <QCoro/QCoroTimer>
#include "core/async/signal_wait.h"

#include <chrono>

FakeHost::FakeHost(QObject* parent) : Host(parent) {
  // A non-empty bundled version that uninstallHelper keeps when it resets the status.
  status.bundledVersion = QStringLiteral("3");
}

QStringList FakeHost::methods() const {
  QStringList out;
  for (const Call& c : calls) out << c.method;
  return out;
}

int FakeHost::count(const QString& method) const {
  int n = 0;
  // Counts every recorded call with this name, including calls still held, delayed or failed.
  for (const Call& c : calls) n += c.method == method ? 1 : 0;
  return n;
}

void FakeHost::fail(const QString& method, HostError error, int times) {
  // Inserting replaces any earlier script for the same method, together with its remaining count.
  _failures.insert(method, Failure{std::move(error), times});
}

void FakeHost::clearFailure(const QString& method) {
  _failures.remove(method);
}

void FakeHost::delay(const QString& method, int ms) {
  _delays.insert(method, ms);
}

void FakeHost::hold(const QString& method) {
  _held.insert(method, true);
}

void FakeHost::open(const QString& method) {
  _held.remove(method);
  // The signal wakes every held call, whatever its method; each one re-checks its own hold and
  // waits again if that hold is still set.
  Q_EMIT _opened(method);
}

QCoro::Task<> FakeHost::_enter(QString method, QVariantMap args) {
  // Recorded before any waiting, so a test sees a held or delayed call at once.
  calls.append(Call{method, args});
  while (_held.value(method)) co_await kelvra::nextSignal(this, &FakeHost::_opened);
  // The delay starts only after a hold is opened.
  if (const int ms = _delays.value(method); ms > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
  auto it = _failures.find(method);
  if (it != _failures.end()) {
    // Copied before the entry can be erased, since erasing invalidates `it`.
    HostError error = it->error;
    // With times 2, the first call takes it to 1 and keeps the entry, and the second takes it to 0
    // and erases it. A count of 0 or below is never decremented, so it fails until clearFailure.
    if (it->times > 0 && --it->times == 0) _failures.erase(it);
    throw error;
  }
}

// GCC cannot keep a string literal's array alive across co_await, so every call builds its
// name and arguments before it awaits.
QCoro::Task<bool> FakeHost::connect(QString config, bool tunnel, bool killSwitch) {
  const QVariantMap args{{QStringLiteral("config"), config},
                         {QStringLiteral("tunnel"), tunnel},
                         {QStringLiteral("killSwitch"), killSwitch}};
  co_await _enter(QStringLiteral("connect"), args);
  // One scripted result per connect until the list is empty, then connectResult for every later
  // call.
  if (!connectResults.isEmpty()) co_return connectResults.takeFirst();
  co_return connectResult;
}

QCoro::Task<> FakeHost::disconnect() {
  const QString name = QStringLiteral("disconnect");
  co_await _enter(name, {});
}

QCoro::Task<TrafficCounters> FakeHost::stats() {
  const QString name = QStringLiteral("stats");
  co_await _enter(name, {});
  co_return TrafficCounters(counters);
}

QCoro::Task<> FakeHost::setKillSwitch(bool enabled) {
  const QString name = QStringLiteral("killSwitch.set");
  const QVariantMap args{{QStringLiteral("enabled"), enabled}};
  co_await _enter(name, args);
}

QCoro::Task<HelperStatus> FakeHost::helperStatus() {
  const QString name = QStringLiteral("helper.status");
  co_await _enter(name, {});
  co_return HelperStatus(status);  // a copy: GCC moves members named in co_return
}

QCoro::Task<HelperStatus> FakeHost::installHelper() {
  const QString name = QStringLiteral("helper.install");
  co_await _enter(name, {});
  // Applied only when _enter did not throw, so a scripted install failure leaves `status`
  // unchanged.
  if (statusAfterInstall) status = *statusAfterInstall;
  co_return HelperStatus(status);  // a copy: GCC moves members named in co_return
}

QCoro::Task<> FakeHost::uninstallHelper() {
  const QString name = QStringLiteral("helper.uninstall");
  co_await _enter(name, {});
  // Uninstalling resets every member except the bundled version, which belongs to the build.
  const QString bundled = status.bundledVersion;
  status = HelperStatus{};
  status.bundledVersion = bundled;
}

QCoro::Task<QList<DesktopApp>> FakeHost::listApps() {
  const QString name = QStringLiteral("apps.list");
  co_await _enter(name, {});
  co_return QList<DesktopApp>(apps);
}

QCoro::Task<QByteArray> FakeHost::appIcon(QString path, int size) {
  const QString name = QStringLiteral("apps.icon");
  const QVariantMap args{{QStringLiteral("path"), path}, {QStringLiteral("size"), size}};
  co_await _enter(name, args);
  co_return icons.value(path);
}

QCoro::Task<int> FakeHost::probeTcp(QString host, int port, int timeoutMs) {
  const QString name = QStringLiteral("probe.tcp");
  const QVariantMap args{{QStringLiteral("host"), host},
                         {QStringLiteral("port"), port},
                         {QStringLiteral("timeoutMs"), timeoutMs}};
  co_await _enter(name, args);
  co_return probeMs;
}

QCoro::Task<NetworkCheck> FakeHost::networkCheck() {
  const QString name = QStringLiteral("network.check");
  co_await _enter(name, {});
  // Queued checks go out oldest first; `network` answers once the queue is empty.
  if (!networkQueue.isEmpty()) co_return networkQueue.takeFirst();
  co_return NetworkCheck(network);
}

QCoro::Task<bool> FakeHost::stopVpn(QString name) {
  const QString method = QStringLiteral("network.stopVpn");
  const QVariantMap args{{QStringLiteral("name"), name}};
  co_await _enter(method, args);
  // Unscripted names answer false.
  co_return stopVpnResults.value(name, false);
}

bool FakeHost::openNetworkSettings() {
  // Synchronous and outside _enter: it is recorded, but holds, delays and failures never apply to
  // it.
  calls.append(Call{QStringLiteral("network.openSettings"), {}});
  return networkSettingsOpen;
}
