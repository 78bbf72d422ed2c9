/*
 * Tests SecureStore with the encrypted file backend on disk or with an in-memory secret backend,
 * together with TokenStorage and AppRoutingStore, which keep their values in it. The Store fixture
 * gives each test a fresh temporary directory holding the store file, its key and a legacy JSON
 * file, plus helpers that wait on reads and writes. The tests cover file permissions and
 * encryption and recovery from a damaged file or lost key. They also cover write ordering,
 * one-time legacy migration, and automatic mode moving a file map into the keychain once it
 * answers and refusing writes when it stops.
 */
#include "core/storage/secure_store.h"
#include "core/async/wait_task.h"
#include "core/storage/app_routing_store.h"
#include "core/storage/encrypted_file_backend.h"
#include "core/storage/keychain_backend.h"
#include "core/storage/token_storage.h"
#include "support/memory_secret_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <memory>

#include <sys/stat.h>

namespace {
// data/, config/ and home/ stand for the separate folders the store's files live in; none exists
// until the store or writeLegacy creates it.
struct Store : ::testing::Test {
  QTemporaryDir dir;
  QString path(const QString& name) const { return dir.filePath(name); }

  SecureStore::Options fileOptions() const {
    SecureStore::Options o;
    o.mode = SecureStore::Mode::file;
    o.filePath = path(QStringLiteral("data/store.bin"));
    o.keyPath = path(QStringLiteral("config/store.key"));
    o.legacyPath = path(QStringLiteral("home/.kelvravpn/secure.json"));
    return o;
  }
  void writeLegacy(const QByteArray& text) {
    QDir().mkpath(path(QStringLiteral("home/.kelvravpn")));
    QFile f(path(QStringLiteral("home/.kelvravpn/secure.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  // A missing or unreadable store file reads as empty bytes, which the first test rejects.
  QByteArray fileBytes() const {
    QFile f(path(QStringLiteral("data/store.bin")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static std::optional<QString> get(SecureStore& s, const QString& key) {
    return kelvra::waitTask(s.read(key));
  }
  // Lets tests pass SecureKeys constants and plain literals as keys without converting them.
  static std::optional<QString> get(SecureStore& s, const char* key) {
    return get(s, QString::fromLatin1(key));
  }
  static void put(SecureStore& s, const QString& key, const QString& value) {
    kelvra::waitTask(s.write(key, value));
  }
};
}  // namespace

TEST_F(Store, EncryptedFileIsOwnerOnlyAndHoldsNoClearText) {
  SecureStore store(fileOptions());
  put(store, QStringLiteral("vpnkelvra_access_token"), QStringLiteral("at_SECRET_VALUE"));
  EXPECT_EQ(store.backendName(), "file");
  EXPECT_EQ(get(store, SecureKeys::accessToken).value_or(QString()), "at_SECRET_VALUE");

  const QByteArray bytes = fileBytes();
  ASSERT_FALSE(bytes.isEmpty());
  // Neither the value nor any key name may appear in the file's bytes.
  EXPECT_FALSE(bytes.contains("at_SECRET_VALUE"));
  EXPECT_FALSE(bytes.contains("vpnkelvra"));
  for (const QString& f :
       {path(QStringLiteral("data/store.bin")), path(QStringLiteral("config/store.key"))}) {
    // Masking with 0777 keeps only the permission bits; both the data file and its key must be
    // read-write for the owner alone.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
  }

  // A second store on the same files (another process: kelvractl) reads the same map.
  SecureStore other(fileOptions());
  EXPECT_EQ(get(other, SecureKeys::accessToken).value_or(QString()), "at_SECRET_VALUE");
}

TEST_F(Store, DamagedFileOrLostKeyReadsAsEmptyAndIsReplacedOnWrite) {
  SecureStore store(fileOptions());
  put(store, QStringLiteral("a"), QStringLiteral("1"));
  QByteArray bytes = fileBytes();
  // Flipping one bit near the end of the file damages the sealed data, so it no longer decrypts.
  // The read must then give absent rather than fail, and the next write replaces the file.
  bytes[bytes.size() - 3] = static_cast<char>(bytes[bytes.size() - 3] ^ 0x40);
  QFile f(path(QStringLiteral("data/store.bin")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  EXPECT_FALSE(get(store, "a").has_value());
  put(store, QStringLiteral("b"), QStringLiteral("2"));
  EXPECT_EQ(get(store, "b").value_or(QString()), "2");

  // Losing the key file makes the whole map unreadable, even though the data file is intact.
  QFile::remove(path(QStringLiteral("config/store.key")));
  EXPECT_FALSE(get(store, "b").has_value());

  const QByteArray key(32, 'k');
  const QByteArray sealed = EncryptedFileBackend::encrypt(key, "{}");
  // value_or("x") makes a failed decryption show up as "x" instead of passing by chance.
  EXPECT_EQ(EncryptedFileBackend::decrypt(key, sealed).value_or("x"), "{}");
  // A different 32-byte key must not open what another key sealed.
  EXPECT_FALSE(EncryptedFileBackend::decrypt(QByteArray(32, 'j'), sealed).has_value());
}

TEST_F(Store, TokenStorageRules) {
  SecureStore store(fileOptions());
  TokenStorage tokens(&store);
  put(store, QString::fromLatin1(SecureKeys::customKeys), QStringLiteral("[{\"id\":\"key-1\"}]"));
  // Another entry in the map, here custom keys, does not count as an access token.
  EXPECT_FALSE(kelvra::waitTask(tokens.readAccessToken()).has_value());

  kelvra::waitTask(
      tokens.saveTokens(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("me@kelvra.test")));
  // Passing no email keeps the one saved before, while both tokens are replaced.
  kelvra::waitTask(tokens.saveTokens(QStringLiteral("a2"), QStringLiteral("r2"), std::nullopt));
  EXPECT_EQ(kelvra::waitTask(tokens.readEmail()).value_or(QString()), "me@kelvra.test");
  EXPECT_EQ(kelvra::waitTask(tokens.readRefreshToken()).value_or(QString()), "r2");

  kelvra::waitTask(tokens.clear());
  EXPECT_FALSE(kelvra::waitTask(tokens.readAccessToken()).has_value());
  EXPECT_FALSE(kelvra::waitTask(tokens.readEmail()).has_value());
  // clear() removes tokens and email only; the custom keys written earlier stay.
  EXPECT_TRUE(get(store, SecureKeys::customKeys).has_value());

  // Deleting a key that is not there writes nothing (the file, with its fresh nonce per
  // write, stays byte for byte the same).
  const QByteArray before = fileBytes();
  kelvra::waitTask(store.remove(QStringLiteral("missing")));
  EXPECT_EQ(fileBytes(), before);
}

TEST_F(Store, InterleavedWritersLoseNothingAndRunInCallOrder) {
  auto memory = std::make_unique<MemorySecretBackend>();
  MemorySecretBackend* backend = memory.get();
  // An in-memory backend with no file fallback and no legacy path isolates the ordering logic from
  // disk.
  SecureStore store(std::move(memory), nullptr, QString());
  std::vector<QCoro::Task<void>> writes;
  std::vector<int> order;
  for (int i = 0; i < 40; ++i) {
    // Each write runs in its own coroutine that records n once its write finishes, so order shows
    // the completion order.
    writes.push_back([](SecureStore& s, int n, std::vector<int>& done) -> QCoro::Task<void> {
      co_await s.write(QStringLiteral("k%1").arg(n), QString::number(n));
      done.push_back(n);
    }(store, i, order));
  }
  // The read is started after all 40 writes but before any is awaited.
  auto read = store.read(QStringLiteral("k39"));
  for (auto& w : writes) kelvra::waitTask(std::move(w));
  EXPECT_EQ(kelvra::waitTask(std::move(read)).value_or(QString()), "39");  // queued behind every write
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(get(store, QStringLiteral("k%1").arg(i)).value_or(QString()), QString::number(i));
  std::vector<int> expected(40);
  for (int i = 0; i < 40; ++i) expected[i] = i;
  // Writes must finish in the order they were called, 0 through 39.
  EXPECT_EQ(order, expected);
  // Each write costs exactly one backend save: 40 writes, 40 saves.
  EXPECT_EQ(backend->saves, 40);
}

TEST_F(Store, LegacyFileMigratesOnceAndIsRemoved) {
  struct Case {
    const char* name;
    QByteArray legacy;
    const char* key;
    const char* expected;  // null: absent
  };
  // Empty, blank or invalid legacy files add nothing. Valid entries are copied, but a key the
  // store already holds keeps its own value.
  const Case cases[] = {
      {"empty object", "{}", "vpnkelvra_access_token", nullptr},
      {"only blanks", "   \n", "vpnkelvra_access_token", nullptr},
      {"not JSON", "garbage", "vpnkelvra_access_token", nullptr},
      {"entries are copied", R"({"vpnkelvra_access_token":"old-a","vpnkelvra_custom_keys":"[]"})",
       "vpnkelvra_custom_keys", "[]"},
      {"the store's own value wins", R"({"vpnkelvra_user_email":"old@kelvra.test"})", "vpnkelvra_user_email",
       "new@kelvra.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a store holding only the seeded email, so entries from earlier cases
    // do not leak in.
    QFile::remove(path(QStringLiteral("data/store.bin")));
    {
      // The seed store is closed before the legacy file appears, so only the next store sees it.
      SecureStore seed(fileOptions());
      put(seed, QStringLiteral("vpnkelvra_user_email"), QStringLiteral("new@kelvra.test"));
    }
    writeLegacy(c.legacy);
    SecureStore store(fileOptions());
    const auto v = get(store, c.key);
    EXPECT_EQ(v.value_or(QStringLiteral("<absent>")),
              c.expected ? QString::fromUtf8(c.expected) : QStringLiteral("<absent>"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("home/.kelvravpn/secure.json"))));
    // Never consulted again in this process: a file put back now is left alone.
    writeLegacy(R"({"late":"x"})");
    EXPECT_FALSE(get(store, "late").has_value());
    QFile::remove(path(QStringLiteral("home/.kelvravpn/secure.json")));
  }
}

TEST_F(Store, AutomaticModeFallsBackToTheFileAndMovesItIntoTheStoreLater) {
  auto options = fileOptions();
  auto offline = std::make_unique<MemorySecretBackend>();
  // A keychain reporting itself unavailable makes the first store fall back to the encrypted file.
  offline->available = false;
  {
    SecureStore store(std::move(offline),
                      std::make_unique<EncryptedFileBackend>(options.filePath, options.keyPath), QString());
    put(store, QStringLiteral("vpnkelvra_custom_keys"), QStringLiteral("[1]"));
    EXPECT_EQ(store.backendName(), "file");
  }
  auto online = std::make_unique<MemorySecretBackend>();
  online->stored = R"({"vpnkelvra_access_token":"kept"})";
  MemorySecretBackend* keychain = online.get();
  // The second store finds the keychain available and merges the file map into the keychain's own
  // map: both entries must read back. It then answers as "memory" and deletes the file.
  SecureStore store(std::move(online),
                    std::make_unique<EncryptedFileBackend>(options.filePath, options.keyPath), QString());
  EXPECT_EQ(get(store, SecureKeys::customKeys).value_or(QString()), "[1]");
  EXPECT_EQ(get(store, SecureKeys::accessToken).value_or(QString()), "kept");
  EXPECT_EQ(store.backendName(), "memory");
  EXPECT_FALSE(QFileInfo::exists(options.filePath));

  // The store stops answering: reads give absent, writes fail instead of wiping the map.
  keychain->available = false;
  EXPECT_FALSE(get(store, SecureKeys::accessToken).has_value());
  EXPECT_THROW(put(store, QStringLiteral("x"), QStringLiteral("y")), SecureStoreException);
  keychain->available = true;
  EXPECT_EQ(get(store, SecureKeys::accessToken).value_or(QString()), "kept");
}

// Setting an app to not route through the VPN adds its path to an ordered, duplicate-free blocked
// list; setting it back removes it.
TEST_F(Store, AppRoutingStoreKeepsAnOrderedSet) {
  SecureStore store(fileOptions());
  AppRoutingStore routing(&store);
  EXPECT_TRUE(kelvra::waitTask(routing.readBlockedPackages()).isEmpty());
  kelvra::waitTask(routing.setRouteThroughVpn(QStringLiteral("/Applications/Zoom.app"), false));
  kelvra::waitTask(routing.setRouteThroughVpn(QStringLiteral("/Applications/Arc.app"), false));
  kelvra::waitTask(routing.setRouteThroughVpn(QStringLiteral("/Applications/Zoom.app"), false));
  EXPECT_EQ(kelvra::waitTask(routing.readBlockedPackages()),
            QStringList({"/Applications/Zoom.app", "/Applications/Arc.app"}));
  // Allowing an app that is not listed leaves the stored list unchanged; the list is kept as a
  // JSON array of paths.
  kelvra::waitTask(routing.setRouteThroughVpn(QStringLiteral("/Applications/None.app"), true));
  EXPECT_EQ(get(store, SecureKeys::blockedApps).value_or(QString()),
            R"(["/Applications/Zoom.app","/Applications/Arc.app"])");
  kelvra::waitTask(routing.setRouteThroughVpn(QStringLiteral("/Applications/Zoom.app"), true));
  EXPECT_EQ(kelvra::waitTask(routing.readBlockedPackages()), QStringList({"/Applications/Arc.app"}));

  // An empty value, an object, non-JSON text, or an array with a non-string all read as an empty
  // list.
  for (const char* bad : {"", "{}", "not json", R"(["/a", 3])"}) {
    SCOPED_TRACE(bad);
    put(store, QString::fromLatin1(SecureKeys::blockedApps), QString::fromUtf8(bad));
    EXPECT_TRUE(kelvra::waitTask(routing.readBlockedPackages()).isEmpty());
  }
}

// A headless session with no session bus: the credential store is known to be out of reach
// without asking it, and the automatic store keeps the map in the file.
TEST_F(Store, WithoutASessionBusTheKeychainIsUnavailableAndTheFileServes) {
  // These guards unset the bus address and display while they live.
  testsupport::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  testsupport::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  // The runtime folder is pointed at an empty directory, so no default bus socket can be found
  // there either.
  testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")));
  QDir().mkpath(path(QStringLiteral("runtime")));

  KeychainBackend keychain(QStringLiteral("KelvraVPNTest"), QStringLiteral("item"));
  // With no bus, loading reports SecretStoreUnavailable and saving throws SecureStoreException.
  EXPECT_THROW(kelvra::waitTask(keychain.load()), SecretStoreUnavailable);
  EXPECT_THROW(kelvra::waitTask(keychain.save("{}")), SecureStoreException);

  auto options = fileOptions();
  options.mode = SecureStore::Mode::automatic;
  // Automatic mode then writes to the encrypted file, which must exist afterwards.
  SecureStore store(options);
  put(store, QStringLiteral("vpnkelvra_access_token"), QStringLiteral("at_1"));
  EXPECT_EQ(store.backendName(), "file");
  EXPECT_TRUE(QFileInfo::exists(options.filePath));
}
