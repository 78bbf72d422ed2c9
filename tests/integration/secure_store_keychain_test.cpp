// SecureStore against a real Secret Service: a private D-Bus session bus with an unlocked
// gnome-keyring, started for this program only, so the test runs the same on a developer's
// desktop and as root in CI without a desktop session.
#include "core/async/wait_task.h"
#include "core/storage/encrypted_file_backend.h"
#include "core/storage/keychain_backend.h"
#include "core/storage/secure_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {
// Runs once before all tests, as a registered global environment: starts a dbus-daemon and a
// gnome-keyring-daemon that serves secrets on it, both confined to a temporary home.
class PrivateKeyring : public ::testing::Environment {
 public:
  void SetUp() override {
    const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    ASSERT_FALSE(dbus.isEmpty() || keyring.isEmpty())
        << "dbus-daemon and gnome-keyring-daemon are needed (tools/deps.sh)";
    ASSERT_TRUE(_home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME, the XDG data and config folders and the runtime folder all point into the temporary
    // directory, so the keyring's files and sockets stay out of the real user's.
    env.insert(QStringLiteral("HOME"), _home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), _home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _home.path());

    _bus.setProcessEnvironment(env);
    // --print-address=1 makes the bus write its address to stdout, which is read as the first line
    // below.
    _bus.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nosyslog"),
                      QStringLiteral("--print-address=1")});
    ASSERT_TRUE(_bus.waitForStarted(5000));
    // The address line may already be buffered or may still be on its way, so either check passes.
    ASSERT_TRUE(testsupport::waitUntil([&] { return _bus.canReadLine(); }, 5000) ||
                _bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(_bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    // Before anything in this process talks to a session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    // The keyring process needs the same address in its own environment to join this bus rather
    // than another.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

    _keyring.setProcessEnvironment(env);
    // --unlock makes gnome-keyring-daemon read the login password from stdin, hence the write and
    // the closed channel right after it.
    _keyring.start(keyring, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                             QStringLiteral("--components=secrets")});
    ASSERT_TRUE(_keyring.waitForStarted(5000));
    _keyring.write("test-keyring-password");
    _keyring.closeWriteChannel();

    // A named connection to the printed address, used only to poll; TearDown disconnects it by the
    // same name.
    QDBusConnection probe = QDBusConnection::connectToBus(address, QStringLiteral("keyring-probe"));
    ASSERT_TRUE(probe.isConnected());
    // Tests must not start until the keyring owns the Secret Service name; it gets up to 10
    // seconds.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
          return probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        },
        10000))
        << "gnome-keyring did not take org.freedesktop.secrets";
  }

  void TearDown() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("keyring-probe"));
    // The keyring is stopped before the bus it sits on. Each gets 3 seconds to exit after
    // terminate before kill, then a last short wait.
    for (QProcess* p : {&_keyring, &_bus}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(1000);
    }
  }

 private:
  QTemporaryDir _home;
  QProcess _bus;
  QProcess _keyring;
};

// Registering through a static initialiser hands the environment to Google Test before main runs
// the tests.
const auto* const kKeyring = ::testing::AddGlobalTestEnvironment(new PrivateKeyring());

// A fresh item name per test so runs never see each other's maps.
QString uniqueService() {
  // Id128 gives the UUID as bare hex, with no braces or dashes.
  return QStringLiteral("KelvraVPNTest-") + QUuid::createUuid().toString(QUuid::Id128);
}

// All three file paths sit in the test's own temporary directory, so any file the store writes or
// migrates can be checked and is removed with it.
SecureStore::Options keychainOptions(const QTemporaryDir& dir, SecureStore::Mode mode) {
  SecureStore::Options o;
  o.mode = mode;
  o.keychainService = uniqueService();
  o.filePath = dir.filePath(QStringLiteral("store.bin"));
  o.keyPath = dir.filePath(QStringLiteral("store.key"));
  o.legacyPath = dir.filePath(QStringLiteral("legacy.json"));
  return o;
}
}  // namespace

TEST(Keychain, MapLivesInTheSecretService) {
  QTemporaryDir dir;
  // Automatic mode picks the keychain when the Secret Service answers, so no encrypted file is
  // created.
  const auto options = keychainOptions(dir, SecureStore::Mode::automatic);
  SecureStore store(options);
  kelvra::waitTask(store.write(QStringLiteral("vpnkelvra_access_token"), QStringLiteral("at_1")));
  EXPECT_EQ(store.backendName(), "keychain");
  EXPECT_FALSE(QFileInfo::exists(options.filePath));

  // Seen through the Secret Service itself, not through this store.
  KeychainBackend direct(options.keychainService, options.keychainKey);
  const auto raw = kelvra::waitTask(direct.load());
  ASSERT_TRUE(raw.has_value());
  EXPECT_TRUE(raw->contains("at_1"));

  // Removing the only key leaves it unreadable through the store; erase() then deletes the whole
  // item, so load() finds nothing.
  kelvra::waitTask(store.remove(QStringLiteral("vpnkelvra_access_token")));
  EXPECT_FALSE(kelvra::waitTask(store.read(QStringLiteral("vpnkelvra_access_token"))).has_value());
  kelvra::waitTask(direct.erase());
  EXPECT_FALSE(kelvra::waitTask(direct.load()).has_value());
}

TEST(Keychain, InterleavedWritersLoseNothing) {
  QTemporaryDir dir;
  SecureStore store(keychainOptions(dir, SecureStore::Mode::keychain));
  // All 12 writes are started before any is awaited, so each must survive whatever order the
  // keychain finishes them in.
  std::vector<QCoro::Task<void>> writes;
  for (int i = 0; i < 12; ++i)
    writes.push_back(store.write(QStringLiteral("k%1").arg(i), QString::number(i)));
  for (auto& w : writes) kelvra::waitTask(std::move(w));
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(kelvra::waitTask(store.read(QStringLiteral("k%1").arg(i))).value_or(QString()),
              QString::number(i));
}

TEST(Keychain, FileMapAndLegacyFileMoveIntoTheStore) {
  QTemporaryDir dir;
  const auto options = keychainOptions(dir, SecureStore::Mode::automatic);
  {
    // Seeds an encrypted file map, closed before the store opens, as left by an earlier run that
    // had no keychain.
    EncryptedFileBackend file(options.filePath, options.keyPath);
    kelvra::waitTask(file.save(R"({"vpnkelvra_custom_keys":"[1]"})"));
  }
  QFile legacy(options.legacyPath);
  ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
  legacy.write(R"({"vpnkelvra_user_email":"old@kelvra.test"})");
  legacy.close();

  // Opening the store in automatic mode must carry both the file map and the legacy JSON into the
  // keychain and delete both files.
  SecureStore store(options);
  EXPECT_EQ(kelvra::waitTask(store.read(QStringLiteral("vpnkelvra_custom_keys"))).value_or(QString()), "[1]");
  EXPECT_EQ(kelvra::waitTask(store.read(QStringLiteral("vpnkelvra_user_email"))).value_or(QString()),
            "old@kelvra.test");
  EXPECT_EQ(store.backendName(), "keychain");
  EXPECT_FALSE(QFileInfo::exists(options.filePath));
  EXPECT_FALSE(QFileInfo::exists(options.legacyPath));
}
