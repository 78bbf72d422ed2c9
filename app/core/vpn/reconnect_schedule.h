#pragma once

#include "core/vpn/kill_switch_status.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

// The bounds of a reconnect series while the kill switch holds traffic after the core died.
// One constant instance (kReconnectPolicy) is shared by the service and its schedule.
struct ReconnectPolicy {
  int maxAttempts = 6;                         // attempts per series
  std::chrono::milliseconds baseDelay{2'000};  // delay before the first attempt
  std::chrono::milliseconds maxDelay{60'000};  // upper bound of one delay
  std::chrono::milliseconds window{180'000};   // no attempt is planned later than this after the series began
  std::chrono::milliseconds attemptTimeout{20'000};  // time-out of one retry's "connect"
  std::chrono::milliseconds stableAfter{30'000};     // a shorter recovery does not start a new series

  // Delay before attempt n (n ≥ 1): baseDelay doubled n − 1 times, capped at maxDelay.
  std::chrono::milliseconds delay(int n) const;
};

inline constexpr ReconnectPolicy kReconnectPolicy{};

// The current reconnect series: how many attempts were planned, when it began, whether it gave
// up. A recovery that does not last `stableAfter` is part of the same series, so a flapping
// core cannot reset the attempt count.
class ReconnectSchedule {
 public:
  using Clock = std::function<QDateTime()>;

  explicit ReconnectSchedule(ReconnectPolicy policy = kReconnectPolicy, Clock clock = nullptr);

  // Begins a fresh series now.
  void start();
  // Forgets any series (new connect, disconnect, failed check).
  void stop();
  // The connection was lost: continues the running series when its last recovery is younger
  // than stableAfter, otherwise starts a new one.
  void dropped();
  // The core came back; remembered so that a quick new drop keeps counting.
  void recovered();
  // The delay before the next attempt, counting it as planned; absent once the series is
  // exhausted (too many attempts, or the attempt would land outside the window). Starts a
  // series when none is running.
  std::optional<std::chrono::milliseconds> next();

  // What the kill-switch hold reports: attempts made, the maximum, whether it gave up.
  KillSwitchStatus status() const { return {_attempts, KillSwitchStatus::kMaxAttempts, _exhausted}; }

  int attempts() const { return _attempts; }
  bool exhausted() const { return _exhausted; }
  const std::optional<QDateTime>& startedAt() const { return _startedAt; }
  const std::optional<QDateTime>& recoveredAt() const { return _recoveredAt; }
  const ReconnectPolicy& policy() const { return _policy; }

 private:
  QDateTime _now() const { return _clock ? _clock() : QDateTime::currentDateTime(); }

  ReconnectPolicy _policy;
  Clock _clock;
  int _attempts = 0;
  std::optional<QDateTime> _startedAt;
  std::optional<QDateTime> _recoveredAt;
  bool _exhausted = false;
};
