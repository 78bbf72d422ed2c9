// KDE's proxy settings: the user's kioslaverc pointed at the local proxy in one write and put back
// byte for byte, and KIO's "reparse" signal on a private session bus.
#include "platform/linux/kde_proxy_settings.h"
#include "core/async/wait_task.h"
#include "support/test_support.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::waitUntil;

namespace {
// Drives KdeProxySettings against a kioslaverc in a temporary directory. available() decides by
// the desktop name, and read() returns the proxy group's values. pointTo() rewrites the file
// towards a local proxy, and write() restores saved values. The callback given at construction is
// counted on each change, and tests compare the file's bytes before and after. readAll's
// "<missing>" marker keeps an absent file from equalling any expected text, the empty one
// included. A separate test listens on a private dbus-daemon for the reparse signal that
// notifyRunningPrograms sends.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

struct KdeFixture : ::testing::Test {
  QTemporaryDir dir;
  // Members initialise in declaration order, so dir exists before path is built, and path and
  // notified exist before settings takes them.
  QString path = dir.filePath(QStringLiteral("config/kioslaverc"));
  int notified = 0;
  // Each call of the callback bumps notified, which the tests compare with the number of changes
  // they made.
  KdeProxySettings settings{path, QStringLiteral("KDE"), [this] { ++notified; }};
};

const QByteArray kPointed =
    "httpProxy=http://127.0.0.1 20808\nhttpsProxy=http://127.0.0.1 20808\nsocksProxy=socks://127.0.0.1 "
    "20808\n";
}  // namespace

// Whatever the user's file held, connecting points the desktop at us and disconnecting leaves the
// file as it was, every other group, comment, translation and option included.
TEST_F(KdeFixture, PointedAtTheProxyAndPutBackByteForByte) {
  struct Case {
    const char* name;
    QByteArray before;
    QByteArray pointed;  // the file while connected
  };
  // A missing group is appended after a blank line, and existing keys are replaced in place.
  // Translated httpProxy[de] keeps its value while socksProxy[$e] is replaced. The absent
  // httpsProxy goes at the group's end, and a missing final line feed stays missing.
  const QList<Case> cases{
      {"empty file", "", "[Proxy Settings]\n" + kPointed + "ProxyType=1\n"},
      {"other groups only", "[Cache]\nMaxCacheSize=5120\n",
       "[Cache]\nMaxCacheSize=5120\n\n[Proxy Settings]\n" + kPointed + "ProxyType=1\n"},
      {"the user's own proxy",
       "# mine\n[Proxy Settings]\nNoProxyFor=localhost,127.0.0.1\nProxyType=1\n"
       "httpProxy=http://proxy.corp 3128\nhttpProxy[de]=x\nsocksProxy[$e]=\\sodd\\\\one\n\n[Other]\nk=v\n",
       "# mine\n[Proxy Settings]\nNoProxyFor=localhost,127.0.0.1\nProxyType=1\n"
       "httpProxy=http://127.0.0.1 20808\nhttpProxy[de]=x\nsocksProxy[$e]=socks://127.0.0.1 20808\n"
       "httpsProxy=http://127.0.0.1 20808\n\n[Other]\nk=v\n"},
      {"no final line feed", "[Proxy Settings]\nProxyType=0",
       "[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 20808\nhttpsProxy=http://127.0.0.1 "
       "20808\nsocksProxy=socks://127.0.0.1 20808"},
  };
  QDir().mkpath(dir.filePath(QStringLiteral("config")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeAll(path, c.before);
    // notified is reset per case, so the expected 2 counts only this case's pointTo and write.
    notified = 0;
    ASSERT_TRUE(kelvra::waitTask(settings.available()));
    const QJsonObject saved = kelvra::waitTask(settings.read());
    ASSERT_TRUE(kelvra::waitTask(settings.pointTo(QStringLiteral("127.0.0.1"), 20808)));
    EXPECT_EQ(readAll(path), c.pointed);
    ASSERT_TRUE(kelvra::waitTask(settings.write(saved)));
    EXPECT_EQ(readAll(path), c.before);
    EXPECT_EQ(notified, 2);
  }
}

TEST_F(KdeFixture, ValuesAreReadUnescapedAndMissingOnesAreNull) {
  QDir().mkpath(dir.filePath(QStringLiteral("config")));
  writeAll(path,
           "[Proxy Settings]\nProxyType=1\nhttpProxy = http://proxy.corp 3128 "
           "\nsocksProxy=\\sodd\\\\one\\x41\\s\n");
  const QJsonObject values = kelvra::waitTask(settings.read());
  EXPECT_EQ(values.value("ProxyType"), "1");
  EXPECT_EQ(values.value("httpProxy"), "http://proxy.corp 3128");
  EXPECT_TRUE(values.value("httpsProxy").isNull());
  EXPECT_EQ(values.value("socksProxy"), " odd\\oneA ");
  // Written back as KDE writes it.
  ASSERT_TRUE(kelvra::waitTask(settings.write(values)));
  // On rewrite the spaces around '=' go, edge spaces come back as \s, the backslash is doubled and
  // A stays literal. The null httpsProxy writes no line.
  EXPECT_EQ(readAll(path),
            "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.corp 3128\n"
            "socksProxy=\\sodd\\\\oneA\\s\n");
}

TEST_F(KdeFixture, NoFileYetIsMadeForTheUserAlone) {
  ASSERT_TRUE(kelvra::waitTask(settings.available()));
  const QJsonObject saved = kelvra::waitTask(settings.read());
  ASSERT_TRUE(kelvra::waitTask(settings.pointTo(QStringLiteral("127.0.0.1"), 20808)));
  // The config directory is not created first, so pointTo makes both it and the file, and the file
  // gets no group or other read permission.
  EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
  ASSERT_TRUE(kelvra::waitTask(settings.write(saved)));
  // Restoring values read from no file leaves an empty file, not a missing one, which readAll
  // would report as "<missing>".
  EXPECT_EQ(readAll(path), "");
}

TEST_F(KdeFixture, AFileThroughALinkKeepsTheLinkAndItsPermissions) {
  QDir().mkpath(dir.filePath(QStringLiteral("config")));
  const QString target = dir.filePath(QStringLiteral("dotfiles-kioslaverc"));
  writeAll(target, "[Cache]\nx=1\n");
  QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  ASSERT_TRUE(QFile::link(target, path));
  ASSERT_TRUE(kelvra::waitTask(settings.pointTo(QStringLiteral("127.0.0.1"), 20808)));
  // The link survives the write and the target keeps its group read bit, so the content goes
  // through the link to the target.
  EXPECT_FALSE(QFileInfo(path).symLinkTarget().isEmpty());
  EXPECT_TRUE(readAll(target).contains("ProxyType=1"));
  EXPECT_EQ(QFile::permissions(target) & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup);
}

// What KDE would not honour is not written: the file is left alone and the change reported failed.
TEST_F(KdeFixture, ImmutableSettingsAreLeftAlone) {
  QDir().mkpath(dir.filePath(QStringLiteral("config")));
  // The [$i] marker on the whole file, on the group or on a single key each makes pointTo fail
  // without touching the file.
  for (const QByteArray& text : {QByteArray("[$i]\n[Proxy Settings]\nProxyType=0\n"),
                                 QByteArray("[Proxy Settings][$i]\nProxyType=0\n"),
                                 QByteArray("[Proxy Settings]\nProxyType[$i]=0\n")}) {
    SCOPED_TRACE(text.toStdString());
    writeAll(path, text);
    EXPECT_FALSE(kelvra::waitTask(settings.pointTo(QStringLiteral("127.0.0.1"), 20808)));
    EXPECT_EQ(readAll(path), text);
  }
  EXPECT_EQ(notified, 0);
}

TEST(KdeProxySettings, OnlyOnAKdeDesktop) {
  QTemporaryDir dir;
  for (const auto& [desktop, expected] : std::vector<std::pair<QString, bool>>{
           {"KDE", true}, {"ubuntu:KDE", true}, {"GNOME", false}, {"", false}}) {
    KdeProxySettings settings(dir.filePath("kioslaverc"), desktop, {});
    EXPECT_EQ(kelvra::waitTask(settings.available()), expected) << desktop.toStdString();
  }
}

namespace {
class SignalCounter : public QObject {
  Q_OBJECT
 public:
  int count = 0;
  QString argument = QStringLiteral("<none>");
 public Q_SLOTS:
  void reparse(const QString& value) {
    ++count;
    argument = value;
  }
};
}  // namespace

// Running KIO programs hear that the settings changed, over the session bus and without a process.
TEST(KdeProxySettings, RunningProgramsAreToldOverTheSessionBus) {
  QProcess daemon;
  daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                               QStringLiteral("--print-address=1")});
  // --print-address=1 writes the bus address as the first output line, which is read next.
  ASSERT_TRUE(daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000)) << "dbus-daemon (tools/deps.sh)";
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
  // notifyRunningPrograms takes no bus argument, so the private bus is made the session bus
  // through the environment.
  qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  {
    QDBusConnection listener = QDBusConnection::connectToBus(address, QStringLiteral("kde-listener"));
    ASSERT_TRUE(listener.isConnected());
    SignalCounter counter;
    ASSERT_TRUE(
        listener.connect(QString(), QStringLiteral("/KIO/Scheduler"), QStringLiteral("org.kde.KIO.Scheduler"),
                         QStringLiteral("reparseSlaveConfiguration"), &counter, SLOT(reparse(QString))));
    KdeProxySettings::notifyRunningPrograms();
    EXPECT_TRUE(waitUntil([&] { return counter.count == 1; }, 5000));
    EXPECT_EQ(counter.argument, QString());
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("kde-listener"));
  daemon.kill();
  daemon.waitForFinished(2000);
}

#include "kde_proxy_settings_test.moc"
