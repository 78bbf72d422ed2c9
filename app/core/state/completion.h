#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

// A one-shot completion that any number of coroutines can wait for, before or after it
// completes. QCoro tasks can be awaited only once; this is how a run started once (an
// initialisation) or the tail of a queue of runs is shared between several awaiting callers.
// Hold it by shared_ptr so that it outlives every waiter.
class Completion : public QObject {
  Q_OBJECT
 public:
  static std::shared_ptr<Completion> make(bool done = false) {
    auto c = std::make_shared<Completion>();
    c->_done = done;
    return c;
  }

  bool isDone() const { return _done; }

  // Marks it complete and wakes every waiter; later calls do nothing.
  void complete() {
    if (_done) return;
    _done = true;
    emit completed();
  }

  // Resumes once complete (at once when it already is).
  QCoro::Task<void> wait() {
    if (_done) co_return;
    co_await qCoro(this, &Completion::completed);
  }

 signals:
  void completed();

 private:
  bool _done = false;
};
