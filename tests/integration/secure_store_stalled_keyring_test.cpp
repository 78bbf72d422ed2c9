// SecureStore on a session bus whose only credential store is listed for activation but never
// takes its name (a broken keyring install): QtKeychain would wait for the D-Bus time-out of about
// 25 s before failing, at every start. The store must turn to the encrypted file at once.
#include "core/async/wait_task.h"
#include "core/storage/secure_store.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {
class StalledKeyringBus : public ::testing::Environment {
 public:
  void SetUp() override {
    const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(dbus.isEmpty() || sleep.isEmpty()) << "dbus-daemon is needed (tools/deps.sh)";
    ASSERT_TRUE(_dir.isValid());
    const QDir dir(_dir.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("services")));
    // Only this folder's services: none of the machine's keyrings can be started.
    writeFile(dir.filePath(QStringLiteral("services/org.freedesktop.secrets.service")),
              QStringLiteral("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=%1 30\n").arg(sleep));
    const QString config = dir.filePath(QStringLiteral("session.conf"));
    writeFile(config,
              QStringLiteral("<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
                             "<servicedir>%2</servicedir><policy context=\"default\">"
                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                             "</policy></busconfig>")
                  .arg(_dir.path(), dir.filePath(QStringLiteral("services"))));
    _bus.start(dbus, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                      QStringLiteral("--nosyslog"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(_bus.waitForStarted(5000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return _bus.canReadLine(); }, 5000) ||
                _bus.waitForReadyRead(5000));
    const QByteArray address = _bus.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    // Before anything in this process talks to a session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  }

  void TearDown() override {
    if (_bus.state() == QProcess::NotRunning) return;
    _bus.terminate();
    if (!_bus.waitForFinished(3000)) _bus.kill();
    _bus.waitForFinished(1000);
  }

 private:
  static void writeFile(const QString& path, const QString& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }

  QTemporaryDir _dir;
  QProcess _bus;
};

const auto* const kBus = ::testing::AddGlobalTestEnvironment(new StalledKeyringBus());
}  // namespace

TEST(StalledKeyring, StoreAnswersFromTheFileWithoutWaitingForTheBus) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  QTemporaryDir dir;
  SecureStore::Options options;
  options.filePath = dir.filePath(QStringLiteral("store.bin"));
  options.keyPath = dir.filePath(QStringLiteral("store.key"));
  options.legacyPath = dir.filePath(QStringLiteral("legacy.json"));

  QElapsedTimer clock;
  clock.start();
  {
    SecureStore store(options);
    kelvra::waitTask(store.write(QStringLiteral("vpnkelvra_access_token"), QStringLiteral("at_1")));
    EXPECT_EQ(store.backendName(), "file");
  }
  SecureStore again(options);
  EXPECT_EQ(kelvra::waitTask(again.read(QStringLiteral("vpnkelvra_access_token"))).value_or(QString()),
            "at_1");
  EXPECT_TRUE(QFileInfo::exists(options.filePath));
  // Two starts of the store; asking QtKeychain would have taken a D-Bus time-out (25 s) for each.
  EXPECT_LT(clock.elapsed(), 15000);
}
