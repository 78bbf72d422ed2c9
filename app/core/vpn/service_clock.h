#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// Wakes a coroutine that waits for a clock timer; one per wait.
class ClockWaker : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void fired();
};

// The time source and one-shot timers of the connection logic. The service and the connect
// flow wait a lot (demo phases, checks, retries, time-outs); going through this seam lets the
// tests move time forward by hand instead of sleeping.
class ServiceClock {
 public:
  using TimerId = std::uint64_t;

  virtual ~ServiceClock() = default;

  // The current local time.
  virtual QDateTime now() const = 0;
  // Runs fn once, on the event loop, after `delay`. The id stays valid for cancel() until fn
  // has run.
  virtual TimerId after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Forgets a timer; an unknown or already fired id is ignored.
  virtual void cancel(TimerId id) = 0;

  // Completes after `delay`.
  QCoro::Task<void> sleep(std::chrono::milliseconds delay);

  // The wall clock with Qt timers; lives for the whole process.
  static ServiceClock* system();
};
