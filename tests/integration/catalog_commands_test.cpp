// kelvractl's catalogue and key commands as a new user would run them, against the service
// emulator on loopback and throw-away preference and credential stores.
#include "fake_service.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {
// Drives the kelvractl program as a child process against an in-process service emulator. Each
// test gets its own temporary directory for preferences and file-backed credentials.
// CatalogCommands starts the emulator in SetUp, and kelvractl() builds the child's environment
// from it. Successive calls in one test therefore share state, so an import is visible to a later
// keys or remove. errorLines drops the program's tagged debug lines, leaving what a user reads on
// stderr.
struct CliRun {
  int exitCode = -1;
  QString out;
  QString err;
};

struct CatalogCommands : ::testing::Test {
  QTemporaryDir dir;
  FakeService service;

  // A start() result of 0 stops the test here, so nothing runs against an emulator that is not
  // listening.
  void SetUp() override { ASSERT_NE(service.start(), 0); }

  // Runs kelvractl with the event loop turning, so that the emulator in this process answers.
  CliRun kelvractl(const QStringList& args, const QString& origin = {},
                   const std::function<void(QProcessEnvironment&)>& adjust = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty origin means the emulator; a test can pass another origin to aim the program at an
    // address the emulator does not serve.
    env.insert(QStringLiteral("KELVRA_API_ORIGIN"), origin.isEmpty() ? service.origin() : origin);
    // Preferences and credentials live in the fixture's temporary directory, so every test begins
    // with none and calls within one test see each other's changes.
    env.insert(QStringLiteral("KELVRA_PREFS_FILE"), dir.filePath(QStringLiteral("prefs.ini")));
    env.insert(QStringLiteral("KELVRA_SECURE_STORE"), QStringLiteral("file"));
    env.insert(QStringLiteral("KELVRA_SECURE_DIR"), dir.path());
    // adjust runs after the defaults are set, so it can override or remove any of them.
    if (adjust) adjust(env);
    p.setProcessEnvironment(env);
    p.start(testsupport::builtProgram(QStringLiteral("cli/kelvractl")), args);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.closeWriteChannel();
    EXPECT_TRUE(testsupport::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }
  QStringList errorLines(const CliRun& r) const {
    QStringList lines;
    // Empty lines are dropped, and so is every line that starts with the "[KelvraVPN]" tag.
    for (const QString& line : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      if (!line.startsWith(QLatin1String("[KelvraVPN]"))) lines << line;
    return lines;
  }
};

const QString kAlpha =
    QStringLiteral("vless://0b2c5e3a-1111-4222-8333-944455556666@a.example.org:443?security=tls#Alpha");
const QString kBeta = QStringLiteral("trojan://secret@b.example.org:8443#Beta");
}  // namespace

TEST_F(CatalogCommands, ImportMixedTextThenManageTheKeys) {
  FakeService::Script feed;
  feed.status = 200;
  // The feed answers with the base64 of one trojan link plus a newline, which the import decodes
  // into the key named Beta.
  feed.body = (kBeta + "\n").toUtf8().toBase64();
  feed.contentType = "text/plain";
  service.script("GET", "/feeds/mine", feed);
  // The text mixes a valid link, plain words, a vless link with no host part, a scripted feed URL
  // and an unscripted one that gets 404. Only Alpha and Beta become keys, hence the count of 2.
  const QString text = kAlpha + " some garbage vless://nohost " + service.origin() + "/feeds/mine " +
                       service.origin() + "/feeds/missing";
  const CliRun imported = kelvractl({QStringLiteral("import"), text});
  EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
  EXPECT_EQ(imported.out, "Keys added: 2\n");
  EXPECT_EQ(errorLines(imported), QStringList({"Could not download the subscription: Exception: HTTP 404",
                                               "vless: нет uuid или адреса"}));

  // Importing Alpha again adds nothing and exits 1, and --lang ru switches the printed summary to
  // Russian.
  const CliRun again =
      kelvractl({QStringLiteral("import"), QStringLiteral("--lang"), QStringLiteral("ru"), kAlpha});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.out, "Добавлено ключей: 0\n");

  const CliRun keys = kelvractl({QStringLiteral("keys"), QStringLiteral("--json")});
  ASSERT_EQ(keys.exitCode, 0);
  const QJsonArray list = QJsonDocument::fromJson(keys.out.toUtf8()).array();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0]["name"].toString(), "Beta");  // the subscription's links come first
  EXPECT_EQ(list[0]["host"].toString(), "b.example.org:8443");
  EXPECT_EQ(list[0]["label"].toString(), "TROJAN · TLS");
  EXPECT_TRUE(list[0]["selected"].toBool());  // the list was empty: the first new key is selected
  const QString alpha = list[1]["id"].toString();

  // Words after the id are joined with spaces into the new name; the reply is the name and host
  // joined by a middle dot.
  EXPECT_EQ(kelvractl({QStringLiteral("rename"), alpha, QStringLiteral("My"), QStringLiteral("node")}).out,
            "My node · a.example.org:443\n");
  EXPECT_EQ(kelvractl({QStringLiteral("select"), QStringLiteral("fi-hel-1")}).exitCode,
            0);  // a catalogue server
  EXPECT_EQ(kelvractl({QStringLiteral("remove"), QStringLiteral("key-0")}).exitCode, 1);
  EXPECT_EQ(kelvractl({QStringLiteral("remove"), list[0]["id"].toString()}).exitCode, 0);
  const CliRun left = kelvractl({QStringLiteral("keys")});
  // Plain keys output is one tab-separated line per key: id, name, host and label.
  EXPECT_EQ(left.out, alpha + "\tMy node\ta.example.org:443\tVLESS · TLS\n");
}

TEST_F(CatalogCommands, ServersAndTheStaleListText) {
  const CliRun ok = kelvractl({QStringLiteral("servers"), QStringLiteral("--json")});
  ASSERT_EQ(ok.exitCode, 0);
  const QJsonArray list = QJsonDocument::fromJson(ok.out.toUtf8()).array();
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(list[2].toObject(), QJsonObject({{"id", "fi-hel-1"},
                                             {"country", "Финляндия"},
                                             {"countryCode", "FI"},
                                             {"city", "Хельсинки"},
                                             {"tier", "premium"},
                                             {"audience", "all"}}));

  // Pointed at a loopback port the emulator does not serve, servers exits 1 yet prints a saved
  // list, with one warning on stderr.
  const CliRun down = kelvractl({QStringLiteral("servers")}, QStringLiteral("http://127.0.0.1:9"));
  EXPECT_EQ(down.exitCode, 1);
  EXPECT_EQ(down.out, "nl-ams-1\tNL\tNetherlands, Amsterdam\tfree\n");  // the saved list
  EXPECT_EQ(errorLines(down), QStringList({"Server list not refreshed — showing the saved one."}));
}

// Without a credential store the store says so in a developer debug line; a user's terminal
// and the machine-readable output only see it when KELVRA_DEBUG asks for it.
TEST_F(CatalogCommands, DebugLinesOnlyWhenAskedFor) {
  // Removes the file-store override and any debug flag, unsets DISPLAY and points the session bus
  // at a socket path that does not exist. This leaves the program without a credential store.
  const auto noCredentialStore = [this](QProcessEnvironment& env) {
    env.remove(QStringLiteral("KELVRA_SECURE_STORE"));
    env.remove(QStringLiteral("KELVRA_DEBUG"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
  };
  const CliRun quiet = kelvractl({QStringLiteral("keys"), QStringLiteral("--json")}, {}, noCredentialStore);
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "[]\n");
  EXPECT_EQ(quiet.err, "");

  const CliRun debug =
      kelvractl({QStringLiteral("keys"), QStringLiteral("--json")}, {}, [&](QProcessEnvironment& env) {
        noCredentialStore(env);
        env.insert(QStringLiteral("KELVRA_DEBUG"), QStringLiteral("1"));
      });
  EXPECT_TRUE(debug.err.contains(QLatin1String("[KelvraVPN] credential store unavailable")))
      << debug.err.toStdString();
}
