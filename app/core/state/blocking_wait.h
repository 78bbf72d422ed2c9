#pragma once

#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to its end on a nested event loop and returns its result or rethrows its
// failure. For the few places outside coroutines that must wait (start-up, kelvractl, tests).
// QCoro::waitFor of this QCoro version never returns when the task throws, so every blocking
// wait on a task that may fail goes through here.
namespace Blocking {

namespace detail {
template <class T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>& result,
                        std::exception_ptr& failure, bool& done, QEventLoop& loop) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      result = true;
    } else {
      result = co_await std::move(task);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  done = true;
  loop.quit();
}
}  // namespace detail

template <class T>
T wait(QCoro::Task<T>&& task) {
  QEventLoop loop;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  std::exception_ptr failure;
  bool done = false;
  auto driver = detail::drive<T>(std::move(task), result, failure, done, loop);
  if (!done) loop.exec();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace Blocking
