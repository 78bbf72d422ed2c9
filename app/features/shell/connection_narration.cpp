/*
 * Turns successive connection snapshots into console lines. update compares the effective state,
 * the kill-switch attempt counters and the effective phase with the values remembered from the
 * previous call, logs only what changed, and returns a cue only when the state itself changed. The
 * keepalive timer starts on entering connected and stops on blocked, error and disconnected. Each
 * tick logs the byte counts of the last stored snapshot. The remembered values start at
 * disconnected, phase none and attempt zero, so snapshots must arrive in order.
 */
#include "connection_narration.h"

#include "core/l10n/l.h"
#include "core/net/console_log.h"

using ShellLogic::ConnState;
using ShellLogic::Phase;

// A busy connect flow overrides the service's own state, so fetching a link reads as connecting
// even while the service still reports disconnected or error.
ConnState ConnectionNarration::effectiveState(const ConnectionSnapshot& s) {
  return s.flowBusy ? ConnState::connecting : s.state;
}

// Outside connecting the service's phase is reported as none, so a phase left over on an error or
// connected state never reaches the console.
Phase ConnectionNarration::effectivePhase(const ConnectionSnapshot& s) {
  if (s.flowBusy) return Phase::key;
  return s.state == ConnState::connecting ? s.phase : Phase::none;
}

ConnectionNarration::ConnectionNarration(ConsoleLog* console, QObject* parent)
    : QObject(parent), _console(console) {
  // Only the interval is set here; the timer runs after a transition into connected.
  _keepaliveTimer.setInterval(keepaliveMs);
  connect(&_keepaliveTimer, &QTimer::timeout, this, &ConnectionNarration::_keepalive);
}

ConnectionNarration::~ConnectionNarration() = default;

// Example: 1048576 bytes passes the threshold and gives "1.0M"; 1048575 bytes is 1023.999 KiB,
// rounded to "1024K".
QString ConnectionNarration::kb(qint64 bytes) {
  if (bytes > 1048575) return QString::number(bytes / 1024.0 / 1024.0, 'f', 1) + QLatin1Char('M');
  return QString::number(qRound64(bytes / 1024.0)) + QLatin1Char('K');
}

std::optional<ConnectionNarration::Cue> ConnectionNarration::update(const ConnectionSnapshot& snapshot) {
  // The snapshot is kept so the keepalive tick, which takes no argument, can read the latest byte
  // counts.
  _snapshot = snapshot;
  const ConnectionSnapshot& s = _snapshot;
  // Lines name the service's current server first, then the catalogue's selection, then a dash.
  const QString node = s.current ? s.current->id : (s.selected ? s.selected->id : QStringLiteral("—"));
  const ConnState state = effectiveState(s);
  std::optional<Cue> cue;

  // Only a change of the effective state writes a state line; the same state repeated across
  // snapshots writes nothing and returns no cue.
  if (state != _lastState) {
    switch (state) {
      case ConnState::blocked:
        _keepaliveTimer.stop();
        cue = Cue::blocked;
        _console->err(L::t("обрыв · трафик заблокирован · переподключение",
                           "dropped · traffic blocked · reconnecting"));
        // Clearing the remembered attempt makes the hold's first attempt log again, even if its
        // number equals one seen during an earlier hold.
        _lastAttempt = 0;
        break;
      case ConnState::error: {
        _keepaliveTimer.stop();
        cue = Cue::error;
        // The service's message wins over the flow's; with both empty a generic text is logged.
        QString text = !s.serviceError.isEmpty() ? s.serviceError : s.flowError;
        if (text.isEmpty()) text = L::t("ошибка подключения", "connection error");
        _console->err(text);
        break;
      }
      case ConnState::connected: {
        cue = Cue::connected;
        // Only a current server flagged not real is tagged demo; with no current server the line
        // says vless.
        const bool demo = s.current && !s.current->real;
        _console->ok(L::t("защита включена · %1 · %2", "protection on · %1 · %2")
                         .arg(node, demo ? L::t("демо", "demo") : QStringLiteral("vless")));
        _keepaliveTimer.start();
        break;
      }
      case ConnState::connecting:
        cue = Cue::connecting;
        _console->add(L::t("подключение к %1", "connecting to %1").arg(node));
        break;
      case ConnState::disconnected:
        _keepaliveTimer.stop();
        // The line depends on the state being left: connected, connecting or blocked. Going from
        // error to disconnected logs nothing and returns no cue.
        if (_lastState == ConnState::connected) {
          cue = Cue::disconnected;
          _console->warn(L::t("защита выключена", "protection off"));
        } else if (_lastState == ConnState::connecting) {
          cue = Cue::cancelled;
          _console->warn(L::t("подключение отменено", "connection cancelled"));
        } else if (_lastState == ConnState::blocked) {
          cue = Cue::released;
          _console->warn(L::t("удержание снято · интернет вернулся без защиты",
                              "hold released · internet is back without protection"));
        }
        break;
    }
    _lastState = state;
  }

  // An attempt is logged when the counter differs from the remembered one and is positive, so
  // attempt 0 only resets the memory. Exhaustion is announced once per hold: the flag clears only
  // when a snapshot arrives with no kill-switch view.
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
  // A phase line is written on each change into a non-none phase. A return to none is still
  // remembered, so entering key again later logs again.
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
  return cue;
}

// Counts are those of the last update call, not of the moment the timer fires.
void ConnectionNarration::_keepalive() {
  _console->add(QStringLiteral("keepalive · ↑%1 ↓%2").arg(kb(_snapshot.bytesUp), kb(_snapshot.bytesDown)));
}
