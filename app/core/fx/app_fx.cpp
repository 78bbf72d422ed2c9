/*
 * Turns interface events into sounds and vibrations. init() first asks the haptics object what the
 * hardware supports. After the audio delay it prepares the audio session and loads one player per
 * name in soundNames(); the players are installed and audioReady is set only if every load
 * succeeds. The public event methods then go through _play and _vibe. These re-check the
 * preferences and the probed capabilities on each call and catch every std::exception. dispose()
 * drops the players, so any later play returns early.
 */
#include "app_fx.h"

#include "core/storage/app_prefs.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QPointer>

#include <exception>

const AppFx::Pattern AppFx::tapPattern{{0, 12}, {0, 90}, HapticFallback::lightImpact};
const AppFx::Pattern AppFx::selectPattern{{0, 10}, {0, 120}, HapticFallback::selectionClick};
// A rising ramp: pulses grow from 14 to 28 ms and from amplitude 40 to 190 while the pauses
// shrink from 110 to 70 ms.
const AppFx::Pattern AppFx::connectingPattern{{0, 14, 110, 16, 100, 18, 90, 20, 80, 24, 70, 28},
                                              {0, 40, 0, 60, 0, 85, 0, 115, 0, 150, 0, 190},
                                              HapticFallback::lightImpact};
// Two strong pulses (45 ms at 255, then 90 ms at 230) and a faint 30 ms tail at 90, separated by
// pauses of 70 and 120 ms.
const AppFx::Pattern AppFx::connectedPattern{
    {0, 45, 70, 90, 120, 30}, {0, 255, 0, 230, 0, 90}, HapticFallback::heavyImpact};
const AppFx::Pattern AppFx::disconnectedPattern{
    {0, 30, 60, 18}, {0, 140, 0, 70}, HapticFallback::mediumImpact};
// Two 60 ms pulses at full amplitude with a 60 ms pause between them.
const AppFx::Pattern AppFx::errorPattern{{0, 60, 60, 60}, {0, 255, 0, 255}, HapticFallback::vibrate};

const QVector<QString>& AppFx::soundNames() {
  static const QVector<QString> names{QStringLiteral("connected"), QStringLiteral("handshake"),
                                      QStringLiteral("disconnected"), QStringLiteral("error"),
                                      QStringLiteral("tick")};
  return names;
}

// After construction _haptics is never null, so the methods below call it unchecked; _backend may
// stay null, and init() turns that into "audio unavailable".
AppFx::AppFx(AppPrefs* prefs, std::unique_ptr<SoundBackend> backend, std::unique_ptr<Haptics> haptics,
             std::chrono::milliseconds audioDelay, QObject* parent)
    : Observable(parent),
      _prefs(prefs),
      _backend(std::move(backend)),
      _haptics(haptics ? std::move(haptics) : std::make_unique<DesktopHaptics>()),
      _audioDelay(audioDelay) {}

AppFx::~AppFx() = default;

QCoro::Task<void> AppFx::init() {
  // If any probe throws, all three flags are cleared, so _vibe falls back to feedback() and
  // cancelHaptics() does nothing.
  try {
    _hasVibrator = _haptics->hasVibrator();
    _hasAmplitude = _haptics->hasAmplitudeControl();
    _hasCustom = _haptics->hasCustomVibrations();
  } catch (const std::exception& e) {
    _hasVibrator = _hasAmplitude = _hasCustom = false;
    qDebug().noquote() << "[KelvraVPN] vibration unavailable:" << e.what();
  }

  // The object may be destroyed or disposed while the sleep is pending; the QPointer goes null on
  // destruction, so the check after resuming avoids touching a dead object.
  QPointer<AppFx> self(this);
  if (_audioDelay.count() > 0) co_await QCoro::sleepFor(_audioDelay);
  if (!self || isDisposed()) co_return;
  try {
    if (!_backend) throw std::runtime_error("no audio backend");
    _backend->prepareSession();
    // Players are collected in a local map and moved in only after all five load, so a failure on,
    // say, "error" leaves _players empty rather than half filled.
    std::map<QString, std::unique_ptr<SoundPlayer>> players;
    for (const QString& name : soundNames()) {
      auto player = _backend->load(name);
      if (!player) throw std::runtime_error(("sounds/" + name + ".wav could not be loaded").toStdString());
      players.emplace(name, std::move(player));
    }
    _players = std::move(players);
    _audioReady = true;
    // Listeners of the audioReady property learn that sounds can now play.
    notifyListeners();
  } catch (const std::exception& e) {
    _players.clear();
    _audioReady = false;
    qDebug().noquote() << "[KelvraVPN] audio unavailable:" << e.what();
  }
}

bool AppFx::sounds() const {
  return _prefs && _prefs->sounds();
}
bool AppFx::haptics() const {
  return _prefs && _prefs->haptics();
}

void AppFx::setSounds(bool on) {
  if (_prefs) _prefs->setSounds(on);
  notifyListeners();
  // The tick is heard only once init() has finished loading audio; it is also silent when _prefs
  // is null, because sounds() then reads false.
  if (on) _play(QStringLiteral("tick"), 1.0);
}

void AppFx::tap() {
  _vibe(tapPattern);
}

void AppFx::select() {
  _vibe(selectPattern);
  _play(QStringLiteral("tick"), 0.6);
}

void AppFx::connecting() {
  _play(QStringLiteral("handshake"));
  _vibe(connectingPattern);
}

void AppFx::connected() {
  // Any vibration still running, such as the connecting ramp, is stopped before the new pattern
  // starts.
  cancelHaptics();
  _play(QStringLiteral("connected"));
  _vibe(connectedPattern);
}

void AppFx::disconnected() {
  cancelHaptics();
  _play(QStringLiteral("disconnected"), 0.8);
  _vibe(disconnectedPattern);
}

void AppFx::error() {
  cancelHaptics();
  _play(QStringLiteral("error"));
  _vibe(errorPattern);
}

void AppFx::cancelHaptics() {
  if (!_hasVibrator) return;
  try {
    _haptics->cancel();
  } catch (const std::exception&) {
    // A vibration that cannot be cancelled ends by itself.
  }
}

void AppFx::_play(const QString& name, double volume) {
  // Both the preference and the loaded audio are required: with sounds on but init() still
  // sleeping, every call returns here silently.
  if (!sounds() || !_audioReady) return;
  auto it = _players.find(name);
  if (it == _players.end()) return;
  try {
    // The same player restarts rather than a second copy overlapping the first.
    it->second->stop();
    it->second->setVolume(volume);
    it->second->play();
  } catch (const std::exception& e) {
    qDebug().noquote()
        << QStringLiteral("[KelvraVPN] sound %1 failed: %2").arg(name, QString::fromUtf8(e.what()));
  }
}

void AppFx::_vibe(const Pattern& pattern) {
  if (!haptics()) return;
  try {
    // Custom patterns need both a vibrator and custom-vibration support. Amplitudes are sent only
    // with amplitude control, otherwise as an empty list per the Haptics contract. For example, on
    // a device without amplitude control, connectedPattern plays its durations with no amplitudes.
    if (_hasVibrator && _hasCustom)
      _haptics->vibrate(pattern.durations, _hasAmplitude ? pattern.amplitudes : QVector<int>{});
    else
      _haptics->feedback(pattern.fallback);
  } catch (const std::exception&) {
    // If the custom pattern throws, the platform's standard feedback is tried once instead.
    try {
      _haptics->feedback(pattern.fallback);
    } catch (const std::exception&) {
      // Feedback is a courtesy; a second failure is not worth more than silence.
    }
  }
}

// With _audioReady false, _play returns early, and the base dispose marks the object as disposed,
// which a pending init() checks after its sleep.
void AppFx::dispose() {
  _players.clear();
  _audioReady = false;
  Observable::dispose();
}
