/*
 * Runs the desktop connection: connect either simulates a demo session or builds a core config and
 * asks the host to start it in tunnel or proxy mode, then a one-second tick refreshes counters and
 * a background check probes traffic. Host signals (log lines, blocked, recovered, exited) move the
 * state, and while the kill switch holds traffic the hold retries the core and reports back
 * through its hooks. Each connect, disconnect and failed-check stop increments _attempt; code
 * resuming after an await compares its attempt, state and server so it never overwrites a newer
 * call's outcome. A guarded self pointer ends coroutines whose object has been destroyed.
 */
#include "desktop_vless_service.h"

#include "core/l10n/l.h"
#include "core/storage/app_routing_store.h"
#include "core/storage/kill_switch_store.h"
#include "core/storage/secure_store.h"
#include "core/vpn/key_parser.h"
#include "core/vpn/sing_box_config_builder.h"
#include "features/connection/demo_connection.h"
#include "features/connection/host_error_text.h"
#include "platform/desktop_bridge.h"
#include "platform/host.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {
// kTick paces counters and the session clock; kFirstCheck and kSecondCheck space the two traffic
// probes; kProbeTimeoutMs bounds measureDelay.
constexpr auto kTick = 1s;
constexpr auto kFirstCheck = 800ms;
constexpr auto kSecondCheck = 3s;
constexpr int kProbeTimeoutMs = 5000;

// Matches an optional sign and four digits, then a date and time and trailing whitespace at the
// start of a core line; only the shown console text loses it.
const QRegularExpression& timePrefix() {
  static const QRegularExpression re(
      QStringLiteral(R"(^([+-]\d{4} )?\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\s+)"));
  return re;
}

// Matches the proxy outbound failing to dial with a timeout, a refusal or no route; group 1 is the
// address dialled.
const QRegularExpression& dialFailure() {
  static const QRegularExpression re(QStringLiteral(
      R"(using outbound/\w+\[proxy\]: dial tcp ([\d.:\[\]a-f]+): (i/o timeout|connection refused|no route to host))"));
  return re;
}

// The exception text is taken as UTF-8.
QString whatOf(const std::exception& e) {
  return QString::fromUtf8(e.what());
}
}  // namespace

// Both hooks read their store on each call, so every connect sees the current bypass list and
// kill-switch choice.
DesktopVlessService::Settings DesktopVlessService::Settings::stored() {
  Settings s;
  s.bypassApps = []() -> QCoro::Task<QStringList> {
    co_return co_await AppRoutingStore(&SecureStore::shared()).readBlockedPackages();
  };
  s.killSwitch = []() -> QCoro::Task<bool> { co_return co_await KillSwitchStore().read(); };
  return s;
}

// A null clock falls back to the system clock; the hold asks through its hooks whether the service
// is blocked, reports a recovery and requests notifications.
DesktopVlessService::DesktopVlessService(Host* host, ServiceClock* clock, Settings settings,
                                         TunnelProbe probe, QObject* parent)
    : VpnService(parent),
      _host(host),
      _clock(clock ? clock : ServiceClock::system()),
      _settings(std::move(settings)),
      _probe(std::move(probe)),
      _hold(host, _clock,
            KillSwitchHold::Hooks{[this] { return _state == VpnConnectionState::blocked; },
                                  [this] { _recovered(); }, [this] { notifyListeners(); }}) {
  // An empty probe is replaced by the real traffic check.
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
  // Without a host no signals arrive, and connect, disconnect and the kill switch throw
  // HostMissing into their own catch paths.
  if (_host) {
    QObject::connect(_host, &Host::log, this, &DesktopVlessService::_onLog);
    QObject::connect(_host, &Host::blocked, this, &DesktopVlessService::_onBlocked);
    QObject::connect(_host, &Host::recovered, this, &DesktopVlessService::_onRecovered);
    QObject::connect(_host, &Host::exited, this, &DesktopVlessService::_onExited);
  }
}

// Cancelling the tick keeps the clock from calling back into a destroyed object.
DesktopVlessService::~DesktopVlessService() {
  _stopTick();
}

void DesktopVlessService::dispose() {
  _haltTimers();
  VpnService::dispose();
}

// Outside connecting the phase reads as none, whatever _phase last held.
ConnectPhase DesktopVlessService::phase() const {
  return _state == VpnConnectionState::connecting ? _phase : ConnectPhase::none;
}

// A status exists only in blocked; in every other state the hold is not consulted.
std::optional<KillSwitchStatus> DesktopVlessService::killSwitch() const {
  if (_state != VpnConnectionState::blocked) return std::nullopt;
  return _hold.status();
}

// Zero unless connected with a start time; elapsed is floored at zero if the clock steps back.
// Real sessions report the last polled counters and leave virtualIp unset.
VpnSessionStats DesktopVlessService::stats() const {
  if (_state != VpnConnectionState::connected || !_connectedAt) return VpnSessionStats::zero();
  const std::chrono::milliseconds elapsed(std::max<qint64>(0, _connectedAt->msecsTo(_clock->now())));
  if (!_real) return DemoConnection::stats(elapsed, _demoIp);
  VpnSessionStats s;
  s.elapsed = elapsed;
  s.bytesUp = _bytesUp;
  s.bytesDown = _bytesDown;
  return s;
}

// All three must hold: a newer connect or disconnect, a state change or a different server each
// make an awaiting step abandon its work.
bool DesktopVlessService::_stillConnecting(std::uint64_t attempt, const VpnServerInfo& server) const {
  return attempt == _attempt && _state == VpnConnectionState::connecting && _currentServer == server;
}

// ---------------------------------------------------------------------------------------------
// connect / disconnect

QCoro::Task<void> DesktopVlessService::connect(ConnectRequest request) {
  QPointer<DesktopVlessService> self(this);
  const VpnServerInfo server = request.server;
  const std::optional<QString>& link = request.link;
  // Incrementing the attempt invalidates every step still waiting for an earlier connect.
  const std::uint64_t attempt = ++_attempt;
  _stopTick();
  _errorMessage.reset();
  _stopping = false;
  _phase = ConnectPhase::none;
  _state = VpnConnectionState::connecting;
  _currentServer = server;
  _domainRule = request.domainRule;
  // A session is real only when the server is marked real and a link came with it; otherwise the
  // demo runs.
  _real = server.real && link.has_value();
  _tunnelUp = false;
  _exitInfo.reset();
  _bytesUp = 0;
  _bytesDown = 0;
  _dialFailures = 0;
  _keyServerUnreachable = false;
  notifyListeners();

  if (!_real) {
    const bool shown = co_await DemoConnection::walkPhases(
        _clock,
        [this](ConnectPhase p) {
          _phase = p;
          notifyListeners();
        },
        [&] { return self && _stillConnecting(attempt, server); });
    if (!shown) co_return;
    _connectedAt = _clock->now();
    _demoIp = DemoConnection::newVirtualIp();
    _state = VpnConnectionState::connected;
    _startTick();
    notifyListeners();
    co_return;
  }

  const bool t = request.tunnel;
  // Tunnel mode starts at the permission phase and moves to core once the config is built; proxy
  // mode starts at core.
  _phase = t ? ConnectPhase::permission : ConnectPhase::core;
  notifyListeners();

  try {
    QStringList bypass = request.bypassApps.value_or(QStringList());
    // A list passed in the request wins; only without one are the stored bypass apps read.
    if (!request.bypassApps && _settings.bypassApps) bypass = co_await _settings.bypassApps();
    if (!self) co_return;
    std::sort(bypass.begin(), bypass.end());
    bool killSwitchOn = false;
    // The kill switch is read only in tunnel mode; proxy mode always runs with it off.
    if (t && _settings.killSwitch) killSwitchOn = co_await _settings.killSwitch();
    // Both awaits above may have let a disconnect or a newer connect in, so the attempt is
    // rechecked before the config is built.
    if (!self || !_stillConnecting(attempt, server)) co_return;

    // A fresh secret for the core's control API on every connection: the API listens on
    // loopback while the core may run as root, and only this connection's host may read it.
    const QString config = SingBoxConfigBuilder::build(request.outboundInterface, bypass, request.domainRule,
                                                       t, *link, SingBoxConfigBuilder::newClashSecret());
    if (t) {
      _phase = ConnectPhase::core;
      notifyListeners();
    }
    // The hold is stopped, then given this connection's config and mode.
    _hold.stop();
    _hold.remember(config, t);
    _killSwitchOn = killSwitchOn;

    if (!_host) throw HostMissing();
    // Failure to start comes back either as false or as a thrown host error, and both end in the
    // error state.
    const bool ok = co_await _host->connect(config, t, killSwitchOn);
    if (!self || !_stillConnecting(attempt, server)) co_return;
    if (!ok) {
      _fail(L::t("Не удалось запустить ядро.", "Could not start the core."));
      co_return;
    }

    // The handshake phase is notified only just before the state becomes connected.
    _phase = ConnectPhase::handshake;
    notifyListeners();
    if (t) {
      const QString guard = killSwitchOn ? L::t(" · заслон kill switch", " · kill switch guard") : QString();
      console(L::t("туннель: utun поднят · мимо vpn: %1%2", "tunnel: utun is up · bypassing vpn: %1%2")
                  .arg(bypass.size())
                  .arg(guard),
              ConsoleTone::ok);
    } else {
      console(L::t("системный прокси: 127.0.0.1:20808", "system proxy: 127.0.0.1:20808"), ConsoleTone::ok);
    }
    _tunnelUp = t;
    _connectedAt = _clock->now();
    _state = VpnConnectionState::connected;
    _startTick();
    notifyListeners();
    // The check runs on its own, tied to this start time, so a later reconnect or recovery ends
    // it.
    _verify(*_connectedAt);
  } catch (const HostError& e) {
    // A failure that arrives after the user gave up on this attempt (a disconnect stopped the
    // core it was waiting for) is not news to anybody.
    if (!self || !_stillConnecting(attempt, server)) co_return;
    // A missing host is not logged, yet the attempt still fails with the text connectFailureText
    // gives.
    if (e.code() != QLatin1String(HostCode::noHost))
      qDebug().noquote()
          << QStringLiteral("[KelvraVPN] desktop connect() failed: %1 %2").arg(e.code(), e.message());
    _fail(connectFailureText(e));
  } catch (const std::exception& e) {
    if (!self || !_stillConnecting(attempt, server)) co_return;
    qDebug().noquote() << QStringLiteral("[KelvraVPN] desktop connect() failed: %1").arg(whatOf(e));
    _fail(L::t("Не удалось подключиться: %1", "Could not connect: %1").arg(whatOf(e)));
  }
}

// Clears the session's facts but keeps the state, server and message, so callers set the outcome
// themselves.
void DesktopVlessService::_dropSession() {
  _real = false;
  _tunnelUp = false;
  _killSwitchOn = false;
  _connectedAt.reset();
}

void DesktopVlessService::_haltTimers() {
  _stopTick();
  _hold.stop();
}

// The state becomes error while _currentServer stays set.
void DesktopVlessService::_fail(const QString& message) {
  _state = VpnConnectionState::error;
  _errorMessage = message;
  _dropSession();
  _stopTick();
  notifyListeners();
}

// Setting _stopping makes the blocked and exited signals from the core being stopped be ignored;
// the host is called only when something may be running: a real session, an attempt under way or a
// blocked hold. A connected demo session skips it.
QCoro::Task<void> DesktopVlessService::disconnect() {
  QPointer<DesktopVlessService> self(this);
  const std::uint64_t attempt = ++_attempt;
  _stopping = true;
  _haltTimers();
  if (_real || _state == VpnConnectionState::connecting || _state == VpnConnectionState::blocked) {
    try {
      if (!_host) throw HostMissing();
      co_await _host->disconnect();
    } catch (const std::exception& e) {
      qDebug().noquote() << QStringLiteral("[KelvraVPN] desktop disconnect() warning: %1").arg(whatOf(e));
    }
    // A connect() made while the host was stopping the old core owns the state now: marking it
    // disconnected would hide the core that connect() starts.
    if (!self || attempt != _attempt) co_return;
  }
  // Reached at once for demo or idle sessions, or after the host answered with no newer call in
  // between.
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
  // The tick is one-shot and re-armed by _onTick; the handle is cleared first so _startTick's
  // cancel never targets a timer that already fired.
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
  // Leaving connected stops the re-arming, so no tick outlives the session.
  if (_state != VpnConnectionState::connected) return;
  _startTick();
  // The poll is not awaited; _polling keeps a host slower than a tick from having two requests in
  // flight.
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
  // After destruction the member is not touched.
  if (self) _polling = false;
}

// ---------------------------------------------------------------------------------------------
// Host events

void DesktopVlessService::_onLog(const QString& raw) {
  const QString line = raw.trimmed();
  if (line.isEmpty()) return;
  const QString lower = line.toLower();
  // Case-insensitive: a line containing "Fatal" or "ERROR" is shown as an error, anything else as
  // a warning.
  const ConsoleTone tone = lower.contains(QLatin1String("error")) || lower.contains(QLatin1String("fatal"))
                               ? ConsoleTone::err
                               : ConsoleTone::warn;
  QString text = line;
  text.remove(timePrefix());
  console(QStringLiteral("core: ") + text, tone);
  // Diagnosis sees the untrimmed-of-prefix line.
  _diagnose(line);
}

void DesktopVlessService::_diagnose(const QString& line) {
  const auto match = dialFailure().match(line);
  if (!match.hasMatch()) return;
  ++_dialFailures;
  // The first two matching dial failures stay silent; the third prints one message, and the flag
  // keeps later ones silent and picks the failure text in _verify. Both reset on each connect.
  if (_dialFailures < 3 || _keyServerUnreachable) return;
  _keyServerUnreachable = true;
  const QString address = match.captured(1);
  console(
      L::t("сервер ключа не отвечает: %1 · с этого интернета он недоступен (блокировка провайдера или сервер "
           "выключен). в happ/outline он работает только поверх другого vpn",
           "key server not responding: %1 · unreachable from this network (ISP block or server down). in "
           "happ/outline it only works on top of another vpn")
          .arg(address),
      ConsoleTone::err);
}

// While stopping, blocked reports come from the core being stopped; a first report enters the
// hold, later ones count as another failed retry.
void DesktopVlessService::_onBlocked(const QString& reason) {
  if (_stopping) return;
  if (_state != VpnConnectionState::blocked) {
    _enterBlocked(reason);
  } else {
    _hold.coreFailed();
  }
}

void DesktopVlessService::_onRecovered() {
  if (_state == VpnConnectionState::blocked) _recovered();
}

// An exit while blocked is one more failed retry for the hold; otherwise the session ends in
// error, with -1 read as the lost helper and any other code shown as is.
void DesktopVlessService::_onExited(int code) {
  if (_stopping) return;
  if (_state == VpnConnectionState::blocked) {
    _hold.coreFailed();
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
  // The check belongs to the session started at connectedAt; a recovery, a reconnect or a drop
  // changes that time or the state and ends the check at its next resume.
  auto current = [&] {
    return self && _state == VpnConnectionState::connected && _connectedAt && *_connectedAt == connectedAt;
  };
  co_await _clock->sleep(kFirstCheck);
  if (!current()) co_return;
  TunnelCheck check = co_await _probe(_tunnelUp);
  if (!current()) co_return;
  // One retry: 0.8 s, a probe, and on no answer 3 s more and a second probe, so a failure is
  // declared after about 3.8 s plus the probe times.
  if (!check.ok) {
    console(L::t("проверка: ответа нет, пробуем ещё раз", "check: no answer, trying once more"),
            ConsoleTone::warn);
    co_await _clock->sleep(kSecondCheck);
    if (!current()) co_return;
    check = co_await _probe(_tunnelUp);
    if (!current()) co_return;
  }
  if (check.ok) {
    console(L::t("проверка: интернет есть · выход %1", "check: internet works · exit %1").arg(check.exit()),
            ConsoleTone::ok);
    _exitInfo = check.exit();
    notifyListeners();
    co_return;
  }
  console(L::t("проверка: трафик не проходит (%1)", "check: no traffic (%1)")
              .arg(check.reason.value_or(QString())),
          ConsoleTone::err);
  // After a recovery with the kill switch on, a dead tunnel goes back to the hold instead of
  // dropping the connection and letting traffic out unguarded.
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

// Like disconnect, but the host is always asked to stop and the state ends in error with the given
// message.
QCoro::Task<void> DesktopVlessService::_failAndStop(QString message) {
  QPointer<DesktopVlessService> self(this);
  const std::uint64_t attempt = ++_attempt;
  _stopping = true;
  _haltTimers();
  try {
    if (!_host) throw HostMissing();
    co_await _host->disconnect();
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("[KelvraVPN] stop after failed check: %1").arg(whatOf(e));
  }
  // The user connected again or disconnected meanwhile: that newer call decides the state.
  if (!self || attempt != _attempt) co_return;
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
  _hold.begin();
  _connectedAt.reset();
  _exitInfo.reset();
  _errorMessage.reset();
  _state = VpnConnectionState::blocked;
  console(L::t("обрыв: ядро упало (%1) · трафик удержан заслоном",
               "dropped: the core died (%1) · traffic held by the guard")
              .arg(reason),
          ConsoleTone::err);
  notifyListeners();
  _hold.retryLater();
}

// A fresh start time cancels any older check, and the new one runs with afterRecovery so a second
// dead tunnel returns to the hold.
void DesktopVlessService::_recovered() {
  _hold.end();
  _connectedAt = _clock->now();
  _state = VpnConnectionState::connected;
  _errorMessage.reset();
  _startTick();
  console(L::t("ядро снова живо · трафик пошёл", "core is back · traffic flows"), ConsoleTone::ok);
  notifyListeners();
  _verify(*_connectedAt, true);
}

QCoro::Task<void> DesktopVlessService::setKillSwitch(bool enabled) {
  // Only a real tunnel session has a kill switch to change; demo and proxy sessions ignore the
  // call.
  if (!_real || !_tunnelUp) co_return;
  // Enabling, or disabling while traffic flows, goes to the host; disabling while blocked instead
  // stops the session, since the guard was all that held traffic.
  if (enabled || _state != VpnConnectionState::blocked) {
    QPointer<DesktopVlessService> self(this);
    try {
      if (!_host) throw HostMissing();
      co_await _host->setKillSwitch(enabled);
      // The flag changes only when the host accepted the change.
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
    // A link that fails to parse lands in the catch and gives no delay, like a failed probe.
    const ParsedKey key = KeyParser::parse(link);
    // A bridge built on the same host sends the probe, with a 5 s timeout; absent covers an
    // unanswered probe as well as any thrown error.
    DesktopBridge bridge(_host);
    const std::optional<int> ms = co_await bridge.probe(key.server, key.port, kProbeTimeoutMs);
    co_return ms;
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("[KelvraVPN] measureDelay failed: %1").arg(whatOf(e));
  }
  co_return std::nullopt;
}

QString DesktopVlessService::_humanize(const HostError& failure) {
  return hostErrorText(failure);
}
