/*
 * Holds the latest connection snapshot and derives the side navigation's status and account texts
 * from it. setSnapshot is the entry point for changes: it runs the narration, the latency probe on
 * sign-in, and then the changed signal. The narration's cues become effects and the protectionOn
 * signal. User actions go through the optional Actions callbacks, and each one is checked for
 * emptiness before it is called. The wiring drives catalogue reports, auto-connect and foreground
 * refreshes from outside.
 */
#include "shell_model.h"

#include "core/fx/app_fx.h"
#include "core/l10n/l.h"
#include "core/net/console_log.h"
#include "core/storage/app_prefs.h"

#include <QCoreApplication>

using ShellLogic::ConnState;
using ShellLogic::Phase;

ShellModel::ShellModel(ConsoleLog* console, AppFx* fx, AppPrefs* prefs, QObject* parent)
    : QObject(parent), _console(console), _fx(fx), _prefs(prefs), _narration(console) {}

ShellModel::~ShellModel() = default;

ConnState ShellModel::effectiveState(const ConnectionSnapshot& s) {
  return ConnectionNarration::effectiveState(s);
}

Phase ShellModel::effectivePhase(const ConnectionSnapshot& s) {
  return ConnectionNarration::effectivePhase(s);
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

const ServerView* ShellModel::shownServer() const {
  if (_snapshot.current) return &*_snapshot.current;
  if (_snapshot.selected) return &*_snapshot.selected;
  return nullptr;
}

// The snapshot is stored first because the narration and the probe check both read _snapshot. The
// probe fires on each change from guest to signed-in. This includes a first snapshot that is
// already signed in, because _wasSignedIn starts false.
void ShellModel::setSnapshot(const ConnectionSnapshot& snapshot) {
  _snapshot = snapshot;
  _onVpnChanged();
  // _onAuthChanged: a signed-in account gets the catalogue's latency probe.
  if (_snapshot.signedIn && !_wasSignedIn && _actions.probeLatency) _actions.probeLatency();
  _wasSignedIn = _snapshot.signedIn;
  emit changed();
}

// Effects follow only a cue, that is a change of effective state. With a null _fx only the console
// lines and protectionOn remain.
void ShellModel::_onVpnChanged() {
  const std::optional<ConnectionNarration::Cue> cue = _narration.update(_snapshot);
  if (!cue) return;
  switch (*cue) {
    case ConnectionNarration::Cue::blocked:
    case ConnectionNarration::Cue::error:
      if (_fx) _fx->error();
      break;
    case ConnectionNarration::Cue::connected:
      if (_fx) _fx->connected();
      emit protectionOn();
      break;
    case ConnectionNarration::Cue::connecting:
      if (_fx) _fx->connecting();
      break;
    case ConnectionNarration::Cue::disconnected:
    case ConnectionNarration::Cue::released:
      if (_fx) _fx->disconnected();
      break;
    case ConnectionNarration::Cue::cancelled:
      if (_fx) _fx->cancelHaptics();
      break;
  }
}

// The error is cleared even when there is no selection or no connect action.
void ShellModel::connectSelected() {
  if (_actions.clearError) _actions.clearError();
  if (_snapshot.selected && _actions.connect) _actions.connect(*_snapshot.selected);
}

void ShellModel::stop() {
  if (_actions.stop) _actions.stop();
}

// Without a quit action the application ends at once, with no disconnect step.
void ShellModel::quit() {
  if (_actions.quit)
    _actions.quit();
  else
    QCoreApplication::quit();
}

void ShellModel::_onServersChanged(const std::optional<QDateTime>& lastRefresh, int nodes, int demos) {
  // A missing refresh time, or one equal to the last reported one, is skipped, so repeated
  // catalogue notifications log the servers line once per new refresh.
  if (!lastRefresh || (_reportedRefresh && *_reportedRefresh == *lastRefresh)) return;
  _reportedRefresh = lastRefresh;
  _console->add(
      L::t("серверы: %1 в сети Kelvra, %2 скоро", "servers: %1 on the Kelvra network, %2 coming soon")
          .arg(nodes)
          .arg(demos));
}

// The first call uses up the single try even when the conditions fail, so a later sign-in does not
// auto-connect. It needs the preference on, a signed-in account and a real selected server; a null
// _prefs counts as off. The result tells whether the conditions held, even when no connect action
// is wired.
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
  // Stale means never loaded, no refresh time, or more than 600 seconds since the refresh.
  // Example: a refresh at 12:00:00 checked at 12:10:00 gives 600, still fresh; at 12:10:01 it
  // gives 601 and triggers a refresh.
  if (!everLoaded || !lastRefresh) return true;
  return lastRefresh->secsTo(now) > 600;
}

void ShellModel::onResumed(bool catalogueEverLoaded, const std::optional<QDateTime>& lastRefresh,
                           const QDateTime& now) {
  // The account refresh runs only for a signed-in snapshot; the update check runs on every resume.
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
    // A custom key shows its city and the first part of its protocol label: "VLESS · Reality"
    // becomes "VLESS".
    const QString first = server->protocolLabel.section(QStringLiteral(" · "), 0, 0).trimmed();
    return server->cityName + QStringLiteral(" · ") + first;
  }
  // A real tunnel always shows vless. Otherwise a real server shows vless except while connected,
  // so a connected session without a real tunnel reads demo even on a real server.
  const bool vless = _snapshot.realTunnel || (effectiveState() != ConnState::connected && server->real);
  return server->id + QStringLiteral(" · ") + (vless ? QStringLiteral("vless") : L::t("демо", "demo"));
}

QString ShellModel::accountTitle() const {
  return _snapshot.signedIn ? _snapshot.email : L::t("Войти", "Sign in");
}

QString ShellModel::accountSubtitle() const {
  if (!_snapshot.signedIn) return L::t("демо без аккаунта", "demo, no account");
  // An empty plan reads as free.
  const QString plan = _snapshot.plan.isEmpty() ? QStringLiteral("free") : _snapshot.plan;
  return L::t("тариф %1", "plan %1").arg(plan);
}
