#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <deque>

// A first-in first-out lock for coroutines on one event loop. `co_await lock.acquire()` waits
// until every earlier caller has released; the lock passes straight to the next waiter, which
// resumes from the event loop (never inside the releaser's stack), so callers run strictly one
// at a time and in the order in which they asked.
class AsyncQueueLock {
 public:
  class Guard {
   public:
    explicit Guard(AsyncQueueLock* lock) : _lock(lock) {}
    Guard(Guard&& o) noexcept : _lock(o._lock) { o._lock = nullptr; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (_lock) _lock->_release();
    }

   private:
    AsyncQueueLock* _lock;
  };

  struct Awaiter {
    AsyncQueueLock* lock;
    bool await_ready() const noexcept {
      if (lock->_held) return false;
      lock->_held = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> h) { lock->_waiters.push_back(h); }
    Guard await_resume() const noexcept { return Guard(lock); }
  };

  explicit AsyncQueueLock(QObject* context) : _context(context) {}
  Awaiter acquire() { return Awaiter{this}; }
  bool held() const { return _held; }
  std::size_t waiting() const { return _waiters.size(); }

 private:
  void _release() {
    if (_waiters.empty()) {
      _held = false;
      return;
    }
    const std::coroutine_handle<> next = _waiters.front();
    _waiters.pop_front();
    // Still held: ownership moves to `next`.
    QMetaObject::invokeMethod(
        _context, [next] { next.resume(); }, Qt::QueuedConnection);
  }

  QObject* _context;
  bool _held = false;
  std::deque<std::coroutine_handle<>> _waiters;
};
