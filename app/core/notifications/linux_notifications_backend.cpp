/*
 * Schedules plan reminders on Linux as transient systemd user timers and receives clicks on them
 * over the session bus. schedule() builds a systemd-run command that, at the slot's UTC time, runs
 * kelvractl's notify-reminder with the title, body, language and the program to open. cancelOurs()
 * stops the timers of the two reminder ids. init() exports a D-Bus object so kelvractl can forward
 * taps to the running application. launchedByTap() reads the payload that setLaunchPayload stored
 * before Config::detect() copied it. Every external command goes through _run, which turns start
 * failures and timeouts into -1.
 */
#include "linux_notifications_backend.h"

#include "core/l10n/l.h"
#include "core/notifications/reminder_notifier.h"

#include <QCoreApplication>
#include <QCoro/QCoroDBus>
#include <QCoro/QCoroProcess>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <stdexcept>

namespace {
// Written by setLaunchPayload and read only by Config::detect, so the payload must be set before
// detect() runs for launchedByTap() to see it.
std::optional<QString>& launchPayloadSlot() {
  static std::optional<QString> payload;
  return payload;
}

// systemctl --user and systemd-run --user reach the user's service manager through its private
// socket or the session bus. Where neither exists they can only fail, and a failed sync runs
// again at every change of the preferences: each run would start a process from the window's
// thread for nothing.
bool userManagerReachable() {
  // Any session bus address counts as reachable; whether it actually connects is left to the
  // command.
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return false;
  return QFileInfo::exists(runtime + QStringLiteral("/systemd/private")) ||
         QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// systemd expands "$NAME" in a unit's command line; "$$" stands for a literal "$".
QString unitArgument(QString text) {
  // A notifier path such as "/opt/a$b/kelvractl" becomes "/opt/a$$b/kelvractl", which systemd
  // turns back into the original.
  return text.replace(QLatin1Char('$'), QStringLiteral("$$"));
}

// Receives taps that kelvractl forwards from a clicked reminder while the application runs.
class ReminderTapReceiver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "app.kelvra.Vpn.Reminders")
 public:
  explicit ReminderTapReceiver(LocalNotificationsBackend::TapHandler onTap) : _onTap(std::move(onTap)) {}

 public Q_SLOTS:
  // Exported alone, because init() registers the object with ExportScriptableSlots only.
  Q_SCRIPTABLE void Tap(const QString& payload) {
    if (_onTap) _onTap(payload);
  }

 private:
  LocalNotificationsBackend::TapHandler _onTap;
};
}  // namespace

void LinuxNotificationsBackend::setLaunchPayload(const QString& payload) {
  launchPayloadSlot() = payload;
}

LinuxNotificationsBackend::Config LinuxNotificationsBackend::Config::detect() {
  Config config;
  const QString dir = QCoreApplication::applicationDirPath();
  const QString fromEnv = qEnvironmentVariable("KELVRA_KELVRACTL");
  // Checked in order: the environment variable, the application's own directory, then ../cli; the
  // first executable wins, and an empty variable is skipped.
  const QStringList candidates{fromEnv, dir + QStringLiteral("/kelvractl"),
                               QDir::cleanPath(dir + QStringLiteral("/../cli/kelvractl"))};
  for (const QString& candidate : candidates) {
    if (!candidate.isEmpty() && QFileInfo(candidate).isExecutable()) {
      config.notifier = QFileInfo(candidate).absoluteFilePath();
      break;
    }
  }
  if (config.notifier.isEmpty())
    config.notifier = QStandardPaths::findExecutable(QStringLiteral("kelvractl"));
  config.openProgram = QCoreApplication::applicationFilePath();
  config.launchPayload = launchPayloadSlot();
  config.needsUserManager = true;
  return config;
}

LinuxNotificationsBackend::LinuxNotificationsBackend(Config config) : _config(std::move(config)) {}

LinuxNotificationsBackend::~LinuxNotificationsBackend() {
  if (_tapReceiver) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Reached only when init() registered the object, since _tapReceiver is set only then.
    bus.unregisterObject(QString::fromLatin1(kBusPath));
    bus.unregisterService(QString::fromLatin1(kBusService));
  }
}

QCoro::Task<void> LinuxNotificationsBackend::init(TapHandler onTap) {
  // A successful init() is not repeated; a failed one leaves _tapReceiver null and may be retried.
  if (!_config.registerOnBus || _tapReceiver) co_return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    qDebug().noquote() << "[KelvraVPN] reminder taps: no session bus";
    co_return;
  }
  auto receiver = std::make_unique<ReminderTapReceiver>(std::move(onTap));
  if (!bus.registerObject(QString::fromLatin1(kBusPath), receiver.get(),
                          QDBusConnection::ExportScriptableSlots)) {
    qDebug().noquote() << "[KelvraVPN] reminder taps: object path taken";
    co_return;
  }
  // A second running instance keeps the name with the first one; clicks then go there.
  if (!bus.registerService(QString::fromLatin1(kBusService))) {
    qDebug().noquote() << "[KelvraVPN] reminder taps:" << bus.lastError().message();
  }
  // Kept even if the service name went to another instance, because the object path is still
  // registered under this connection.
  _tapReceiver = std::move(receiver);
}

QCoro::Task<bool> LinuxNotificationsBackend::launchedByTap() {
  // Only the exact payload "plans" counts; an absent payload compares as an empty string and gives
  // false.
  co_return _config.launchPayload.value_or(QString()) == QLatin1String("plans");
}

QStringList LinuxNotificationsBackend::scheduleArguments(const ReminderSlot& slot, const QString& body,
                                                         const QString& title, qint64 stamp) const {
  // Converted to UTC with an explicit " UTC" suffix, so the timer fires at the same instant
  // whatever time zone the user manager uses.
  const QString when =
      slot.time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
  // The unit name is the prefix, the slot id, "-" and the stamp, so rescheduling a slot never
  // collides with a unit still loaded, and cancelOurs' "7073-*" pattern matches every copy;
  // --collect unloads the unit even after a failed run.
  return {QStringLiteral("--user"),
          QStringLiteral("--collect"),
          QStringLiteral("--quiet"),
          QStringLiteral("--unit=%1%2-%3").arg(QString::fromLatin1(kUnitPrefix)).arg(slot.id).arg(stamp),
          QStringLiteral("--description=Kelvra VPN plan reminder (%1 d)").arg(slot.daysBefore),
          QStringLiteral("--on-calendar=") + when,
          QStringLiteral("--timer-property=AccuracySec=1s"),
          QStringLiteral("--"),
          unitArgument(_config.notifier),
          QStringLiteral("notify-reminder"),
          QStringLiteral("--lang"),
          appLangName(L::lang),
          QStringLiteral("--title"),
          ReminderNotifier::encode(title),
          QStringLiteral("--body"),
          ReminderNotifier::encode(body),
          QStringLiteral("--open"),
          unitArgument(_config.openProgram)};
}

QCoro::Task<void> LinuxNotificationsBackend::schedule(ReminderSlot slot, QString body, QString title) {
  if (_config.notifier.isEmpty()) throw std::runtime_error("kelvractl not found");
  // The stamp is the current time in milliseconds since the epoch, making each call's unit name
  // distinct.
  const QStringList arguments = scheduleArguments(slot, body, title, QDateTime::currentMSecsSinceEpoch());
  QString error;
  const int code = co_await _run(_config.systemdRun, arguments, &error);
  // The error text is the first line of systemd-run's standard error.
  if (code != 0) throw std::runtime_error("systemd-run: " + error.toStdString());
}

QStringList LinuxNotificationsBackend::_stopArguments() {
  const QString prefix = QString::fromLatin1(kUnitPrefix);
  return {QStringLiteral("--user"), QStringLiteral("stop"), prefix + QStringLiteral("7073-*.timer"),
          prefix + QStringLiteral("7071-*.timer")};
}

QCoro::Task<void> LinuxNotificationsBackend::cancelOurs() {
  // systemctl matches the patterns against loaded units itself; no match is no error.
  const QStringList arguments = _stopArguments();
  QString error;
  const int code = co_await _run(_config.systemctl, arguments, &error);
  if (code != 0) throw std::runtime_error("systemctl stop: " + error.toStdString());
}

// No dialog is shown. This reports whether a notification server owns or can be activated under
// the standard name, and whether systemctl --user answers.
QCoro::Task<bool> LinuxNotificationsBackend::requestPermission() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) co_return false;
  const QString service = QLatin1String("org.freedesktop.Notifications");
  QDBusPendingReply<bool> owned = bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), service);
  co_await owned;
  // An invalid reply counts as not available and leads to the activatable-names check.
  bool available = owned.isValid() && owned.value();
  if (!available) {
    QDBusPendingReply<QStringList> activatable =
        bus.interface()->asyncCall(QStringLiteral("ListActivatableNames"));
    co_await activatable;
    available = activatable.isValid() && activatable.value().contains(service);
  }
  if (!available) co_return false;
  const QStringList arguments{QLatin1String("--user"), QLatin1String("show-environment")};
  QString error;
  const int code = co_await _run(_config.systemctl, arguments, &error);
  co_return code == 0;
}

QCoro::Task<int> LinuxNotificationsBackend::_run(QString program, QStringList arguments, QString* errorText) {
  // errorText must not be null; every return path writes it.
  if (_config.needsUserManager && !userManagerReachable()) {
    *errorText = QStringLiteral("no user service manager (no session bus, nothing in XDG_RUNTIME_DIR)");
    co_return -1;
  }
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  // Standard output is discarded; standard error is kept for the message.
  process.setStandardOutputFile(QProcess::nullDevice());
  auto coro = qCoro(process);
  if (!co_await coro.start(program, arguments)) {
    *errorText = process.errorString();
    co_return -1;
  }
  if (!co_await coro.waitForFinished(std::chrono::milliseconds(_config.processTimeoutMs))) {
    // This blocks for up to one second while the killed process exits.
    process.kill();
    process.waitForFinished(1000);
    *errorText = QLatin1String("timed out");
    co_return -1;
  }
  *errorText = QString::fromUtf8(process.readAllStandardError()).trimmed().section(QLatin1Char('\n'), 0, 0);
  // A crashed process gives -1 whatever its exit code.
  if (process.exitStatus() != QProcess::NormalExit) co_return -1;
  co_return process.exitCode();
}

#include "linux_notifications_backend.moc"
