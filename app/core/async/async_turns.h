#pragma once

// Lets asynchronous operations of one object run one at a time on the event loop, in the
// order they asked:
//
//   co_await _turns.take();
//   const auto done = qScopeGuard([this] { _turns.give(); });
//
// take() completes once every operation that asked before has given its turn back; the guard
// gives it back when the operation ends, by return or by exception.

#include "core/async/signal_wait.h"

#include <QObject>

#include <QCoro/QCoroTask>

class AsyncTurns : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  QCoro::Task<void> take() {
    const quint64 ticket = _issued++;
    while (ticket != _serving) co_await kelvra::nextSignal(this, &AsyncTurns::given);
  }
  void give() {
    ++_serving;
    Q_EMIT given();
  }
  // Some operation holds the turn or waits for it.
  bool busy() const { return _serving != _issued; }

 Q_SIGNALS:
  void given();

 private:
  quint64 _issued = 0;
  quint64 _serving = 0;
};
