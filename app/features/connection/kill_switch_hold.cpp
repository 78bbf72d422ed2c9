/*
 * Runs the retry series of a held kill switch. begin() restarts the reconnect schedule.
 * retryLater() takes the next delay from it and arms a clock timer that calls _retryNow().
 * _retryNow() starts the remembered configuration again through the host, bounded by the policy's
 * attempt time-out. A success with no coreFailed() during the attempt reports recovered; any other
 * result arms the next delay. end() and stop() cancel the timer and close the schedule.
 */
#include "kill_switch_hold.h"

#include "platform/host.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QPointer>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

KillSwitchHold::KillSwitchHold(Host* host, ServiceClock* clock, Hooks hooks)
    : _host(host),
      _clock(clock),
      _hooks(std::move(hooks)),
      _schedule(kReconnectPolicy, [this] { return _clock->now(); }) {}

KillSwitchHold::~KillSwitchHold() {
  _cancelTimer();
}

void KillSwitchHold::remember(QString config, bool tunnel) {
  _config = std::move(config);
  _tunnel = tunnel;
}

void KillSwitchHold::begin() {
  _cancelTimer();
  _schedule.dropped();
}

void KillSwitchHold::retryLater() {
  _cancelTimer();
  const auto delay = _schedule.next();
  _hooks.changed();    // the attempt number may have changed
  if (!delay) return;  // exhausted: traffic stays held until the user disconnects
  _timer = _clock->after(*delay, [this] {
    _timer.reset();
    _retryNow();
  });
}

void KillSwitchHold::coreFailed() {
  // Only a failure reported while an attempt is in flight marks it; the next attempt clears the
  // flag again.
  if (_retrying) _retryFailed = true;
}

void KillSwitchHold::end() {
  _cancelTimer();
  _schedule.recovered();
}

void KillSwitchHold::stop() {
  _cancelTimer();
  _schedule.stop();
}

void KillSwitchHold::_cancelTimer() {
  if (_timer) _clock->cancel(*_timer);
  _timer.reset();
}

QCoro::Task<bool> KillSwitchHold::_connectWithin(QString config, bool tunnel,
                                                 std::chrono::milliseconds timeout) {
  // The host call cannot be cancelled, so it races a timer; whichever ends first wakes this
  // coroutine, and a late answer of the other is dropped.
  struct Race {
    // settled makes settle() wake the coroutine once; whichever of host answer and timer comes
    // second neither stores nor wakes anything.
    std::optional<bool> answer;
    std::exception_ptr failure;
    bool settled = false;
    ClockWaker waker;
    void settle() {
      if (settled) return;
      settled = true;
      emit waker.fired();
    }
  };
  auto race = std::make_shared<Race>();
  auto call = [](std::shared_ptr<Race> race, Host* host, QString config, bool t) -> QCoro::Task<void> {
    try {
      const bool ok = co_await host->connect(config, t, true);
      if (!race->settled) race->answer = ok;
    } catch (...) {
      if (!race->settled) race->failure = std::current_exception();
    }
    race->settle();
  };
  const auto timer = _clock->after(timeout, [race] { race->settle(); });
  // The task starts at once and is not awaited; it holds its own share of the Race, so it may
  // finish after this coroutine returned.
  call(race, _host, config, tunnel);
  // A signal emitted before the wait begins would never wake it, so an answer that already came
  // skips the wait.
  if (!race->settled) co_await qCoro(&race->waker, &ClockWaker::fired);
  _clock->cancel(timer);
  if (race->answer) co_return *race->answer;
  if (race->failure) std::rethrow_exception(race->failure);
  // No answer and no failure means the timer won; the seconds round down, e.g. 15000 ms gives "no
  // answer within 15 s".
  throw std::runtime_error("no answer within " + std::to_string(timeout.count() / 1000) + " s");
}

QCoro::Task<void> KillSwitchHold::_retryNow() {
  _timer.reset();
  if (!_hooks.held() || _config.isEmpty()) co_return;
  QPointer<KillSwitchHold> self(this);
  _retrying = true;
  _retryFailed = false;
  try {
    if (!_host) throw HostMissing();
    const bool ok = co_await _connectWithin(_config, _tunnel, _schedule.policy().attemptTimeout);
    // The hold may be destroyed during the host call; nothing of it is touched before this check.
    if (!self) co_return;
    if (!_hooks.held()) {
      // The user disconnected meanwhile; a core that came up after all must not stay.
      if (ok)
        [](Host* host) -> QCoro::Task<void> {
          try {
            co_await host->disconnect();
          } catch (...) {
          }
        }(_host);
    } else if (ok && !_retryFailed) {
      _hooks.recovered();
    } else {
      retryLater();
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    qDebug().noquote()
        << QStringLiteral("[KelvraVPN] kill switch retry failed: %1").arg(QString::fromUtf8(e.what()));
    if (_hooks.held()) retryLater();
  }
  _retrying = false;
}
