/*
 * Computes reconnect delays and tracks one reconnect series. delay() doubles baseDelay up to
 * maxDelay. next() spends one attempt per call against maxAttempts and the window, which is
 * measured from the series' start. dropped() and recovered() decide whether a new drop continues
 * the series or restarts it.
 */
#include "reconnect_schedule.h"

using std::chrono::milliseconds;

milliseconds ReconnectPolicy::delay(int n) const {
  milliseconds d = baseDelay;
  for (int i = 1; i < n; ++i) {
    // Doubling stops at the cap, so a large n cannot overflow; with the defaults, attempts 1 to 6
    // wait 2, 4, 8, 16, 32 and then 60 s.
    if (d >= maxDelay) break;
    d *= 2;
  }
  return d >= maxDelay ? maxDelay : d;
}

ReconnectSchedule::ReconnectSchedule(ReconnectPolicy policy, Clock clock)
    : _policy(policy), _clock(std::move(clock)) {}

void ReconnectSchedule::start() {
  _attempts = 0;
  _startedAt = _now();
  _recoveredAt.reset();
  _exhausted = false;
}

void ReconnectSchedule::stop() {
  _attempts = 0;
  _startedAt.reset();
  _recoveredAt.reset();
  _exhausted = false;
}

void ReconnectSchedule::dropped() {
  const auto recoveredAt = _recoveredAt;
  _recoveredAt.reset();
  // Only a recovery younger than stableAfter counts as short; the stamp is cleared in both cases,
  // so each recovery is judged once.
  const bool shortRecovery = recoveredAt && recoveredAt->msecsTo(_now()) < _policy.stableAfter.count();
  if (_startedAt && shortRecovery) return;
  start();
}

void ReconnectSchedule::recovered() {
  _recoveredAt = _now();
}

std::optional<milliseconds> ReconnectSchedule::next() {
  if (!_startedAt) start();
  if (_exhausted) return std::nullopt;
  const milliseconds elapsed{_startedAt->msecsTo(_now())};
  if (_attempts < _policy.maxAttempts && elapsed < _policy.window) {
    const milliseconds d = _policy.delay(_attempts + 1);
    // The attempt must also fit inside the window: with the defaults, at 150 s elapsed a 60 s
    // delay would end at 210 s, so the series is exhausted instead.
    if (elapsed + d <= _policy.window) {
      ++_attempts;
      return d;
    }
  }
  _exhausted = true;
  return std::nullopt;
}
