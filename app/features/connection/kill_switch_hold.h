#pragma once

#include "core/vpn/kill_switch_status.h"
#include "core/vpn/reconnect_schedule.h"
#include "core/vpn/service_clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class Host;

// The connection service's retries while the kill switch holds traffic after the core died:
// the last configuration is started again on the reconnect schedule, each attempt bounded by
// the policy's time-out, until one comes up with nothing failing meanwhile or the series is
// exhausted (traffic then stays held until the user disconnects).
//
// The service owns one and tells it what happens to the connection; the hold asks the service
// whether traffic is still held after every wait, so a disconnect always wins over a retry.
class KillSwitchHold : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<bool()> held;       // the service is still in state blocked
    std::function<void()> recovered;  // a retry brought the core back
    std::function<void()> changed;    // the attempt count may have changed
  };

  // `host` and `clock` are not owned and outlive the hold; a null host fails every retry.
  KillSwitchHold(Host* host, ServiceClock* clock, Hooks hooks);
  ~KillSwitchHold() override;

  // What a retry starts again: the configuration last sent and its mode.
  void remember(QString config, bool tunnel);
  // Traffic is held from now on: a new series begins (no attempt made yet).
  void begin();
  // Arms the next attempt of the series, if any is left.
  void retryLater();
  // The core failed again while held; during an attempt, that attempt counts as failed.
  void coreFailed();
  // The core is back: the series ends.
  void end();
  // Nothing more is tried: the pending attempt and the series stop.
  void stop();

  KillSwitchStatus status() const { return _schedule.status(); }

 private:
  QCoro::Task<void> _retryNow();
  // The host's "connect" that gives up after `timeout` (throws then).
  QCoro::Task<bool> _connectWithin(QString config, bool tunnel, std::chrono::milliseconds timeout);
  void _cancelTimer();

  Host* _host;
  ServiceClock* _clock;
  Hooks _hooks;
  ReconnectSchedule _schedule;
  QString _config;
  bool _tunnel = false;
  bool _retrying = false;
  bool _retryFailed = false;
  std::optional<ServiceClock::TimerId> _timer;
};
