// The Linux reminder backend against stand-ins for systemd (recording scripts) and a private
// session bus with a scripted notification server, with the real kelvractl as the notifier.
#include "core/l10n/l.h"
#include "core/notifications/linux_notifications_backend.h"
#include "core/notifications/reminder_notifier.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

using testsupport::builtProgram;
using testsupport::waitUntil;

namespace {
// Writes a shell script with a shebang line put in front of the body and owner-only read, write
// and execute rights, and returns its path so it can stand in for a program that is given by path.
QString writeScript(const QTemporaryDir& dir, const QString& name, const QString& body) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

// Returns the file's non-empty lines, or an empty list when the file cannot be opened; the split
// drops the empty piece after the final newline.
QStringList readLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// QCoro::waitFor does not come back from a task that throws; this wrapper does.
template <class T>
std::optional<std::string> failureOf(QCoro::Task<T> task) {
  // The inner coroutine catches anything derived from std::exception and turns it into its what()
  // text, so success gives nullopt and a failure gives the message; callers compare through
  // value_or("none").
  auto wrapper = [](QCoro::Task<T> t) -> QCoro::Task<std::optional<std::string>> {
    try {
      co_await std::move(t);
    } catch (const std::exception& e) {
      co_return std::string(e.what());
    }
    co_return std::nullopt;
  };
  return QCoro::waitFor(wrapper(std::move(task)));
}

struct SystemdFixture : ::testing::Test {
  QTemporaryDir dir;
  QString log() const { return dir.filePath(QStringLiteral("calls.log")); }
  LinuxNotificationsBackend::Config config(int exitCode = 0) {
    // Each fake tool appends its own name and then each argument on its own line to the shared
    // calls.log, prints a fixed bus error on stderr and exits with exitCode, so a non-zero code
    // makes every call fail with that text.
    const QString record = QStringLiteral(
                               "printf '%s\\n' \"$(basename \"$0\")\" \"$@\" >> '%1'\n"
                               "echo 'Failed to connect to bus: No medium found' >&2\nexit %2")
                               .arg(log())
                               .arg(exitCode);
    LinuxNotificationsBackend::Config c;
    c.systemdRun = writeScript(dir, QStringLiteral("systemd-run"), record);
    c.systemctl = writeScript(dir, QStringLiteral("systemctl"), record);
    c.notifier = QStringLiteral("/opt/kelvra/bin/kelvractl");
    // The dollar sign in this path shows how the backend escapes it in the timer's command line;
    // see the expectation in the first test.
    c.openProgram = QStringLiteral("/opt/kel$vra/bin/kelvra-vpn");
    // registerOnBus is turned off here, while the bus test further down leaves it unset.
    c.registerOnBus = false;
    return c;
  }
};
}  // namespace

TEST_F(SystemdFixture, SchedulesATransientUserTimerPerSlotAndCancelsBoth) {
  L::lang = AppLang::en;
  LinuxNotificationsBackend backend(config());
  // Slot id 7073, at 15:00 in Berlin on 3 May 2025, when summer time puts Berlin at UTC+2.
  const ReminderSlot slot{7073, 3, QDateTime(QDate(2025, 5, 3), QTime(15, 0), QTimeZone("Europe/Berlin"))};
  QCoro::waitFor(backend.schedule(slot, QStringLiteral("You can renew on the Plans tab."),
                                  QStringLiteral("Your plan ends in 3 days")));
  QCoro::waitFor(backend.cancelOurs());
  const QStringList lines = readLines(log());
  // The systemd-run call logs 19 lines, its name and 18 arguments, and the systemctl call's lines
  // follow in the same log.
  ASSERT_GE(lines.size(), 19);
  const QStringList run = lines.mid(0, 19);
  EXPECT_EQ(run[0], "systemd-run");
  EXPECT_EQ(run.mid(1, 3), QStringList({"--user", "--collect", "--quiet"}));
  // Only the unit name's prefix is checked, and arguments 5 and 7 are not checked at all.
  EXPECT_TRUE(run[4].startsWith("--unit=kelvra-plan-reminder-7073-")) << run[4].toStdString();
  // 15:00 at UTC+2 is 13:00 UTC, so the calendar time is written in UTC rather than in the slot's
  // zone.
  EXPECT_EQ(run[6], "--on-calendar=2025-05-03 13:00:00 UTC");  // the same instant in UTC
  // Title and body go through ReminderNotifier::encode, and the dollar in the program path comes
  // out doubled, since systemd expands $ in a unit's command line.
  EXPECT_EQ(run.mid(8), QStringList({"--", "/opt/kelvra/bin/kelvractl", "notify-reminder", "--lang", "en",
                                     "--title", ReminderNotifier::encode("Your plan ends in 3 days"),
                                     "--body", ReminderNotifier::encode("You can renew on the Plans tab."),
                                     "--open", "/opt/kel$$vra/bin/kelvra-vpn"}));
  // There is one stop pattern for each reminder id, 7073 and 7071, and each matches every timer
  // whose name starts with that id.
  EXPECT_EQ(lines.mid(19), QStringList({"systemctl", "--user", "stop", "kelvra-plan-reminder-7073-*.timer",
                                        "kelvra-plan-reminder-7071-*.timer"}));
  // The config sets no launchPayload, so this backend does not report a start by a tap.
  EXPECT_TRUE(QCoro::waitFor(backend.launchedByTap()) == false);
}

TEST_F(SystemdFixture, AFailingSystemdRunIsAFailureWithItsMessage) {
  LinuxNotificationsBackend backend(config(1));
  const ReminderSlot slot{7071, 1, QDateTime::currentDateTime().addDays(1)};
  // The failure message is the tool's name followed by its stderr text; for cancelOurs the name
  // also carries the stop verb.
  EXPECT_EQ(failureOf(backend.schedule(slot, QStringLiteral("b"), QStringLiteral("t"))).value_or("none"),
            "systemd-run: Failed to connect to bus: No medium found");
  EXPECT_EQ(failureOf(backend.cancelOurs()).value_or("none"),
            "systemctl stop: Failed to connect to bus: No medium found");
}

TEST_F(SystemdFixture, WithoutAUserServiceManagerTheToolsAreNotStarted) {
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  QTemporaryDir emptyRuntime;
  auto config = this->config(1);
  // needsUserManager makes the backend look for a user service manager before it runs either tool.
  config.needsUserManager = true;
  LinuxNotificationsBackend backend(config);
  const ReminderSlot slot{7071, 1, QDateTime::currentDateTime().addDays(1)};
  // With no session bus address and an empty runtime folder, the backend finds no manager and
  // fails without starting either script.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("XDG_RUNTIME_DIR", emptyRuntime.path().toUtf8());
  const auto failed = failureOf(backend.cancelOurs());
  const auto notScheduled = failureOf(backend.schedule(slot, QStringLiteral("b"), QStringLiteral("t")));
  // A manager's socket in the runtime folder is worth a try.
  QDir(emptyRuntime.path()).mkpath(QStringLiteral("systemd"));
  // An empty file at systemd/private inside the runtime folder is enough for the backend to run
  // systemctl, which then fails with the script's own message.
  QFile(emptyRuntime.filePath(QStringLiteral("systemd/private"))).open(QIODevice::WriteOnly);
  const auto tried = failureOf(backend.cancelOurs());
  // The environment is put back before the checks; a variable that was unset before stays unset.
  qputenv("XDG_RUNTIME_DIR", runtime);
  if (!bus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
  EXPECT_TRUE(failed.value_or("none").starts_with("systemctl stop: no user service manager"));
  EXPECT_TRUE(notScheduled.value_or("none").starts_with("systemd-run: no user service manager"));
  EXPECT_EQ(tried.value_or("none"), "systemctl stop: Failed to connect to bus: No medium found");
  // The log holds only the third call's lines, which shows that the first two calls started no
  // tool.
  EXPECT_EQ(readLines(log()).value(0), "systemctl");  // only the last call ran
  EXPECT_EQ(readLines(log()).count("systemd-run"), 0);
}

TEST(ReminderNotifierCodec, TextsSurviveTheCommandLine) {
  for (const QString& text :
       {QStringLiteral("Продлить можно во вкладке «Тарифы»."), QStringLiteral("$HOME %h \"'`")}) {
    // The encoded form must hold no '$' or '%', which a timer's command line would expand, and
    // must decode back to the same text, Cyrillic and quotes included.
    const QString encoded = ReminderNotifier::encode(text);
    EXPECT_FALSE(encoded.contains(QLatin1Char('$')) || encoded.contains(QLatin1Char('%')));
    EXPECT_EQ(ReminderNotifier::decode(encoded).value_or(QString()), text);
  }
  // Input that is not a valid encoding gives nullopt rather than some text.
  EXPECT_FALSE(ReminderNotifier::decode(QStringLiteral("not base64!")).has_value());
}

namespace {
// A notification server on the private bus: records each Notify and then clicks it.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // Keeps the bus on which it later sends its signals.
  explicit FakeNotificationServer(QDBusConnection bus) : _bus(std::move(bus)) {}
  // Records each Notify: all titles and bodies in order, but only the last call's actions and
  // hints.
  QStringList titles, bodies, actions;
  QVariantMap hints;
  // Chooses whether each notification is answered by a click on its default action or by a close.
  bool click = true;

 public Q_SLOTS:
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
  // Implements Notify of the interface named in Q_CLASSINFO; ExportAllSlots makes this public slot
  // callable over the bus.
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actionList, const QVariantMap& hintMap, int) {
    titles << summary;
    bodies << body;
    actions = actionList;
    hints = hintMap;
    // Ids start at 41 for the first notification and grow by one with each Notify.
    const uint id = 40 + titles.size();
    // The signal is sent 20 ms later from the event loop, so the caller gets its reply with the id
    // before the signal that names that id.
    QTimer::singleShot(20, this, [this, id] {
      const QString name = click ? QStringLiteral("ActionInvoked") : QStringLiteral("NotificationClosed");
      QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"), name);
      signal << id;
      if (click)
        signal << QStringLiteral("default");
      else
        signal << uint(2);
      _bus.send(signal);
    });
    return id;
  }

 private:
  QDBusConnection _bus;
};

struct BusFixture : ::testing::Test {
  // The daemon and its address are shared by every test of the suite, started once and killed
  // once.
  static inline QProcess* daemon = nullptr;
  static inline QString address;
  QTemporaryDir dir;

  static void SetUpTestSuite() {
    daemon = new QProcess();
    // --print-address=1 makes the daemon write its address to standard output, which is read as
    // the first line below.
    daemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
    // If the daemon cannot start or print within 5 s, address stays empty and SetUp skips every
    // test.
    if (daemon->waitForStarted(5000) && daemon->waitForReadyRead(5000)) {
      address = QString::fromUtf8(daemon->readLine()).trimmed();
      // Every session-bus user of this process (the backend included) and every child sees it.
      qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
  }
  static void TearDownTestSuite() {
    daemon->kill();
    daemon->waitForFinished(2000);
    delete daemon;
  }
  void SetUp() override {
    if (address.isEmpty()) GTEST_SKIP() << "dbus-daemon not available";
  }

  // Runs `kelvractl notify-reminder` the way a fired timer does and waits for it to end.
  int runNotifier(const QString& open) {
    QProcess notifier;
    notifier.start(
        builtProgram(QStringLiteral("cli/kelvractl")),
        {QStringLiteral("notify-reminder"), QStringLiteral("--lang"), QStringLiteral("ru"),
         QStringLiteral("--title"), ReminderNotifier::encode(QStringLiteral("Тариф заканчивается завтра")),
         QStringLiteral("--body"),
         ReminderNotifier::encode(QStringLiteral("Продлить можно во вкладке «Тарифы».")),
         QStringLiteral("--open"), open});
    // waitUntil is used instead of a blocking wait because the fake server that answers the
    // notifier lives in this process; the exit code is read once the notifier has ended or after
    // 10 s.
    EXPECT_TRUE(waitUntil([&] { return notifier.state() == QProcess::NotRunning; }, 10000));
    return notifier.exitCode();
  }
};
}  // namespace

TEST_F(BusFixture, AClickStartsTheApplicationOnThePlansTab) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  FakeNotificationServer server(bus);
  // The fake takes the notification service's well-known path and name, where the notifier looks
  // for a server.
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                 QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
  const QString opened = dir.filePath(QStringLiteral("opened"));
  const QString app =
      writeScript(dir, QStringLiteral("kelvra-vpn"), QStringLiteral("echo \"$@\" > '%1'").arg(opened));

  EXPECT_EQ(runNotifier(app), 0);
  ASSERT_EQ(server.titles, QStringList({"Тариф заканчивается завтра"}));
  EXPECT_EQ(server.bodies, QStringList({"Продлить можно во вкладке «Тарифы»."}));
  // The action list pairs the "default" key with its shown label, which is in Russian because the
  // notifier ran with --lang ru.
  EXPECT_EQ(server.actions, QStringList({"default", "Открыть тарифы"}));
  // Urgency 0 is the low level of the notification spec.
  EXPECT_EQ(server.hints.value("urgency").toInt(), 0);
  EXPECT_TRUE(server.hints.value("suppress-sound").toBool());
  EXPECT_TRUE(waitUntil([&] { return !readLines(opened).isEmpty(); }));
  // After the click, the notifier starts the given program with --open plans.
  EXPECT_EQ(readLines(opened), QStringList({"--open plans"}));

  // Closed without a click: nothing is opened.
  QFile::remove(opened);
  server.click = false;
  EXPECT_EQ(runNotifier(app), 0);
  EXPECT_FALSE(QFile::exists(opened));

  // Service and object are released so that the next test can register its own fake under the same
  // name.
  bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

TEST_F(BusFixture, AClickGoesToTheRunningApplication) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  FakeNotificationServer server(bus);
  bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                     QDBusConnection::ExportAllSlots);
  bus.registerService(QStringLiteral("org.freedesktop.Notifications"));

  LinuxNotificationsBackend::Config config;
  config.launchPayload = QStringLiteral("plans");
  // This backend plays the running application, and init hands it the callback that each tap's
  // payload reaches.
  LinuxNotificationsBackend backend(config);
  QStringList taps;
  QCoro::waitFor(backend.init([&](const QString& payload) { taps << payload; }));
  // A launch payload set in the config is reported as a start by a tap.
  EXPECT_TRUE(QCoro::waitFor(backend.launchedByTap()));

  const QString opened = dir.filePath(QStringLiteral("opened"));
  const QString app =
      writeScript(dir, QStringLiteral("kelvra-vpn"), QStringLiteral("echo \"$@\" > '%1'").arg(opened));
  EXPECT_EQ(runNotifier(app), 0);
  EXPECT_EQ(taps, QStringList({"plans"}));
  EXPECT_FALSE(QFile::exists(opened));

  bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

#include "linux_reminders_test.moc"
