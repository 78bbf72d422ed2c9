#include "service_clock.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

QCoro::Task<void> ServiceClock::sleep(std::chrono::milliseconds delay) {
  // The waker is shared with the timer callback: a wait that is never resumed (its clock went
  // away first) must not leave the callback pointing at freed memory.
  auto waker = std::make_shared<ClockWaker>();
  auto fired = std::make_shared<bool>(false);
  after(delay, [waker, fired] {
    *fired = true;
    emit waker->fired();
  });
  if (!*fired) co_await qCoro(waker.get(), &ClockWaker::fired);
}

namespace {
class SystemClock final : public ServiceClock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }

  TimerId after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    const TimerId id = _next++;
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
      _timers.erase(id);
      timer->deleteLater();
      fn();
    });
    _timers.emplace(id, timer);
    timer->start(delay);
    return id;
  }

  void cancel(TimerId id) override {
    const auto it = _timers.find(id);
    if (it == _timers.end()) return;
    it->second->stop();
    it->second->deleteLater();
    _timers.erase(it);
  }

 private:
  TimerId _next = 1;
  std::map<TimerId, QTimer*> _timers;
};
}  // namespace

ServiceClock* ServiceClock::system() {
  static SystemClock clock;
  return &clock;
}
