// Proxy mode of the Linux host layer: sing-box (the stand-in) run as the user, the desktop's
// proxy settings (GSettings, kept in a key file of the test's own) pointed at it and put back,
// traffic through it.
#include "core/async/signal_wait.h"
#include "core/async/wait_task.h"
#include "core/vpn/service_clock.h"
#include "platform/linux/linux_host.h"
#include "support/host_fixtures.h"
#include "support/test_support.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

using testsupport::builtProgram;
using testsupport::coreConfig;
using testsupport::freePort;
using testsupport::waitUntil;

namespace {
// A desktop's proxy settings in memory; pointTo() can be held in the middle, as a slow settings
// tool would be.
struct MemorySettings {
  QJsonObject values{{"mode", "auto"}};
  bool holdPointTo = false;
  bool holdWrite = false;
  bool pointing = false;  // a pointTo() is under way
  bool writing = false;   // a write() is under way
  ClockWaker released;
};

class MemoryBackend : public ProxySettingsBackend {
 public:
  explicit MemoryBackend(MemorySettings* s) : _s(s) {}
  QString name() const override { return "memory"; }
  QCoro::Task<bool> available() override { co_return true; }
  QCoro::Task<QJsonObject> read() override { co_return QJsonObject(_s->values); }
  QCoro::Task<bool> pointTo(QString host, int port) override {
    _s->pointing = true;
    while (_s->holdPointTo) co_await kelvra::nextSignal(&_s->released, &ClockWaker::fired);
    _s->values = QJsonObject{{"mode", "manual"}, {"host", host}, {"port", port}};
    _s->pointing = false;
    co_return true;
  }
  QCoro::Task<bool> write(QJsonObject values) override {
    _s->writing = true;
    while (_s->holdWrite) co_await kelvra::nextSignal(&_s->released, &ClockWaker::fired);
    _s->values = values;
    _s->writing = false;
    co_return true;
  }

 private:
  MemorySettings* _s;
};

class ProxyModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("KELVRA_SINGBOX", builtProgram("tests/fakes/bin/sing-box").toUtf8());
    qputenv("KELVRA_GSETTINGS_KEYFILE", keyFile().toUtf8());
    qputenv("KELVRA_PROXY_STATE", statePath().toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");
    // What the user had before: an automatic proxy and an office HTTP proxy.
    set("org.gnome.system.proxy.mode", "'auto'");
    set("org.gnome.system.proxy.http.host", "'proxy.corp'");
    set("org.gnome.system.proxy.http.port", "3128");
  }

  void TearDown() override {
    if (_host) kelvra::waitTask(_host->disconnect());
  }

  void makeHost(std::unique_ptr<SystemProxy> proxy = nullptr) {
    _host = proxy ? std::make_unique<LinuxHost>(std::move(proxy)) : std::make_unique<LinuxHost>();
    hookHost();
  }
  // A host whose system proxy is the desktop in memory (`desktop`).
  void makeHostOnMemoryDesktop() {
    std::vector<std::unique_ptr<ProxySettingsBackend>> backends;
    backends.push_back(std::make_unique<MemoryBackend>(&desktop));
    _host = std::make_unique<LinuxHost>(std::make_unique<SystemProxy>(std::move(backends), statePath()));
    hookHost();
  }
  void hookHost() {
    QObject::connect(_host.get(), &Host::log, [this](const QString& l) { logs << l; });
    QObject::connect(_host.get(), &Host::exited,
                     [this](int c) { events << QStringLiteral("exited %1").arg(c); });
  }

  QString statePath() const { return _tmp.filePath("state/proxy-restore.json"); }
  QString keyFile() const { return _tmp.filePath("gsettings.keyfile"); }

  void set(const QString& key, const QString& value) { testsupport::gsettingsSet(keyFile(), key, value); }
  QString get(const QString& key) const { return testsupport::gsettingsGet(keyFile(), key); }

  void expectUserSettings() {
    EXPECT_EQ(get("org.gnome.system.proxy.mode"), "'auto'");
    EXPECT_EQ(get("org.gnome.system.proxy.http.host"), "'proxy.corp'");
    EXPECT_EQ(get("org.gnome.system.proxy.http.port"), "3128");
    EXPECT_EQ(get("org.gnome.system.proxy.https.host"), "''");
    EXPECT_EQ(get("org.gnome.system.proxy.socks.port"), "0");
  }

  void expectPointingAtUs() {
    EXPECT_EQ(get("org.gnome.system.proxy.mode"), "'manual'");
    for (const char* kind : {"http", "https", "socks"}) {
      EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy.%1.host").arg(kind)), "'127.0.0.1'");
      EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy.%1.port").arg(kind)), "20808");
    }
  }

  QTemporaryDir _tmp;
  MemorySettings desktop;  // before the host, which may still write to it when it goes
  std::unique_ptr<LinuxHost> _host;
  QStringList logs;
  QStringList events;
};

// The pids a stand-in core wrote to its record file, oldest first.
QList<pid_t> recordedPids(const QString& path) {
  QFile file(path);
  QList<pid_t> pids;
  if (!file.open(QIODevice::ReadOnly)) return pids;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (!line.isEmpty()) pids << static_cast<pid_t>(line.split(' ').value(0).toInt());
  return pids;
}

// The running sing-box processes this test process started (the core is its only such child).
QList<pid_t> runningCores() {
  QList<pid_t> cores;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(stat.readAll());
    const QStringList rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (text.contains("(sing-box)") && rest.value(0) != "Z" && rest.value(1).toInt() == ::getpid())
      cores << entry.toInt();
  }
  return cores;
}

// The process has ended and was reaped: QProcess reaps a child just before it reports the
// child's end, so once this holds the end has been handled.
bool gone(pid_t pid) {
  return !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// GET through an HTTP proxy; the body, or the error text.
QCoro::Task<QString> fetchThrough(int proxyPort, QString url) {
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", static_cast<quint16>(proxyPort)));
  std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
  co_await qCoro(reply.get()).waitForFinished();
  co_return reply->error() == QNetworkReply::NoError ? QString::fromUtf8(reply->readAll())
                                                     : reply->errorString();
}
}  // namespace

TEST_F(ProxyModeTest, ConnectPointsTheDesktopAtTheCoreAndDisconnectPutsItBack) {
  QProcess endpoint;
  endpoint.start(builtProgram("tests/fakes/bin/fake-tunnel-check"), {"--ip", "203.0.113.7", "--loc", "NL"});
  ASSERT_TRUE(endpoint.waitForReadyRead(5000));
  const int endpointPort = QString::fromUtf8(endpoint.readLine()).section(' ', 2).trimmed().toInt();

  makeHost();
  const int proxyPort = freePort();
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(freePort(), "k", proxyPort), false, false)));
  expectPointingAtUs();
  ASSERT_TRUE(QFile::exists(statePath()));
  const auto othersMayRead = QFile::ReadGroup | QFile::ReadOther;
  EXPECT_EQ(QFileInfo(statePath()).permissions() & othersMayRead, QFileDevice::Permissions());
  // The configuration holds the server's credentials: the user's alone, and gone afterwards.
  UserCore core;
  const QFileInfo config(core.configPath());
  ASSERT_TRUE(config.exists()) << config.filePath().toStdString();
  EXPECT_EQ(config.permissions() & othersMayRead, QFileDevice::Permissions());

  // Traffic goes through the core's proxy and shows up in its counters.
  const QString trace = kelvra::waitTask(
      fetchThrough(proxyPort, QStringLiteral("http://127.0.0.1:%1/cdn-cgi/trace").arg(endpointPort)));
  EXPECT_TRUE(trace.contains("ip=203.0.113.7")) << trace.toStdString();
  EXPECT_TRUE(trace.contains("loc=NL"));
  const TrafficCounters counters = kelvra::waitTask(_host->stats());
  EXPECT_GT(counters.up, 0);
  EXPECT_GT(counters.down, 0);

  kelvra::waitTask(_host->disconnect());
  expectUserSettings();
  EXPECT_FALSE(QFile::exists(statePath()));
  EXPECT_FALSE(QFile::exists(config.filePath()));
  EXPECT_TRUE(events.isEmpty());
  endpoint.kill();
  endpoint.waitForFinished();
}

TEST_F(ProxyModeTest, CoreExitRestoresTheSettingsAndReportsTheCode) {
  makeHost();
  const QJsonObject crash{{"exitAfterMs", 500}, {"exitCode", 7}};
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(freePort(), "", freePort(), crash), false, false)));
  expectPointingAtUs();
  ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 5000));
  EXPECT_EQ(events, QStringList{"exited 7"});
  expectUserSettings();
  EXPECT_FALSE(QFile::exists(statePath()));
}

// The core may quote its configuration (a parse error, a refused credential): what this host
// reports, and so what the console shows, never carries the configuration's secrets.
TEST_F(ProxyModeTest, CoreLinesAreReportedWithTheConfigurationsSecretsHidden) {
  makeHost();
  const QJsonObject talk{{"lines", QJsonArray{"clash api: secret 5ecret-api-k3y refused", "plain line"}}};
  ASSERT_TRUE(kelvra::waitTask(
      _host->connect(coreConfig(freePort(), "5ecret-api-k3y", freePort(), talk), false, false)));
  ASSERT_TRUE(waitUntil([&] { return logs.contains("plain line"); }, 5000)) << logs.join('\n').toStdString();
  EXPECT_TRUE(logs.contains("clash api: secret [hidden] refused")) << logs.join('\n').toStdString();
  EXPECT_FALSE(logs.join('\n').contains("5ecret-api-k3y"));
}

// A core killed from outside (the OOM killer, a user's kill) is a core exit like any other, with
// the code a shell would show, and not a lost helper: proxy mode has none.
TEST_F(ProxyModeTest, CoreKilledBySignalIsACoreExitWithTheShellsCode) {
  makeHost();
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(freePort(), "", freePort()), false, false)));
  const QList<pid_t> cores = runningCores();
  ASSERT_EQ(cores.size(), 1);
  ::kill(cores[0], SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 5000));
  EXPECT_EQ(events, QStringList{QStringLiteral("exited %1").arg(128 + SIGKILL)});
  expectUserSettings();
}

TEST_F(ProxyModeTest, SettingsLeftByACrashedRunAreRestoredOnTheNextStart) {
  // A run that died while connected: its restore file names a process that is gone.
  QProcess gone;
  gone.start("true");
  gone.waitForFinished();
  const qint64 deadPid = gone.processId();
  {
    auto proxy = SystemProxy::forDesktop();
    ASSERT_EQ(kelvra::waitTask(proxy->apply("127.0.0.1", 20808)), QStringList{"gnome"});
  }
  expectPointingAtUs();
  QFile state(statePath());
  ASSERT_TRUE(state.open(QIODevice::ReadOnly));
  QJsonObject saved = QJsonDocument::fromJson(state.readAll()).object();
  state.close();
  saved.insert("pid", deadPid > 0 ? deadPid : 999999);
  ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
  state.write(QJsonDocument(saved).toJson());
  state.close();

  makeHost();  // the next start
  EXPECT_TRUE(waitUntil([&] { return !QFile::exists(statePath()); }, 5000));
  expectUserSettings();
}

TEST_F(ProxyModeTest, SettingsOfARunningProcessAreLeftAlone) {
  auto proxy = SystemProxy::forDesktop();
  ASSERT_FALSE(kelvra::waitTask(proxy->apply("127.0.0.1", 20808)).isEmpty());
  SystemProxy other(std::vector<std::unique_ptr<ProxySettingsBackend>>{}, statePath());
  EXPECT_FALSE(kelvra::waitTask(other.recoverAfterCrash()));  // this process still runs
  expectPointingAtUs();
  kelvra::waitTask(proxy->restore());
  expectUserSettings();
}

TEST_F(ProxyModeTest, WithoutDesktopSettingsItSaysSoOnce) {
  qputenv("KELVRA_GSETTINGS_KEYFILE", "");
  makeHost();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(freePort(), "", freePort()), false, false)));
  }
  EXPECT_EQ(logs.filter("no GNOME or KDE proxy settings").size(), 1) << logs.join("\n").toStdString();
  EXPECT_FALSE(QFile::exists(statePath()));
}

TEST_F(ProxyModeTest, MissingCoreIsCoreMissingAndBusyPortIsCoreExited) {
  makeHost();
  qputenv("KELVRA_SINGBOX", _tmp.filePath("no-sing-box").toUtf8());
  try {
    kelvra::waitTask(_host->connect(coreConfig(freePort(), "", freePort()), false, false));
    FAIL() << "no core must fail";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code(), HostCode::coreMissing);
  }
  qputenv("KELVRA_SINGBOX", builtProgram("tests/fakes/bin/sing-box").toUtf8());
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  try {
    const QJsonObject strict{{"strictListen", true}};
    kelvra::waitTask(_host->connect(coreConfig(freePort(), "", taken.serverPort(), strict), false, false));
    FAIL() << "a taken port must fail";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code(), HostCode::coreExited);
  }
  EXPECT_TRUE(logs.filter("FATAL").size() == 1) << logs.join("\n").toStdString();
  expectUserSettings();
}

// A core that dies while the desktop is being pointed at it: the settings are put back once
// that is done, not before (which would leave them pointing at a dead port), and the exit is
// reported.
TEST_F(ProxyModeTest, CoreDyingWhileTheSettingsAreAppliedLeavesTheUsersSettings) {
  desktop.holdPointTo = true;
  makeHostOnMemoryDesktop();
  const QString record = _tmp.filePath("cores");
  QCoro::Task<bool> connecting =
      _host->connect(coreConfig(freePort(), "", freePort(), QJsonObject{{"record", record}}), false, false);
  ASSERT_TRUE(waitUntil([&] { return desktop.pointing; }, 10000));
  const QList<pid_t> cores = recordedPids(record);
  ASSERT_EQ(cores.size(), 1);
  ::kill(cores[0], SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return gone(cores[0]); }, 5000));
  desktop.holdPointTo = false;
  emit desktop.released.fired();
  kelvra::waitTask(std::move(connecting));
  ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 5000));
  EXPECT_EQ(events, QStringList{QStringLiteral("exited %1").arg(128 + SIGKILL)});
  EXPECT_EQ(QJsonDocument(desktop.values).toJson(QJsonDocument::Compact).toStdString(), R"({"mode":"auto"})");
  EXPECT_FALSE(QFile::exists(statePath()));
}

// A disconnect while a new core waits for the old one to stop (a core slow to end, here one
// that ignores SIGTERM) must end the new core too, whenever it comes up.
TEST_F(ProxyModeTest, DisconnectWhileANewCoreWaitsForTheOldOneLeavesNoCore) {
  makeHost();
  const QJsonObject slowToEnd{{"ignoreSigterm", true}};
  ASSERT_TRUE(
      kelvra::waitTask(_host->connect(coreConfig(freePort(), "", freePort(), slowToEnd), false, false)));
  QCoro::Task<bool> next = _host->connect(coreConfig(freePort(), "", freePort()), false, false);
  kelvra::waitTask(_host->disconnect());
  EXPECT_FALSE(kelvra::waitTask(std::move(next)));
  EXPECT_TRUE(waitUntil([] { return runningCores().isEmpty(); }, 3000)) << runningCores().size();
  expectUserSettings();
  EXPECT_FALSE(QFile::exists(statePath()));
  EXPECT_TRUE(events.isEmpty());
}

// The run before pointed the desktop at the local proxy; a new core that fails to start leaves
// nothing listening there, so the settings go back.
TEST_F(ProxyModeTest, NewCoreFailingToStartPutsTheSettingsBack) {
  makeHost();
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(freePort(), "", freePort()), false, false)));
  expectPointingAtUs();
  const QJsonObject fails{{"quiet", true},
                          {"lines", QJsonArray{"FATAL[0000] start service: initialize rule-set[x]: failed"}},
                          {"exitAfterMs", 0},
                          {"exitCode", 1}};
  try {
    kelvra::waitTask(_host->connect(coreConfig(0, "", freePort(), fails), false, false));
    FAIL() << "a core that ends at once must fail";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code(), HostCode::coreExited);
  }
  expectUserSettings();
  EXPECT_FALSE(QFile::exists(statePath()));
}

// The core dies on its own and a new connect is asked for while the settings are still being put
// back: that end belongs to the old connection, and told afterwards it would read as the new
// one's.
TEST_F(ProxyModeTest, EndOfTheOldCoreIsNotReportedOnceANewConnectWasAskedFor) {
  makeHostOnMemoryDesktop();
  const QString record = _tmp.filePath("cores");
  ASSERT_TRUE(kelvra::waitTask(
      _host->connect(coreConfig(freePort(), "", freePort(), QJsonObject{{"record", record}}), false, false)));
  const QList<pid_t> cores = recordedPids(record);
  ASSERT_EQ(cores.size(), 1);
  desktop.holdWrite = true;
  ::kill(cores[0], SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return gone(cores[0]) && desktop.writing; }, 5000));
  QCoro::Task<bool> next = _host->connect(coreConfig(freePort(), "", freePort()), false, false);
  desktop.holdWrite = false;
  emit desktop.released.fired();
  EXPECT_TRUE(kelvra::waitTask(std::move(next)));
  waitUntil([&] { return !events.isEmpty(); }, 200);
  EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
  EXPECT_EQ(desktop.values.value("mode").toString().toStdString(), "manual");  // the new core's
}
