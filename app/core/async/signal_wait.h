#pragma once

// co_await kelvra::nextSignal(object, &Type::signal, timeoutMs): resumes once the signal is
// emitted (true) or the time is up (false; timeoutMs < 0 waits without limit).
//
// QCoro 0.8's signal awaiter resumes through a queued call that holds a pointer into the
// waiting coroutine's frame; when its time-out wins while such a call is already queued, the
// call later runs on a frame that is gone. This one shares its state with the connection and
// the timer, and always resumes from the event loop, never inside the emitter's own signal.

#include <QObject>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace kelvra {
namespace detail {
struct SignalWaitState {
  std::coroutine_handle<> waiting;
  QMetaObject::Connection connection;
  QTimer timer;
  bool done = false;
  bool fired = false;
};

inline void finishWait(const std::weak_ptr<SignalWaitState>& weak, bool fired) {
  const auto state = weak.lock();
  if (!state || state->done) return;
  state->done = true;
  state->fired = fired;
  QObject::disconnect(state->connection);
  state->timer.stop();
  QTimer::singleShot(0, &state->timer, [weak] {
    const auto s = weak.lock();
    if (s && s->waiting) std::exchange(s->waiting, {}).resume();
  });
}
}  // namespace detail

template <class T, class Signal>
class SignalWait {
 public:
  SignalWait(T* object, Signal signal, int timeoutMs)
      : _object(object),
        _signal(signal),
        _timeoutMs(timeoutMs),
        _state(std::make_shared<detail::SignalWaitState>()) {}

  bool await_ready() const noexcept { return _object == nullptr; }

  void await_suspend(std::coroutine_handle<> waiting) {
    _state->waiting = waiting;
    const std::weak_ptr<detail::SignalWaitState> weak = _state;
    _state->connection = QObject::connect(_object, _signal, &_state->timer,
                                          [weak](auto&&...) { detail::finishWait(weak, true); });
    if (_timeoutMs >= 0) {
      _state->timer.setSingleShot(true);
      QObject::connect(&_state->timer, &QTimer::timeout, &_state->timer,
                       [weak] { detail::finishWait(weak, false); });
      _state->timer.start(_timeoutMs);
    }
  }

  bool await_resume() const noexcept { return _state->fired; }

 private:
  T* _object;
  Signal _signal;
  int _timeoutMs;
  std::shared_ptr<detail::SignalWaitState> _state;
};

template <class T, class Signal>
SignalWait<T, Signal> nextSignal(T* object, Signal signal, int timeoutMs = -1) {
  return SignalWait<T, Signal>(object, signal, timeoutMs);
}
}  // namespace kelvra
