/*
 * Turns changes of the shell model, the preferences and a one-second timer into fresh
 * HomeViewModel::derive calls, cached in _view before changed() fires. A snapshot change also
 * restarts the elapsed counter and starts or stops the timer, so a tick between snapshots only
 * adds the time passed since the last one.
 */
#include "home_model.h"

#include "core/storage/app_prefs.h"
#include "features/shell/shell_model.h"

HomeModel::HomeModel(ShellModel* shell, AppPrefs* prefs, QObject* parent)
    : QObject(parent), _shell(shell), _prefs(prefs) {
  _ticker.setInterval(1000);
  // Ticks call refresh, not _onSnapshot, so the counter keeps running from the last snapshot.
  connect(&_ticker, &QTimer::timeout, this, &HomeModel::refresh);
  connect(_shell, &ShellModel::changed, this, &HomeModel::_onSnapshot);
  // Preferences may be null; refresh then takes desktopTunnel as true.
  if (_prefs) connect(_prefs, &Observable::changed, this, &HomeModel::refresh);
  // Derives once here so every property has a value before the first signal.
  _onSnapshot();
}

QString HomeModel::button() const {
  switch (_view.button) {
    case HomeViewModel::ButtonKind::retry:
      return QStringLiteral("retry");
    case HomeViewModel::ButtonKind::cancel:
      return QStringLiteral("cancel");
    case HomeViewModel::ButtonKind::disconnect:
      return QStringLiteral("disconnect");
    case HomeViewModel::ButtonKind::connect:
      break;
  }
  return QStringLiteral("connect");
}

void HomeModel::_onSnapshot() {
  // Restarted before refresh, so msSinceSnapshot counts from this snapshot and derive adds it to
  // the snapshot's elapsedMs.
  _sinceSnapshot.start();
  _syncTicker();
  refresh();
}

void HomeModel::_syncTicker() {
  // The clock ticks only while protected; any other state cancels it.
  const bool connected = ShellModel::effectiveState(_shell->snapshot()) == ShellLogic::ConnState::connected;
  // Starting only an idle timer keeps a running one from being restarted.
  if (connected && !_ticker.isActive()) _ticker.start();
  if (!connected) _ticker.stop();
}

void HomeModel::refresh() {
  HomeViewModel::Inputs in;
  in.snapshot = _shell->snapshot();
  in.desktopTunnel = _prefs ? _prefs->desktopTunnel() : true;
  // Zero until the first snapshot has started the counter.
  in.msSinceSnapshot = _sinceSnapshot.isValid() ? _sinceSnapshot.elapsed() : 0;
  _view = HomeViewModel::derive(in);
  emit changed();
}
