#pragma once

// Lets asynchronous operations of one object run one at a time on the event loop, in the
// order they asked:
//
//   const auto turn = co_await _turns.take();
//
// take() completes once every operation that asked before has given its turn back; the turn is
// given back when the operation ends, by return or by exception.

#include "core/async/signal_wait.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <utility>

class AsyncTurns : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Held for as long as the operation runs.
  class Turn {
   public:
    explicit Turn(AsyncTurns* owner) : _owner(owner) {}
    Turn(Turn&& other) noexcept : _owner(std::exchange(other._owner, nullptr)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (_owner) _owner->_give();
    }

   private:
    QPointer<AsyncTurns> _owner;
  };

  QCoro::Task<Turn> take() {
    const quint64 ticket = _issued++;
    while (ticket != _serving) co_await kelvra::nextSignal(this, &AsyncTurns::given);
    co_return Turn(this);
  }

 Q_SIGNALS:
  void given();

 private:
  void _give() {
    ++_serving;
    Q_EMIT given();
  }

  quint64 _issued = 0;
  quint64 _serving = 0;
};
