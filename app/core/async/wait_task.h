#pragma once

// Blocking wait for a task from code that is not itself a coroutine (kelvractl's commands,
// tests). Unlike QCoro::waitFor of QCoro 0.8, a task that fails hands its exception to the
// caller instead of leaving the nested event loop running for ever.

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace kelvra {
namespace detail {
template <class T>
struct WaitState {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

template <class T>
QCoro::Task<> waitRunner(QCoro::Task<T> task, WaitState<T>* state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
    } else {
      state->value.emplace(co_await task);
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->done = true;
  state->loop.quit();
}
}  // namespace detail

template <class T>
T waitTask(QCoro::Task<T>&& task) {
  detail::WaitState<T> state;
  auto runner = detail::waitRunner<T>(std::move(task), &state);
  if (!state.done) state.loop.exec();
  if (state.error) std::rethrow_exception(state.error);
  if constexpr (!std::is_void_v<T>) return std::move(*state.value);
}
}  // namespace kelvra
