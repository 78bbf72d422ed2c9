#pragma once

// A ServiceClock whose time only moves when the test says so. Timers fire in due order inside
// advance(); between them the event loop runs so that the coroutines they wake can go on.

#include "core/vpn/service_clock.h"

#include <QCoreApplication>

#include <map>
#include <utility>

namespace testsupport {

class ManualClock final : public ServiceClock {
 public:
  explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0)))
      : _now(std::move(start)) {}

  QDateTime now() const override { return _now; }

  TimerId after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    const TimerId id = _next++;
    _timers.emplace(id, Timer{_now.addMSecs(delay.count()), id, std::move(fn)});
    return id;
  }
  void cancel(TimerId id) override { _timers.erase(id); }

  // Moves time forward by `d`, firing every timer that falls due on the way.
  void advance(std::chrono::milliseconds d) {
    const QDateTime target = _now.addMSecs(d.count());
    settle();
    for (;;) {
      auto due = _timers.end();
      for (auto it = _timers.begin(); it != _timers.end(); ++it)
        if (it->second.due <= target && (due == _timers.end() || it->second.due < due->second.due)) due = it;
      if (due == _timers.end()) break;
      Timer timer = std::move(due->second);
      _timers.erase(due);
      _now = timer.due;
      timer.fn();
      settle();
    }
    _now = target;
    settle();
  }

  // The wall clock is set (a time sync, the user): now() jumps to `t`, while pending timers
  // still fire after the delay they were armed with, as monotonic timers do.
  void setWallClock(const QDateTime& t) {
    const qint64 shift = _now.msecsTo(t);
    for (auto& [id, timer] : _timers) timer.due = timer.due.addMSecs(shift);
    _now = t;
  }

  // Lets queued events (signals, finished host calls) run without moving time.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  std::size_t pendingTimers() const { return _timers.size(); }

 private:
  struct Timer {
    QDateTime due;
    TimerId id;
    std::function<void()> fn;
  };
  QDateTime _now;
  TimerId _next = 1;
  std::map<TimerId, Timer> _timers;
};

}  // namespace testsupport
