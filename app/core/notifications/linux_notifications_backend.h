#pragma once

#include "core/notifications/local_notifications_backend.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Plan reminders on a Linux desktop. Each reminder is a transient systemd user timer (one per
// slot), so it fires even when the application is not running; when it fires it runs
// `kelvractl notify-reminder`, which shows a freedesktop notification (low urgency, no sound)
// and, when the notification is clicked, hands the tap to the running application over the
// session bus or starts `kelvra-vpn --open plans`.
//
// Only argument vectors are run (never a shell); the texts travel base64-encoded so that
// neither systemd's own expansion nor anything else can change what they say.
class LinuxNotificationsBackend : public LocalNotificationsBackend {
 public:
  // Where a running application listens for taps (session bus).
  static constexpr const char* kBusService = "app.kelvra.Vpn";
  static constexpr const char* kBusPath = "/Reminders";
  static constexpr const char* kBusInterface = "app.kelvra.Vpn.Reminders";
  // Unit names are "{prefix}{id}-{msecs}.timer/.service": a reminder that is still on screen
  // keeps its service running, so a new timer for the same slot needs a name of its own.
  static constexpr const char* kUnitPrefix = "kelvra-plan-reminder-";

  struct Config {
    QString systemdRun = QStringLiteral("systemd-run");
    QString systemctl = QStringLiteral("systemctl");
    QString notifier;     // kelvractl, run by the timer
    QString openProgram;  // kelvra-vpn, started by a click when the application is not running
    std::optional<QString> launchPayload;  // "--open WORD" of this process
    int processTimeoutMs = 15000;
    bool registerOnBus = true;
    // Fail at once, without starting the tools, where no user service manager can answer
    // (detect() sets it; tests that stand in for the tools leave it off).
    bool needsUserManager = false;

    // The installed layout: kelvractl beside this program (or in the build tree's cli/, or on
    // PATH; KELVRA_KELVRACTL overrides), this program as the one to open, and the payload
    // given to setLaunchPayload().
    static Config detect();
  };

  // main() records "--open WORD" here before the reminders are first used.
  static void setLaunchPayload(const QString& payload);

  explicit LinuxNotificationsBackend(Config config);
  ~LinuxNotificationsBackend() override;

  QCoro::Task<void> init(TapHandler onTap) override;
  QCoro::Task<bool> launchedByTap() override;
  QCoro::Task<void> schedule(ReminderSlot slot, QString body, QString title) override;
  QCoro::Task<void> cancelOurs() override;
  // Granted when the session has a notification service and a systemd user manager: without
  // either a reminder could never be shown, which the settings screen reports as notifications
  // being off.
  QCoro::Task<bool> requestPermission() override;

  const Config& config() const { return _config; }
  // The argument vector schedule() hands to systemd-run (without the unit's time stamp
  // varying: `stamp` is part of the unit name).
  QStringList scheduleArguments(const ReminderSlot& slot, const QString& body, const QString& title,
                                qint64 stamp) const;

 private:
  static QStringList _stopArguments();
  QCoro::Task<int> _run(QString program, QStringList arguments, QString* errorText);

  Config _config;
  std::unique_ptr<QObject> _tapReceiver;
};
