#include "linux_host.h"

#include "helper_client.h"
#include "network_settings_opener.h"
#include "platform/tcp_probe.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include "core/async/signal_wait.h"

std::unique_ptr<Host> createPlatformHost(QObject* parent) {
  return std::make_unique<LinuxHost>(parent);
}

namespace {
// The core's own line once it runs ("sing-box started (0.1s)").
bool isStartedLine(const QString& line) {
  static const QRegularExpression started(QStringLiteral("\\bstarted\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
  return started.match(line).hasMatch();
}

// Helper connections go away through the event loop: one may be dropped from inside its own
// signal.
std::shared_ptr<HelperClient> makeClient(const QString& path) {
  return std::shared_ptr<HelperClient>(new HelperClient(path), [](HelperClient* c) {
    c->disconnect();
    c->close();
    c->deleteLater();
  });
}
}  // namespace

LinuxHost::LinuxHost(QObject* parent) : LinuxHost(SystemProxy::forDesktop(), parent) {}

LinuxHost::LinuxHost(std::unique_ptr<SystemProxy> proxy, QObject* parent)
    : Host(parent), _proxy(std::move(proxy)) {
  QObject::connect(&_core, &UserCore::line, this, [this](const QString& line) {
    if (_coreStartup && isStartedLine(line)) _coreStartup->started = true;
    Q_EMIT log(_coreLog.redact(line));
    _nudge();
  });
  QObject::connect(&_core, &UserCore::exited, this, &LinuxHost::_onCoreExited);
  // The user's readable copy of the core's log follows what this host reports. Core lines leave
  // this host with the running configuration's secrets hidden, for the console as for the file.
  QObject::connect(this, &Host::log, this, [this](const QString& line) { _coreLog.hiddenLine(line); });
  QObject::connect(this, &Host::exited, this, [this](int code) { _coreLog.ended(code); });
  QObject::connect(this, &Host::blocked, this, [this](const QString& reason) { _coreLog.blocked(reason); });
  // A run that crashed while proxy mode was on left the desktop pointing at a dead proxy.
  QTimer::singleShot(0, this, [this] { _proxy->recoverAfterCrash(); });
}

LinuxHost::~LinuxHost() {
  _session.reset();
}

HostError LinuxHost::_helperError(const QString& text) {
  if (text.startsWith(QLatin1String("kill switch: ")))
    return HostError(QString::fromLatin1(HostCode::killSwitchFailed), text);
  return HostError(QString::fromLatin1(HostCode::helperFailed), text);
}

QCoro::Task<std::shared_ptr<HelperClient>> LinuxHost::_openHelper() {
  auto client = makeClient(_setup.socketPath());
  if (!co_await client->open(2000)) {
    throw HostError(QString::fromLatin1(HostCode::helperFailed),
                    QStringLiteral("vpnkelvra-helper is not installed or not running (nothing answers at %1)")
                        .arg(client->socketPath()));
  }
  co_return client;
}

QCoro::Task<bool> LinuxHost::connect(QString config, bool tunnel, bool killSwitch) {
  const quint64 run = ++_run;
  _lastWasDisconnect = false;
  // Starts and stops take turns. A stop still under way would otherwise end the core started
  // here, or miss it and leave it running unseen; an earlier start that is still waiting for
  // its core notices that it was overtaken and gives its turn back soon.
  const auto turn = co_await _turns.take();
  if (run != _run) co_return false;
  _coreLog.started(config, tunnel);
  // Only one core at a time: a switch of mode ends the other one first.
  if (tunnel && _mode == Mode::proxy) {
    co_await _core.stop();
    co_await _proxy->restore();
    _mode = Mode::none;
  }
  if (!tunnel && (_mode == Mode::tunnel || _session || _helperCoreMayRun)) {
    auto session = std::move(_session);
    co_await _stopHelperCore(session);
    _mode = Mode::none;
  }
  if (run != _run) co_return false;
  if (tunnel) co_return co_await _connectTunnel(config, killSwitch, run);
  co_return co_await _connectProxy(config, run);
}

QCoro::Task<bool> LinuxHost::_connectTunnel(QString config, bool killSwitch, quint64 run) {
  auto client = co_await _openHelper();
  auto startup = std::make_shared<Startup>();
  HelperClient* raw = client.get();
  QObject::connect(raw, &HelperClient::event, this, [this, startup, raw, run](const QJsonObject& message) {
    const bool current = _session.get() == raw;
    if (message.contains(QLatin1String("log"))) {
      const QString line = message.value(QLatin1String("log")).toString();
      if (!startup->ready && isStartedLine(line)) startup->started = true;
      // Only the newest connect's connection speaks: after a drop the old connection stays
      // subscribed at the helper while the retry starts the core on a new one, and both
      // receive the new core's lines.
      if (run == _run && (current || !startup->ready)) Q_EMIT log(_coreLog.redact(line));
    } else if (message.contains(QLatin1String("exited")) || message.contains(QLatin1String("blocked"))) {
      const bool blocked = message.contains(QLatin1String("blocked"));
      const int code = message.value(QLatin1String(blocked ? "blocked" : "exited")).toInt();
      if (!startup->ready) {
        startup->exitCode = code;
      } else if (current && run == _run) {
        // Once a newer connect() or a disconnect() was asked for, this core's end is no news:
        // told to the service, it would mark the newer connection as failed.
        _clash.reset();
        if (blocked) {
          _guardHolds = true;
          Q_EMIT this->blocked(QString::number(code));
        } else {
          Q_EMIT exited(code);
        }
      }
    }
    _nudge();
  });
  QObject::connect(raw, &HelperClient::lost, this, [this, startup, raw, run] {
    if (!startup->ready) {
      startup->lost = true;
    } else if (_session.get() == raw) {
      _session.reset();
      _mode = Mode::none;
      _clash.reset();
      if (run == _run) Q_EMIT exited(-1);
    }
    _nudge();
  });

  const QJsonObject request{{QStringLiteral("cmd"), QStringLiteral("start")},
                            {QStringLiteral("config"), config},
                            {QStringLiteral("killSwitch"), killSwitch}};
  _helperCoreMayRun = true;
  const QJsonObject reply = co_await client->request(request, 60000);
  if (!reply.value(QLatin1String("ok")).toBool())
    throw _helperError(reply.value(QLatin1String("error")).toString());

  const std::optional<ClashEndpoint> clash = ClashEndpoint::fromConfig(config);
  bool ready = false;
  std::optional<HostError> failure;
  try {
    ready = co_await _awaitReady(startup, clash, run);
  } catch (const HostError& e) {
    failure = e;
  }
  // A start that fails leaves nothing behind, unless it is a retry while the guard holds traffic
  // after the core died: then the guard goes on holding for the caller's next retry, and the
  // helper releases it if nobody comes back. A first start has no retries after it; its guard
  // would block all traffic behind a connection shown as failed.
  const bool keepGuard = killSwitch && _guardHolds;
  if (failure) {
    if (!keepGuard && run == _run) co_await _stopHelperCore(client);
    throw *failure;
  }
  if (!ready) {
    if (run != _run) {
      // Overtaken: a disconnect() meanwhile must still end this core; a newer connect()
      // replaces it (or, in proxy mode, stops it) by itself.
      if (_lastWasDisconnect) co_await _stopHelperCore(client);
    } else if (!keepGuard) {
      co_await _stopHelperCore(client);
    }
    co_return false;
  }
  startup->ready = true;
  _guardHolds = false;
  if (_session && _session != client) _session.reset();
  if (_mode == Mode::proxy) {
    co_await _core.stop();
    co_await _proxy->restore();
  }
  _session = client;
  _mode = Mode::tunnel;
  _clash = clash;
  co_return true;
}

QCoro::Task<bool> LinuxHost::_connectProxy(QString config, quint64 run) {
  const QString singBox = UserCore::findExecutable();
  if (singBox.isEmpty()) {
    throw HostError(
        QString::fromLatin1(HostCode::coreMissing),
        QStringLiteral("sing-box not found (KELVRA_SINGBOX, next to the application, or on PATH)"));
  }
  auto startup = std::make_shared<Startup>();
  _coreStartup = startup;
  co_await _core.start(singBox, config);
  _mode = Mode::proxy;
  const std::optional<ClashEndpoint> clash = ClashEndpoint::fromConfig(config);
  bool ready = false;
  std::optional<HostError> failure;
  try {
    ready = co_await _awaitReady(startup, clash, run);
  } catch (const HostError& e) {
    failure = e;
  }
  if (!ready) {
    if (run == _run) {
      co_await _core.stop();
      _mode = Mode::none;
      // The run before this one may have pointed the desktop here, and nothing listens now.
      co_await _proxy->restore();
    }
    if (failure) throw *failure;
    co_return false;
  }
  startup->ready = true;
  _clash = clash;
  const QString host = QString::fromLatin1(kProxyHost);
  const QStringList set = co_await _proxy->apply(host, kProxyPort);
  if (run != _run) co_return false;  // disconnect() restores what apply() set
  if (set.isEmpty() && !_saidNoProxySettings) {
    _saidNoProxySettings = true;
    Q_EMIT log(
        QStringLiteral("system proxy: no GNOME or KDE proxy settings on this desktop, set %1:%2 by hand")
            .arg(host)
            .arg(kProxyPort));
  }
  co_return true;
}

QCoro::Task<bool> LinuxHost::_awaitReady(std::shared_ptr<Startup> startup, std::optional<ClashEndpoint> clash,
                                         quint64 run) {
  QDeadlineTimer deadline(kReadyTimeoutMs);
  // The real core says nothing when it has started (not at the "warn" level): its control API
  // starts answering, and it opens the API's port in its last start stage, after its inbounds
  // (the TUN device and its routes) are up. The port is tried every 2 ms for the first two
  // seconds, when a start is most likely (a refused connection on loopback costs next to
  // nothing), then less often; once it accepts, one HTTP request confirms that the API answers.
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (run != _run) co_return false;
    if (startup->exitCode) {
      throw HostError(
          QString::fromLatin1(HostCode::coreExited),
          QStringLiteral("the core exited with code %1 before it was ready").arg(*startup->exitCode));
    }
    if (startup->lost) {
      throw HostError(QString::fromLatin1(HostCode::helperFailed),
                      QStringLiteral("lost contact with the helper"));
    }
    if (startup->started) co_return true;
    if (deadline.hasExpired()) co_return false;
    if (clash && co_await ClashApi::listening(*clash, 500) && co_await ClashApi::answers(*clash, 500)) {
      // The answer may have raced an exit; look once more before calling it running.
      if (!startup->exitCode && !startup->lost && run == _run) co_return true;
      continue;
    }
    co_await kelvra::nextSignal(this, &LinuxHost::_readyProgress, waited.elapsed() < 2000 ? 2 : 150);
  }
}

QCoro::Task<> LinuxHost::_stopHelperCore(std::shared_ptr<HelperClient> client) {
  _helperCoreMayRun = false;
  _guardHolds = false;
  try {
    if (!client || !client->isOpen()) client = co_await _openHelper();
    const QJsonObject request{{QStringLiteral("cmd"), QStringLiteral("stop")}};
    co_await client->request(request, 15000);
  } catch (const HostError& e) {
    qDebug().noquote() << "[KelvraVPN] helper stop:" << e.message();
  }
  if (client) client->close();
}

void LinuxHost::_nudge() {
  // Waiting coroutines resume from the event loop, not inside the signal of a process or
  // connection that they may then stop and drop.
  QMetaObject::invokeMethod(this, &LinuxHost::_readyProgress, Qt::QueuedConnection);
}

void LinuxHost::_onCoreExited(int code) {
  const std::shared_ptr<Startup> startup = _coreStartup;
  if (startup && !startup->ready) {
    startup->exitCode = code;
    _nudge();
    return;
  }
  if (_mode != Mode::proxy) return;
  _mode = Mode::none;
  _clash.reset();
  _coreStartup.reset();
  // Nothing listens on the proxy port any more: the desktop must not keep pointing there. The
  // exit is told once that is done, unless a newer connect() or a disconnect() was asked for
  // meanwhile: the service would take it for the newer connection's.
  [](LinuxHost* self, int exitCode, quint64 run) -> QCoro::Task<> {
    QPointer<LinuxHost> guard(self);
    co_await self->_proxy->restore();
    if (guard && guard->_run == run) Q_EMIT guard->exited(exitCode);
  }(this, code, _run);
}

QCoro::Task<> LinuxHost::disconnect() {
  ++_run;
  _lastWasDisconnect = true;
  const auto turn = co_await _turns.take();
  co_await _stopEverything();
}

QCoro::Task<> LinuxHost::_stopEverything() {
  const Mode mode = _mode;
  _mode = Mode::none;
  _clash.reset();
  _coreStartup.reset();
  auto session = std::move(_session);
  if (session || mode == Mode::tunnel || _helperCoreMayRun) co_await _stopHelperCore(session);
  co_await _core.stop();
  co_await _proxy->restore();
}

QCoro::Task<TrafficCounters> LinuxHost::stats() {
  if (!_clash) throw HostError(QStringLiteral("not_running"), QStringLiteral("no core is running"));
  const ClashEndpoint endpoint = *_clash;
  co_return co_await ClashApi::totals(endpoint, 2000);
}

QCoro::Task<> LinuxHost::setKillSwitch(bool enabled) {
  std::shared_ptr<HelperClient> client = _session;
  if (!client || !client->isOpen()) client = co_await _openHelper();
  const QJsonObject request{{QStringLiteral("cmd"), QStringLiteral("killswitch")},
                            {QStringLiteral("enabled"), enabled}};
  const QJsonObject reply = co_await client->request(request, 60000);
  if (client != _session) client->close();
  if (!reply.value(QLatin1String("ok")).toBool())
    throw _helperError(reply.value(QLatin1String("error")).toString());
}

QCoro::Task<HelperStatus> LinuxHost::helperStatus() {
  co_return co_await _setup.status();
}

QCoro::Task<HelperStatus> LinuxHost::installHelper() {
  co_return co_await _setup.install();
}

QCoro::Task<> LinuxHost::uninstallHelper() {
  // A tunnel through the helper ends with it.
  if (_mode == Mode::tunnel) co_await disconnect();
  co_await _setup.uninstall();
}

QCoro::Task<QList<DesktopApp>> LinuxHost::listApps() {
  co_return _entries.list();
}

QCoro::Task<QByteArray> LinuxHost::appIcon(QString path, int size) {
  co_return _entries.icon(path, size);
}

QCoro::Task<int> LinuxHost::probeTcp(QString host, int port, int timeoutMs) {
  co_return co_await TcpProbe::connectTime(host, port, timeoutMs);
}

TcpProbeRun* LinuxHost::probeTcpMany(QList<TcpTarget> targets, int timeoutMs, int window, QObject* owner) {
  return TcpProbe::startMany(std::move(targets), timeoutMs, window, owner);
}

QCoro::Task<NetworkCheck> LinuxHost::networkCheck() {
  NetworkCheck check = _inspector.inspect();
  check.connectedVpns = co_await NetworkInspector::connectedVpns();
  co_return check;
}

QCoro::Task<bool> LinuxHost::stopVpn(QString name) {
  co_return co_await NetworkInspector::stopVpn(name);
}

QString LinuxHost::prepareCoreLog() {
  _coreLog.touch();
  return _coreLog.path();
}

bool LinuxHost::openNetworkSettings() {
  return NetworkSettingsOpener::open();
}
