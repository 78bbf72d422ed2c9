#include "desktop_vless_service.h"

#include "core/l10n/l.h"
#include "core/storage/app_routing_store.h"
#include "core/storage/kill_switch_store.h"
#include "core/storage/secure_store.h"
#include "core/vpn/key_parser.h"
#include "core/vpn/sing_box_config_builder.h"
#include "platform/desktop_bridge.h"
#include "platform/host.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {
constexpr auto kDemoPhase = 550ms;
constexpr auto kTick = 1s;
constexpr auto kFirstCheck = 800ms;
constexpr auto kSecondCheck = 3s;
constexpr std::int64_t kDemoCap = 2147483648LL;
constexpr int kProbeTimeoutMs = 5000;

const QRegularExpression& timePrefix() {
  static const QRegularExpression re(
      QStringLiteral(R"(^([+-]\d{4} )?\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\s+)"));
  return re;
}

const QRegularExpression& dialFailure() {
  static const QRegularExpression re(QStringLiteral(
      R"(using outbound/\w+\[proxy\]: dial tcp ([\d.:\[\]a-f]+): (i/o timeout|connection refused|no route to host))"));
  return re;
}

QString whatOf(const std::exception& e) {
  return QString::fromUtf8(e.what());
}
}  // namespace

DesktopVlessService::Settings DesktopVlessService::Settings::stored() {
  Settings s;
  s.bypassApps = []() -> QCoro::Task<QStringList> {
    co_return co_await AppRoutingStore(&SecureStore::shared()).readBlockedPackages();
  };
  s.killSwitch = []() -> QCoro::Task<bool> { co_return co_await KillSwitchStore().read(); };
  return s;
}

DesktopVlessService::DesktopVlessService(Host* host, ServiceClock* clock, Settings settings,
                                         TunnelProbe probe, QObject* parent)
    : VpnService(parent),
      _host(host),
      _clock(clock ? clock : ServiceClock::system()),
      _settings(std::move(settings)),
      _probe(std::move(probe)),
      _schedule(kReconnectPolicy, [this] { return _clock->now(); }) {
  if (!_probe) {
    _probe = [](bool tunnelUp) -> QCoro::Task<TunnelCheck> {
      // In TUN mode every packet already passes the tunnel, so the check goes direct; in proxy
      // mode only what uses the local proxy is carried, so the check must use it too.
      std::optional<QString> host;
      std::optional<quint16> port;
      if (!tunnelUp) {
        host = QString::fromLatin1(kProxyHost);
        port = kProxyPort;
      }
      const TunnelCheck check = co_await checkTunnel(host, port);
      co_return check;
    };
  }
  if (_host) {
    QObject::connect(_host, &Host::log, this, &DesktopVlessService::_onLog);
    QObject::connect(_host, &Host::blocked, this, &DesktopVlessService::_onBlocked);
    QObject::connect(_host, &Host::recovered, this, &DesktopVlessService::_onRecovered);
    QObject::connect(_host, &Host::exited, this, &DesktopVlessService::_onExited);
  }
}

DesktopVlessService::~DesktopVlessService() {
  _stopTick();
  _cancelRetryTimer();
}

void DesktopVlessService::dispose() {
  _stopTick();
  _cancelRetryTimer();
  VpnService::dispose();
}

ConnectPhase DesktopVlessService::phase() const {
  return _state == VpnConnectionState::connecting ? _phase : ConnectPhase::none;
}

std::optional<KillSwitchStatus> DesktopVlessService::killSwitch() const {
  if (_state != VpnConnectionState::blocked) return std::nullopt;
  return _schedule.status();
}

VpnSessionStats DesktopVlessService::stats() const {
  if (_state != VpnConnectionState::connected || !_connectedAt) return VpnSessionStats::zero();
  VpnSessionStats s;
  s.elapsed = std::chrono::milliseconds(std::max<qint64>(0, _connectedAt->msecsTo(_clock->now())));
  if (_real) {
    s.bytesUp = _bytesUp;
    s.bytesDown = _bytesDown;
    return s;
  }
  const std::int64_t seconds = s.elapsed.count() / 1000;
  s.bytesUp = std::clamp<std::int64_t>(seconds * 12288, 0, kDemoCap);
  s.bytesDown = std::clamp<std::int64_t>(seconds * 40960, 0, kDemoCap);
  s.virtualIp = _demoIp;
  return s;
}

bool DesktopVlessService::_stillConnecting(std::uint64_t attempt, const VpnServerInfo& server) const {
  return attempt == _attempt && _state == VpnConnectionState::connecting && _currentServer == server;
}

void DesktopVlessService::_console(const QString& text, ConsoleTone tone) {
  if (onConsole) onConsole(text, tone);
}

// ---------------------------------------------------------------------------------------------
// connect / disconnect

QCoro::Task<void> DesktopVlessService::connect(VpnServerInfo server, std::optional<QString> link) {
  QPointer<DesktopVlessService> self(this);
  const std::uint64_t attempt = ++_attempt;
  _stopTick();
  _errorMessage.reset();
  _stopping = false;
  _phase = ConnectPhase::none;
  _state = VpnConnectionState::connecting;
  _currentServer = server;
  _real = server.real && link.has_value();
  _tunnelUp = false;
  _exitInfo.reset();
  _bytesUp = 0;
  _bytesDown = 0;
  _dialFailures = 0;
  _keyServerUnreachable = false;
  notifyListeners();

  if (!_real) {
    for (const ConnectPhase p : {ConnectPhase::core, ConnectPhase::handshake}) {
      _phase = p;
      notifyListeners();
      co_await _clock->sleep(kDemoPhase);
      if (!self || !_stillConnecting(attempt, server)) co_return;
    }
    _connectedAt = _clock->now();
    auto* rng = QRandomGenerator::global();
    _demoIp = QStringLiteral("10.66.%1.%2").arg(rng->bounded(255)).arg(rng->bounded(255));
    _state = VpnConnectionState::connected;
    _startTick();
    notifyListeners();
    co_return;
  }

  const bool t = tunnel;
  _phase = t ? ConnectPhase::permission : ConnectPhase::core;
  notifyListeners();

  try {
    QStringList bypass;
    if (_settings.bypassApps) bypass = co_await _settings.bypassApps();
    if (!self) co_return;
    std::sort(bypass.begin(), bypass.end());
    bool killSwitchOn = false;
    if (t && _settings.killSwitch) killSwitchOn = co_await _settings.killSwitch();
    if (!self || !_stillConnecting(attempt, server)) co_return;

    // A fresh secret for the core's control API on every connection: the API listens on
    // loopback while the core may run as root, and only this connection's host may read it.
    const QString config = SingBoxConfigBuilder::build(outboundInterface, bypass, domainRule, t, *link,
                                                       SingBoxConfigBuilder::newClashSecret());
    if (t) {
      _phase = ConnectPhase::core;
      notifyListeners();
    }
    _cancelRetryTimer();
    _schedule.stop();
    _config = config;
    _configTunnel = t;
    _killSwitchOn = killSwitchOn;

    if (!_host) throw HostMissing();
    const bool ok = co_await _host->connect(config, t, killSwitchOn);
    if (!self || !_stillConnecting(attempt, server)) co_return;
    if (!ok) {
      _fail(L::t("Не удалось запустить ядро.", "Could not start the core."));
      co_return;
    }

    _phase = ConnectPhase::handshake;
    notifyListeners();
    if (t) {
      const QString guard = killSwitchOn ? L::t(" · заслон kill switch", " · kill switch guard") : QString();
      _console(L::t("туннель: utun поднят · мимо vpn: %1%2", "tunnel: utun is up · bypassing vpn: %1%2")
                   .arg(bypass.size())
                   .arg(guard),
               ConsoleTone::ok);
    } else {
      _console(L::t("системный прокси: 127.0.0.1:20808", "system proxy: 127.0.0.1:20808"), ConsoleTone::ok);
    }
    _tunnelUp = t;
    _connectedAt = _clock->now();
    _state = VpnConnectionState::connected;
    _startTick();
    notifyListeners();
    _verify(*_connectedAt);
  } catch (const HostError& e) {
    // A failure that arrives after the user gave up on this attempt (a disconnect stopped the
    // core it was waiting for) is not news to anybody.
    if (!self || !_stillConnecting(attempt, server)) co_return;
    if (e.code() == QLatin1String(HostCode::noHost)) {
      _fail(L::t("Нативный модуль desktop_vless не подключён — см. DESKTOP_MACOS_SETUP.md.",
                 "The desktop_vless native module is not linked — see DESKTOP_MACOS_SETUP.md."));
      co_return;
    }
    qDebug().noquote()
        << QStringLiteral("[KelvraVPN] desktop connect() failed: %1 %2").arg(e.code(), e.message());
    _fail(_humanize(e));
  } catch (const std::exception& e) {
    if (!self || !_stillConnecting(attempt, server)) co_return;
    qDebug().noquote() << QStringLiteral("[KelvraVPN] desktop connect() failed: %1").arg(whatOf(e));
    _fail(L::t("Не удалось подключиться: %1", "Could not connect: %1").arg(whatOf(e)));
  }
}

void DesktopVlessService::_dropSession() {
  _real = false;
  _tunnelUp = false;
  _killSwitchOn = false;
  _connectedAt.reset();
}

void DesktopVlessService::_haltTimers() {
  _stopTick();
  _cancelRetryTimer();
  _schedule.stop();
}

void DesktopVlessService::_fail(const QString& message) {
  _state = VpnConnectionState::error;
  _errorMessage = message;
  _dropSession();
  _stopTick();
  notifyListeners();
}

QCoro::Task<void> DesktopVlessService::disconnect() {
  QPointer<DesktopVlessService> self(this);
  ++_attempt;
  _stopping = true;
  _haltTimers();
  if (_real || _state == VpnConnectionState::connecting || _state == VpnConnectionState::blocked) {
    try {
      if (!_host) throw HostMissing();
      co_await _host->disconnect();
    } catch (const std::exception& e) {
      qDebug().noquote() << QStringLiteral("[KelvraVPN] desktop disconnect() warning: %1").arg(whatOf(e));
    }
    if (!self) co_return;
  }
  _dropSession();
  _currentServer.reset();
  _errorMessage.reset();
  _exitInfo.reset();
  _state = VpnConnectionState::disconnected;
  notifyListeners();
}

// ---------------------------------------------------------------------------------------------
// Ticking and counters

void DesktopVlessService::_startTick() {
  _stopTick();
  _tick = _clock->after(kTick, [this] {
    _tick.reset();
    _onTick();
  });
}

void DesktopVlessService::_stopTick() {
  if (_tick) _clock->cancel(*_tick);
  _tick.reset();
}

void DesktopVlessService::_onTick() {
  if (_state != VpnConnectionState::connected) return;
  _startTick();
  if (_real) _pollStats();
  notifyListeners();  // drives the session clock of the home screen
}

QCoro::Task<void> DesktopVlessService::_pollStats() {
  if (_polling || !_host) co_return;
  QPointer<DesktopVlessService> self(this);
  _polling = true;
  try {
    const TrafficCounters counters = co_await _host->stats();
    if (!self) co_return;
    _bytesUp = counters.up;
    _bytesDown = counters.down;
  } catch (const std::exception&) {
    // A missed sample is not worth a word: the next tick asks again.
  }
  if (self) _polling = false;
}

void DesktopVlessService::_cancelRetryTimer() {
  if (_retryTimer) _clock->cancel(*_retryTimer);
  _retryTimer.reset();
}

// ---------------------------------------------------------------------------------------------
// Host events

void DesktopVlessService::_onLog(const QString& raw) {
  const QString line = raw.trimmed();
  if (line.isEmpty()) return;
  const QString lower = line.toLower();
  const ConsoleTone tone = lower.contains(QLatin1String("error")) || lower.contains(QLatin1String("fatal"))
                               ? ConsoleTone::err
                               : ConsoleTone::warn;
  QString text = line;
  text.remove(timePrefix());
  _console(QStringLiteral("core: ") + text, tone);
  _diagnose(line);
}

void DesktopVlessService::_diagnose(const QString& line) {
  const auto match = dialFailure().match(line);
  if (!match.hasMatch()) return;
  ++_dialFailures;
  if (_dialFailures < 3 || _keyServerUnreachable) return;
  _keyServerUnreachable = true;
  const QString address = match.captured(1);
  _console(
      L::t("сервер ключа не отвечает: %1 · с этого интернета он недоступен (блокировка провайдера или сервер "
           "выключен). в happ/outline он работает только поверх другого vpn",
           "key server not responding: %1 · unreachable from this network (ISP block or server down). in "
           "happ/outline it only works on top of another vpn")
          .arg(address),
      ConsoleTone::err);
}

void DesktopVlessService::_onBlocked(const QString& reason) {
  if (_stopping) return;
  if (_state != VpnConnectionState::blocked) {
    _enterBlocked(reason);
  } else if (_retrying) {
    _retryFailed = true;
  }
}

void DesktopVlessService::_onRecovered() {
  if (_state == VpnConnectionState::blocked) _recovered();
}

void DesktopVlessService::_onExited(int code) {
  if (_stopping) return;
  if (_state == VpnConnectionState::blocked) {
    if (_retrying) _retryFailed = true;
    return;
  }
  _stopTick();
  _state = VpnConnectionState::error;
  _connectedAt.reset();
  _errorMessage =
      code == -1
          ? L::t("Связь с системным помощником потеряна. Переустановите его в Настройках → Режим защиты.",
                 "Lost contact with the system helper. Reinstall it in Settings → Protection mode.")
          : L::t("Ядро завершилось (код %1). Смотрите консоль на главной.",
                 "The core exited (code %1). See the console on the home screen.")
                .arg(code);
  notifyListeners();
}

// ---------------------------------------------------------------------------------------------
// Checking the tunnel

QCoro::Task<void> DesktopVlessService::_verify(QDateTime connectedAt, bool afterRecovery) {
  QPointer<DesktopVlessService> self(this);
  auto current = [&] {
    return self && _state == VpnConnectionState::connected && _connectedAt && *_connectedAt == connectedAt;
  };
  co_await _clock->sleep(kFirstCheck);
  if (!current()) co_return;
  TunnelCheck check = co_await _probe(_tunnelUp);
  if (!current()) co_return;
  if (!check.ok) {
    _console(L::t("проверка: ответа нет, пробуем ещё раз", "check: no answer, trying once more"),
             ConsoleTone::warn);
    co_await _clock->sleep(kSecondCheck);
    if (!current()) co_return;
    check = co_await _probe(_tunnelUp);
    if (!current()) co_return;
  }
  if (check.ok) {
    _console(L::t("проверка: интернет есть · выход %1", "check: internet works · exit %1").arg(check.exit()),
             ConsoleTone::ok);
    _exitInfo = check.exit();
    notifyListeners();
    co_return;
  }
  _console(L::t("проверка: трафик не проходит (%1)", "check: no traffic (%1)")
               .arg(check.reason.value_or(QString())),
           ConsoleTone::err);
  if (afterRecovery && _killSwitchOn) {
    _enterBlocked(L::t("трафик не пошёл", "no traffic"));
    co_return;
  }
  const QString message =
      _keyServerUnreachable
          ? L::t("Сервер этого ключа не отвечает. Соединение снято, интернет вернулся.",
                 "This key's server is not responding. The connection was dropped, internet is back.")
          : L::t("Туннель поднялся, но трафик через него не идёт. Соединение снято, интернет вернулся.",
                 "The tunnel came up but no traffic passes through it. The connection was dropped, internet "
                 "is back.");
  co_await _failAndStop(message);
}

QCoro::Task<void> DesktopVlessService::_failAndStop(QString message) {
  QPointer<DesktopVlessService> self(this);
  ++_attempt;
  _stopping = true;
  _haltTimers();
  try {
    if (!_host) throw HostMissing();
    co_await _host->disconnect();
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("[KelvraVPN] stop after failed check: %1").arg(whatOf(e));
  }
  if (!self) co_return;
  _dropSession();
  _exitInfo.reset();
  _state = VpnConnectionState::error;
  _errorMessage = message;
  notifyListeners();
}

// ---------------------------------------------------------------------------------------------
// Kill-switch hold and retries

void DesktopVlessService::_enterBlocked(const QString& reason) {
  _stopTick();
  _cancelRetryTimer();
  _connectedAt.reset();
  _exitInfo.reset();
  _errorMessage.reset();
  _state = VpnConnectionState::blocked;
  _schedule.dropped();
  _console(L::t("обрыв: ядро упало (%1) · трафик удержан заслоном",
                "dropped: the core died (%1) · traffic held by the guard")
               .arg(reason),
           ConsoleTone::err);
  notifyListeners();
  _scheduleRetry();
}

void DesktopVlessService::_scheduleRetry() {
  _cancelRetryTimer();
  const auto delay = _schedule.next();
  notifyListeners();   // the attempt number may have changed
  if (!delay) return;  // exhausted: traffic stays held until the user disconnects
  _retryTimer = _clock->after(*delay, [this] {
    _retryTimer.reset();
    _retryNow();
  });
}

QCoro::Task<bool> DesktopVlessService::_connectWithin(QString config, bool tunnelMode, bool killSwitchOn,
                                                      std::chrono::milliseconds timeout) {
  // The host call cannot be cancelled, so it races a timer; whichever ends first wakes this
  // coroutine, and a late answer of the other is dropped.
  struct Race {
    std::optional<bool> answer;
    std::exception_ptr failure;
    bool settled = false;
    ClockWaker waker;
    void settle() {
      if (settled) return;
      settled = true;
      emit waker.fired();
    }
  };
  auto race = std::make_shared<Race>();
  auto call = [](std::shared_ptr<Race> race, Host* host, QString config, bool t,
                 bool ks) -> QCoro::Task<void> {
    try {
      const bool ok = co_await host->connect(config, t, ks);
      if (!race->settled) race->answer = ok;
    } catch (...) {
      if (!race->settled) race->failure = std::current_exception();
    }
    race->settle();
  };
  const auto timer = _clock->after(timeout, [race] { race->settle(); });
  call(race, _host, config, tunnelMode, killSwitchOn);
  if (!race->settled) co_await qCoro(&race->waker, &ClockWaker::fired);
  _clock->cancel(timer);
  if (race->answer) co_return *race->answer;
  if (race->failure) std::rethrow_exception(race->failure);
  throw std::runtime_error("no answer within " + std::to_string(timeout.count() / 1000) + " s");
}

QCoro::Task<void> DesktopVlessService::_retryNow() {
  _retryTimer.reset();
  if (_state != VpnConnectionState::blocked || _config.isEmpty()) co_return;
  QPointer<DesktopVlessService> self(this);
  _retrying = true;
  _retryFailed = false;
  try {
    if (!_host) throw HostMissing();
    const bool ok = co_await _connectWithin(_config, _configTunnel, true, _schedule.policy().attemptTimeout);
    if (!self) co_return;
    if (_state != VpnConnectionState::blocked) {
      // The user disconnected meanwhile; a core that came up after all must not stay.
      if (ok)
        [](Host* host) -> QCoro::Task<void> {
          try {
            co_await host->disconnect();
          } catch (...) {
          }
        }(_host);
    } else if (ok && !_retryFailed) {
      _recovered();
    } else {
      _scheduleRetry();
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    qDebug().noquote() << QStringLiteral("[KelvraVPN] kill switch retry failed: %1").arg(whatOf(e));
    if (_state == VpnConnectionState::blocked) _scheduleRetry();
  }
  _retrying = false;
}

void DesktopVlessService::_recovered() {
  _cancelRetryTimer();
  _schedule.recovered();
  _connectedAt = _clock->now();
  _state = VpnConnectionState::connected;
  _errorMessage.reset();
  _startTick();
  _console(L::t("ядро снова живо · трафик пошёл", "core is back · traffic flows"), ConsoleTone::ok);
  notifyListeners();
  _verify(*_connectedAt, true);
}

QCoro::Task<void> DesktopVlessService::setKillSwitch(bool enabled) {
  if (!_real || !_tunnelUp) co_return;
  if (enabled || _state != VpnConnectionState::blocked) {
    QPointer<DesktopVlessService> self(this);
    try {
      if (!_host) throw HostMissing();
      co_await _host->setKillSwitch(enabled);
      if (self) _killSwitchOn = enabled;
    } catch (const HostError& e) {
      // Without a host layer there is no kill switch to set: nothing to say.
      if (e.code() != QLatin1String(HostCode::noHost))
        qDebug().noquote()
            << QStringLiteral("[KelvraVPN] killSwitch.set failed: %1 %2").arg(e.code(), e.message());
    } catch (const std::exception& e) {
      qDebug().noquote() << QStringLiteral("[KelvraVPN] killSwitch.set failed: %1").arg(whatOf(e));
    }
    co_return;
  }
  const QString message = L::t("Блокировка снята: интернет вернулся без защиты.",
                               "Kill switch off: internet is back without protection.");
  co_await _failAndStop(message);
}

QCoro::Task<std::optional<int>> DesktopVlessService::measureDelay(QString link) {
  try {
    const ParsedKey key = KeyParser::parse(link);
    DesktopBridge bridge(_host);
    const std::optional<int> ms = co_await bridge.probe(key.server, key.port, kProbeTimeoutMs);
    co_return ms;
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("[KelvraVPN] measureDelay failed: %1").arg(whatOf(e));
  }
  co_return std::nullopt;
}

QString DesktopVlessService::_humanize(const HostError& failure) {
  const QString& code = failure.code();
  const QString& message = failure.message();
  if (code == QLatin1String(HostCode::helperFailed)) {
    if (message.contains(QLatin1String("not installed")))
      return L::t("Системный помощник не установлен. Настройки → Режим защиты.",
                  "The system helper is not installed. Settings → Protection mode.");
    return L::t("Помощник не смог запустить ядро: %1", "The helper could not start the core: %1")
        .arg(message);
  }
  if (code == QLatin1String(HostCode::coreMissing))
    return L::t("В сборке нет ядра sing-box (tools/fetch_singbox).",
                "The build has no sing-box core (tools/fetch_singbox).");
  if (code == QLatin1String(HostCode::pkexecMissing))
    return L::t("Нет pkexec — поставьте пакет polkit (policykit-1) и попробуйте снова.",
                "pkexec is missing — install the polkit package (policykit-1) and try again.");
  if (code == QLatin1String(HostCode::coreExited))
    return L::t("Ядро завершилось сразу после запуска — проверьте ключ и порт 20808.",
                "The core exited right after start — check the key and port 20808.");
  if (code == QLatin1String(HostCode::killSwitchFailed))
    return L::t("Kill switch не встал: %1", "Kill switch could not be set: %1").arg(message);
  if (!message.isEmpty()) return message;
  return L::t("Ошибка подключения (%1)", "Connection error (%1)").arg(code);
}
