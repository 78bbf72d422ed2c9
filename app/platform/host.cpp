/*
 * Provides the error types, tolerant map conversions for the helper status, desktop apps and
 * network checks, and the default Host::probeTcpMany. That default is LoopProbeRun, which awaits
 * probeTcp for many targets on the caller's event loop. It keeps at most `window` probes open and
 * starts at most kBurst of them per turn of the loop. Answers are gathered and sent as one
 * `answered` signal per turn, and `finished` follows a final flush.
 */
#include "host.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <deque>

HostError::HostError(QString code, QString message) : _code(std::move(code)), _message(std::move(message)) {
  // Built once so that what() hands out a pointer that lives as long as the error. Code
  // "core_exited" with an empty message gives "core_exited"; with message "x" it gives
  // "core_exited: x".
  _what = (_message.isEmpty() ? _code : _code + QStringLiteral(": ") + _message).toStdString();
}

HostMissing::HostMissing()
    : HostError(QString::fromLatin1(HostCode::noHost),
                QStringLiteral("no host layer is linked into this build")) {}

namespace {
// Reading a map from elsewhere: a member that is missing or of another type reads as false,
// empty text or empty list instead of failing.
bool boolOf(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QString::fromLatin1(key));
  // The exact type is required, so a string "true" or an integer 1 reads as false.
  return v.typeId() == QMetaType::Bool && v.toBool();
}

QString textOf(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QString::fromLatin1(key));
  return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QStringList listOf(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QString::fromLatin1(key));
  QStringList out;
  // A string list is taken whole. A variant list keeps only its strings, so ["a", 3, "b"] gives
  // ["a", "b"], and any other type gives an empty list.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList();
  if (v.typeId() != QMetaType::QVariantList) return out;
  for (const QVariant& item : v.toList()) {
    if (item.typeId() == QMetaType::QString) out << item.toString();
  }
  return out;
}
}  // namespace

QVariantMap HelperStatus::toMap() const {
  return {{QStringLiteral("installed"), installed}, {QStringLiteral("reachable"), reachable},
          {QStringLiteral("running"), running},     {QStringLiteral("outdated"), outdated},
          {QStringLiteral("version"), version},     {QStringLiteral("bundledVersion"), bundledVersion}};
}

HelperStatus HelperStatus::fromMap(const QVariantMap& map) {
  HelperStatus s;
  s.installed = boolOf(map, "installed");
  s.reachable = boolOf(map, "reachable");
  s.running = boolOf(map, "running");
  s.outdated = boolOf(map, "outdated");
  s.version = textOf(map, "version");
  s.bundledVersion = textOf(map, "bundledVersion");
  return s;
}

QVariantMap DesktopApp::toMap() const {
  return {
      {QStringLiteral("name"), name}, {QStringLiteral("path"), path}, {QStringLiteral("bundleId"), bundleId}};
}

DesktopApp DesktopApp::fromMap(const QVariantMap& map) {
  // Aggregate initialisation, so the order must follow the members: name, path, bundleId.
  return {textOf(map, "name"), textOf(map, "path"), textOf(map, "bundleId")};
}

QVariantMap NetworkCheck::toMap() const {
  return {{QStringLiteral("defaultInterface"), defaultInterface},
          {QStringLiteral("physicalInterface"), physicalInterface},
          {QStringLiteral("otherVpn"), otherVpn},
          {QStringLiteral("connectedVpns"), connectedVpns},
          {QStringLiteral("vpnApps"), vpnApps}};
}

NetworkCheck NetworkCheck::fromMap(const QVariantMap& map) {
  NetworkCheck n;
  n.defaultInterface = textOf(map, "defaultInterface");
  n.physicalInterface = textOf(map, "physicalInterface");
  n.otherVpn = boolOf(map, "otherVpn");
  n.connectedVpns = listOf(map, "connectedVpns");
  n.vpnApps = listOf(map, "vpnApps");
  return n;
}

namespace {
// Probes through Host::probeTcp on this event loop, a window at a time, opening a few between
// turns of the loop; answers go out once per turn.
class LoopProbeRun : public TcpProbeRun {
 public:
  LoopProbeRun(Host* host, QList<TcpTarget> targets, int timeoutMs, int window, QObject* owner)
      : TcpProbeRun(owner),
        _host(host),
        _targets(std::move(targets)),
        _timeoutMs(timeoutMs),
        _window(std::max(1, window)) {
    // Started from the loop, so that whoever asked has connected to the signals first.
    QTimer::singleShot(0, this, [this] { _run(); });
  }

 private:
  static constexpr int kBurst = 8;

  QCoro::Task<void> _run() {
    // The run can be deleted while suspended, for example together with its owner. After each
    // await, a null `self` means returning without touching members.
    QPointer<LoopProbeRun> self(this);
    qsizetype next = 0;
    std::deque<QCoro::Task<void>> running;
    while (next < _targets.size() || !running.empty()) {
      int opened = 0;
      while (next < _targets.size() && static_cast<int>(running.size()) < _window) {
        if (opened == kBurst) {
          // Yields one turn of the loop after every kBurst starts. With window 20 and 50 targets,
          // the first pass starts 8, yields, starts 8, yields, starts 4, then waits.
          co_await QCoro::sleepFor(std::chrono::milliseconds(0));
          if (!self) co_return;
          opened = 0;
        }
        running.push_back(_one(static_cast<int>(next++)));
        ++opened;
      }
      // Waits for the oldest probe, not the first to finish, so the window is refilled in start
      // order.
      co_await std::move(running.front());
      running.pop_front();
      if (!self) co_return;
    }
    // Sends answers whose queued flush has not run yet before `finished`; that queued flush then
    // finds the list empty and returns.
    _flush();
    emit finished();
  }

  QCoro::Task<void> _one(int index) {
    QPointer<LoopProbeRun> self(this);
    QPointer<Host> host(_host);
    // The time stays empty unless probeTcp answers.
    TcpAnswer answer{index, std::nullopt, {}};
    try {
      // A Host destroyed mid-run gives each remaining probe HostMissing's text as its `why` rather
      // than a crash.
      if (!host) throw HostMissing();
      const TcpTarget target = _targets.at(index);
      answer.ms = co_await host->probeTcp(target.host, target.port, _timeoutMs);
    } catch (const std::exception& e) {
      answer.why = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    _pending.append(answer);
    // Only one flush is queued per turn, so every answer arriving before it runs goes out in the
    // same batch.
    if (!_flushQueued) {
      _flushQueued = true;
      QTimer::singleShot(0, this, [this] { _flush(); });
    }
  }

  void _flush() {
    _flushQueued = false;
    if (_pending.isEmpty()) return;
    // _pending is emptied before the emit, so answers added by slots reacting to the signal land
    // in the next batch.
    const QList<TcpAnswer> batch = std::exchange(_pending, {});
    emit answered(batch);
  }

  QPointer<Host> _host;
  const QList<TcpTarget> _targets;
  const int _timeoutMs;
  const int _window;
  QList<TcpAnswer> _pending;
  bool _flushQueued = false;
};
}  // namespace

TcpProbeRun* Host::probeTcpMany(QList<TcpTarget> targets, int timeoutMs, int window, QObject* owner) {
  // The run is parented to `owner`, so deleting the owner deletes the run, and the `self` checks
  // then stop its loop.
  return new LoopProbeRun(this, std::move(targets), timeoutMs, window, owner);
}
