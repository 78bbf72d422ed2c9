#pragma once

#include "core/fx/haptics.h"
#include "core/fx/sound_backend.h"
#include "core/state/observable.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVector>

#include <chrono>
#include <map>
#include <memory>

class AppPrefs;

// The application's feedback: five short sounds and vibration patterns for presses,
// selections and the connection's state changes, gated by the preferences "fx_sounds" and
// "fx_haptics" (both off by default). Fire and forget: no operation waits for a sound or a
// vibration, and none reports a failure to its caller.
class AppFx : public Observable {
  Q_OBJECT
  Q_PROPERTY(bool sounds READ sounds WRITE setSounds NOTIFY changed)
  Q_PROPERTY(bool haptics READ haptics NOTIFY changed)
  Q_PROPERTY(bool audioReady READ audioReady NOTIFY changed)
 public:
  // The names in the order init() loads them.
  static const QVector<QString>& soundNames();

  struct Pattern {
    QVector<int> durations;
    QVector<int> amplitudes;
    HapticFallback fallback;
  };
  static const Pattern tapPattern, selectPattern, connectingPattern, connectedPattern, disconnectedPattern,
      errorPattern;

  // Without a backend no sound ever plays; without haptics the desktop's (silent) ones serve.
  // The audio system is set up audioDelay after init() starts, so that the first frame of the
  // window never waits for it.
  explicit AppFx(AppPrefs* prefs, std::unique_ptr<SoundBackend> backend = nullptr,
                 std::unique_ptr<Haptics> haptics = nullptr,
                 std::chrono::milliseconds audioDelay = std::chrono::milliseconds(300),
                 QObject* parent = nullptr);
  ~AppFx() override;

  // Asks the hardware what it can do, then prepares one player per sound. Never fails outward:
  // "[KelvraVPN] vibration unavailable: …" / "[KelvraVPN] audio unavailable: …" instead.
  QCoro::Task<void> init();

  Q_INVOKABLE void tap();
  Q_INVOKABLE void select();
  Q_INVOKABLE void connecting();
  Q_INVOKABLE void connected();
  Q_INVOKABLE void disconnected();
  Q_INVOKABLE void error();
  Q_INVOKABLE void cancelHaptics();

  bool sounds() const;
  // Stores "fx_sounds", notifies, and when switched on plays "tick" at full volume.
  Q_INVOKABLE void setSounds(bool on);
  bool haptics() const;
  bool audioReady() const { return _audioReady; }
  bool hasVibrator() const { return _hasVibrator; }
  bool hasAmplitudeControl() const { return _hasAmplitude; }
  bool hasCustomVibrations() const { return _hasCustom; }

  // Releases every player.
  void dispose() override;

 private:
  void _play(const QString& name, double volume = 1.0);
  void _vibe(const Pattern& pattern);

  AppPrefs* _prefs;
  std::unique_ptr<SoundBackend> _backend;
  std::unique_ptr<Haptics> _haptics;
  std::chrono::milliseconds _audioDelay;
  bool _hasVibrator = false;
  bool _hasAmplitude = false;
  bool _hasCustom = false;
  bool _audioReady = false;
  std::map<QString, std::unique_ptr<SoundPlayer>> _players;
};
