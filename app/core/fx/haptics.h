#pragma once

#include <QString>
#include <QVector>

#include <stdexcept>

// The platform's standard haptic feedbacks, used when custom vibration patterns are not
// available.
enum class HapticFallback { lightImpact, mediumImpact, heavyImpact, selectionClick, vibrate };

// Vibration hardware behind AppFx. Failures throw std::runtime_error.
class Haptics {
 public:
  virtual ~Haptics() = default;
  virtual bool hasVibrator() = 0;
  virtual bool hasAmplitudeControl() = 0;
  virtual bool hasCustomVibrations() = 0;
  // Durations alternate wait and vibrate, starting with a wait; amplitudes (0–255) run in
  // parallel, or are empty when amplitude control is not supported. Returns at once.
  virtual void vibrate(const QVector<int>& durations, const QVector<int>& amplitudes) = 0;
  virtual void feedback(HapticFallback kind) = 0;
  // Stops a running vibration.
  virtual void cancel() = 0;
};

// The desktop has no vibrator and no haptic feedback that an application can drive: every
// operation does nothing, and the first request says so once in the debug output.
class DesktopHaptics : public Haptics {
 public:
  bool hasVibrator() override { return false; }
  bool hasAmplitudeControl() override { return false; }
  bool hasCustomVibrations() override { return false; }
  void vibrate(const QVector<int>&, const QVector<int>&) override { _noteOnce(); }
  void feedback(HapticFallback) override { _noteOnce(); }
  void cancel() override {}

 private:
  void _noteOnce();
  bool _noted = false;
};
