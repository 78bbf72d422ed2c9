#pragma once

// Runs a pure computation on a thread of its own and resumes the awaiting coroutine on its
// event loop with the result. For bulk work that would otherwise hold the user-interface loop
// for longer than a frame (parsing thousands of share links, encoding large stored lists).
// The function must not touch QObjects or anything the event loop thread changes meanwhile:
// hand it copies (Qt's implicitly shared containers make that cheap).

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

namespace kelvra {
namespace detail {
template <class R>
struct OffThreadOutcome {
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
  std::exception_ptr error;
};

// The end of the work is awaited through a future rather than the thread's finished signal: a
// future that finished before it is awaited still reports it, while the signal is emitted
// before isFinished() turns true, so a waiter that looked in between would wait forever.
template <class R>
QCoro::Task<R> awaitOffThread(std::shared_ptr<QThread> thread, QFuture<void> done,
                              std::shared_ptr<OffThreadOutcome<R>> outcome) {
  co_await qCoro(done).waitForFinished();
  thread->wait();
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

// The work as it runs on the other thread: the function's result or exception goes into the
// outcome, and the promise finishes either way.
template <class R, class F>
auto recording(F fn, std::shared_ptr<OffThreadOutcome<R>> outcome, std::shared_ptr<QPromise<void>> promise) {
  return [fn = std::move(fn), outcome = std::move(outcome), promise = std::move(promise)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
      } else {
        outcome->value.emplace(fn());
      }
    } catch (...) {
      outcome->error = std::current_exception();
    }
    promise->finish();
  };
}

template <class R>
QCoro::Task<R> awaitOutcome(QFuture<void> done, std::shared_ptr<OffThreadOutcome<R>> outcome) {
  co_await qCoro(done).waitForFinished();
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}
}  // namespace detail

// Not itself a coroutine: the function object is taken here and handed on as named values
// only. GCC 12 destroys a closure that is passed to a coroutine as a temporary twice (once in
// the caller's expression, once in the coroutine frame).
template <class F>
QCoro::Task<std::invoke_result_t<F>> runOffThread(F fn) {
  using R = std::invoke_result_t<F>;
  auto outcome = std::make_shared<detail::OffThreadOutcome<R>>();
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> done = promise->future();
  promise->start();
  std::shared_ptr<QThread> thread(QThread::create(detail::recording<R>(std::move(fn), outcome, promise)));
  thread->start();
  return detail::awaitOffThread<R>(std::move(thread), std::move(done), std::move(outcome));
}

// Lets go of the values on a pool thread: freeing the lists and texts of a large import
// (thousands of strings) is work in proportion to their size, which the event loop need not do.
// Implicitly shared values may still be shared: their counts are atomic, and whichever thread
// lets go last frees the data.
template <class... T>
void releaseOffThread(T&&... values) {
  QThreadPool::globalInstance()->start([held = std::make_tuple(std::forward<T>(values)...)]() mutable {
    [[maybe_unused]] auto gone = std::move(held);
  });
}

// Hands the function to `post`, which runs it once on a thread of the caller's choosing (a
// worker that keeps state of its own between calls, say), and resumes the awaiting coroutine on
// its event loop with the result or the exception.
template <class Post, class F>
QCoro::Task<std::invoke_result_t<F>> runPosted(Post post, F fn) {
  using R = std::invoke_result_t<F>;
  auto outcome = std::make_shared<detail::OffThreadOutcome<R>>();
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> done = promise->future();
  promise->start();
  post(detail::recording<R>(std::move(fn), outcome, promise));
  return detail::awaitOutcome<R>(std::move(done), std::move(outcome));
}
}  // namespace kelvra
