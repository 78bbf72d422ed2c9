#include "shell_model.h"

#include "core/fx/app_fx.h"
#include "core/l10n/l.h"
#include "core/net/console_log.h"
#include "core/storage/app_prefs.h"

#include <QCoreApplication>

using ShellLogic::ConnState;
using ShellLogic::Phase;

ShellModel::ShellModel(ConsoleLog* console, AppFx* fx, AppPrefs* prefs, QObject* parent)
    : QObject(parent), _console(console), _fx(fx), _prefs(prefs) {
  _keepaliveTimer.setInterval(keepaliveMs);
  connect(&_keepaliveTimer, &QTimer::timeout, this, &ShellModel::_keepalive);
}

ShellModel::~ShellModel() = default;

ConnState ShellModel::effectiveState(const ConnectionSnapshot& s) {
  return s.flowBusy ? ConnState::connecting : s.state;
}

Phase ShellModel::effectivePhase(const ConnectionSnapshot& s) {
  if (s.flowBusy) return Phase::key;
  return s.state == ConnState::connecting ? s.phase : Phase::none;
}

int ShellModel::tone() const {
  switch (effectiveState()) {
    case ConnState::connected:
      return 2;
    case ConnState::connecting:
      return 1;
    default:
      return 0;
  }
}

QString ShellModel::_kb(qint64 bytes) {
  if (bytes > 1048575) return QString::number(bytes / 1024.0 / 1024.0, 'f', 1) + QLatin1Char('M');
  return QString::number(qRound64(bytes / 1024.0)) + QLatin1Char('K');
}

const ServerView* ShellModel::shownServer() const {
  if (_snapshot.current) return &*_snapshot.current;
  if (_snapshot.selected) return &*_snapshot.selected;
  return nullptr;
}

void ShellModel::setSnapshot(const ConnectionSnapshot& snapshot) {
  _snapshot = snapshot;
  _onVpnChanged();
  // _onAuthChanged: a signed-in account gets the catalogue's latency probe.
  if (_snapshot.signedIn && !_wasSignedIn && _actions.probeLatency) _actions.probeLatency();
  _wasSignedIn = _snapshot.signedIn;
  emit changed();
}

void ShellModel::_onVpnChanged() {
  const ConnectionSnapshot& s = _snapshot;
  const QString node = s.current ? s.current->id : (s.selected ? s.selected->id : QStringLiteral("—"));
  const ConnState state = effectiveState(s);

  if (state != _lastState) {
    switch (state) {
      case ConnState::blocked:
        _keepaliveTimer.stop();
        if (_fx) _fx->error();
        _console->err(L::t("обрыв · трафик заблокирован · переподключение",
                           "dropped · traffic blocked · reconnecting"));
        _lastAttempt = 0;
        break;
      case ConnState::error: {
        _keepaliveTimer.stop();
        if (_fx) _fx->error();
        QString text = !s.serviceError.isEmpty() ? s.serviceError : s.flowError;
        if (text.isEmpty()) text = L::t("ошибка подключения", "connection error");
        _console->err(text);
        break;
      }
      case ConnState::connected: {
        if (_fx) _fx->connected();
        emit protectionOn();
        const bool demo = s.current && !s.current->real;
        _console->ok(L::t("защита включена · %1 · %2", "protection on · %1 · %2")
                         .arg(node, demo ? L::t("демо", "demo") : QStringLiteral("vless")));
        _keepaliveTimer.start();
        break;
      }
      case ConnState::connecting:
        if (_fx) _fx->connecting();
        _console->add(L::t("подключение к %1", "connecting to %1").arg(node));
        break;
      case ConnState::disconnected:
        _keepaliveTimer.stop();
        if (_lastState == ConnState::connected) {
          if (_fx) _fx->disconnected();
          _console->warn(L::t("защита выключена", "protection off"));
        } else if (_lastState == ConnState::connecting) {
          if (_fx) _fx->cancelHaptics();
          _console->warn(L::t("подключение отменено", "connection cancelled"));
        } else if (_lastState == ConnState::blocked) {
          if (_fx) _fx->disconnected();
          _console->warn(L::t("удержание снято · интернет вернулся без защиты",
                              "hold released · internet is back without protection"));
        }
        break;
    }
    _lastState = state;
  }

  if (s.killSwitch) {
    if (s.killSwitch->attempt != _lastAttempt) {
      _lastAttempt = s.killSwitch->attempt;
      if (_lastAttempt > 0)
        _console->warn(
            L::t("попытка %1 из %2", "attempt %1 of %2").arg(_lastAttempt).arg(s.killSwitch->maxAttempts));
    }
    if (s.killSwitch->exhausted && !_exhaustedSaid) {
      _exhaustedSaid = true;
      _console->err(L::t("попытки кончились · трафик удержан, «Отключить» вернёт интернет",
                         "out of attempts · traffic held, Disconnect brings internet back"));
    }
  } else {
    _exhaustedSaid = false;
  }

  const Phase phase = effectivePhase(s);
  if (phase != _lastPhase && phase != Phase::none) {
    switch (phase) {
      case Phase::key:
        _console->add(L::t("ключ: запрос /vpn/link · %1", "key: requesting /vpn/link · %1").arg(node));
        break;
      case Phase::permission:
        _console->add(L::t("доступ: vpn-профиль", "access: vpn profile"));
        break;
      case Phase::core:
        _console->add(L::t("ядро: xray запущено", "core: xray started"));
        break;
      case Phase::handshake:
        _console->add(L::t("сцепка: %1 …", "latching: %1 …").arg(node));
        break;
      case Phase::none:
        break;
    }
  }
  _lastPhase = phase;
}

void ShellModel::connectSelected() {
  if (_actions.clearError) _actions.clearError();
  if (_snapshot.selected && _actions.connect) _actions.connect(*_snapshot.selected);
}

void ShellModel::stop() {
  if (_actions.stop) _actions.stop();
}

void ShellModel::quit() {
  if (_actions.quit)
    _actions.quit();
  else
    QCoreApplication::exit(0);  // not quit(): a window that hides instead of closing would cancel it
}

void ShellModel::_keepalive() {
  _console->add(QStringLiteral("keepalive · ↑%1 ↓%2").arg(_kb(_snapshot.bytesUp), _kb(_snapshot.bytesDown)));
}

void ShellModel::_onServersChanged(const std::optional<QDateTime>& lastRefresh, int nodes, int demos) {
  if (!lastRefresh || (_reportedRefresh && *_reportedRefresh == *lastRefresh)) return;
  _reportedRefresh = lastRefresh;
  _console->add(
      L::t("серверы: %1 в сети Kelvra, %2 скоро", "servers: %1 on the Kelvra network, %2 coming soon")
          .arg(nodes)
          .arg(demos));
}

bool ShellModel::_maybeAutoConnect() {
  if (_autoConnectTried) return false;
  _autoConnectTried = true;
  const auto& selected = _snapshot.selected;
  const bool go = _prefs && _prefs->autoConnect() && _snapshot.signedIn && selected && selected->real;
  if (go && _actions.connect) _actions.connect(*selected);
  return go;
}

bool ShellModel::catalogueIsStale(bool everLoaded, const std::optional<QDateTime>& lastRefresh,
                                  const QDateTime& now) {
  if (!everLoaded || !lastRefresh) return true;
  return lastRefresh->secsTo(now) > 600;
}

void ShellModel::onResumed(bool catalogueEverLoaded, const std::optional<QDateTime>& lastRefresh,
                           const QDateTime& now) {
  if (_snapshot.signedIn && _actions.refreshAccount) _actions.refreshAccount();
  if (catalogueIsStale(catalogueEverLoaded, lastRefresh, now) && _actions.refreshCatalogue)
    _actions.refreshCatalogue();
  if (_actions.checkUpdate) _actions.checkUpdate();
}

QString ShellModel::statusWord() const {
  switch (effectiveState()) {
    case ConnState::blocked:
      return L::t("обрыв", "dropped");
    case ConnState::error:
      return L::t("не удалось", "failed");
    case ConnState::connected:
      return L::t("защищено", "protected");
    case ConnState::connecting:
      return L::t("подключение", "connecting");
    case ConnState::disconnected:
      break;
  }
  return L::t("не защищено", "not protected");
}

QString ShellModel::statusColor() const {
  switch (effectiveState()) {
    case ConnState::connected:
      return QStringLiteral("green");
    case ConnState::connecting:
      return QStringLiteral("orange");
    default:
      return QStringLiteral("red");
  }
}

QString ShellModel::statusServer() const {
  const ServerView* server = shownServer();
  if (!server) return QStringLiteral("—");
  if (server->customKey) {
    const QString first = server->protocolLabel.section(QStringLiteral(" · "), 0, 0).trimmed();
    return server->cityName + QStringLiteral(" · ") + first;
  }
  const bool vless = _snapshot.realTunnel || (effectiveState() != ConnState::connected && server->real);
  return server->id + QStringLiteral(" · ") + (vless ? QStringLiteral("vless") : L::t("демо", "demo"));
}

QString ShellModel::accountTitle() const {
  return _snapshot.signedIn ? _snapshot.email : L::t("Войти", "Sign in");
}

QString ShellModel::accountSubtitle() const {
  if (!_snapshot.signedIn) return L::t("демо без аккаунта", "demo, no account");
  const QString plan = _snapshot.plan.isEmpty() ? QStringLiteral("free") : _snapshot.plan;
  return L::t("тариф %1", "plan %1").arg(plan);
}
