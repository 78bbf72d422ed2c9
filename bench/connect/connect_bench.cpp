// Press-to-connected with the real core (the pinned sing-box next to the built programs), side
// by side with the core's own start, in proxy mode and in tunnel mode:
//   BM_CoreStartToReady    the core alone: process start until its control API answers (the
//                          moment it has started; at the "warn" level it prints no line for it)
//   BM_HostConnect         the host layer alone: "connect" in proxy mode until it answers true
//                          (user core, its readiness, the system proxy)
//   BM_PressToConnected    ConnectFlow.start with a custom key in proxy mode until the service
//                          reads connected: network check, stored settings, configuration,
//                          the host's user core with its readiness wait, the system proxy
//   BM_TunnelCoreStartToReady
//                          the core alone with the tunnel configuration, run as root in the
//                          bench's private network: its TUN device and routes are up when its
//                          control API answers (the API opens in the core's last start stage)
//   BM_TunnelHostConnect   the host layer alone in tunnel mode: the start request to the real
//                          helper (its checks, the kill switch when asked, the core's launch)
//                          until the core is ready
//   BM_TunnelPressToConnected/kill_switch:0|1
//                          ConnectFlow.start in tunnel mode until the service reads connected:
//                          as in proxy mode, plus the helper's status check, the helper's start
//                          and, with the kill switch on, the guard raised before the core starts
//   BM_Download100MB       100 MB over loopback HTTP, straight and through the connected proxy
//                          (a VLESS server run by the same core); counters give both times and
//                          their ratio. The client is not in the data path: this is the core's
//                          own cost.
// Press-to-connected minus the core's start (in the same mode) is what the client adds on top of
// the core (goal: at most 50 ms); the host-connect lines show how much of that is the host
// layer's.
//
// The tunnel benches need root. They run in a network namespace of the bench's own (a veth
// link with documentation-range addresses and no way out), so the TUN device, its routes, the
// kill switch's table and the core's control port never touch the machine's own network; the
// helper is "installed" under a private root as the real-core tests install it.
#include "core/async/wait_task.h"
#include "core/l10n/l.h"
#include "core/net/console_log.h"
#include "core/state/nav_state.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "core/storage/kill_switch_store.h"
#include "core/vpn/sing_box_config_builder.h"
#include "features/auth/auth_state.h"
#include "features/client/client_graph.h"
#include "features/connection/desktop_vless_service.h"
#include "features/home/connect_flow.h"
#include "features/servers/servers_state.h"
#include "platform/clash_api.h"
#include "platform/desktop_bridge.h"
#include "platform/host.h"

#include "../../tests/e2e/real_core_world.h"
#include "../../tests/fakes/mini_http.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

const QString kLink = QStringLiteral(
    "vless://0f2a5a1e-3c4d-4e5f-8a9b-112233445566@127.0.0.1:9443?security=tls&sni=node.example.net#Bench");

QTemporaryDir& scratch() {
  static QTemporaryDir dir;
  return dir;
}

QString realCore() {
  return QStringLiteral(KELVRA_REAL_CORE);
}

struct Ui : UiContext {
  bool isShown() const override { return true; }
  QCoro::Task<std::optional<QString>> choose(ChoiceDialog) override { co_return std::nullopt; }
  void showNotice(const QString&, std::optional<NoticeAction>) override {}
  QCoro::Task<void> pushRoute(QString) override { co_return; }
  void openUrl(const QString&) override {}
};

void BM_CoreStartToReady(benchmark::State& state) {
  const QString config = scratch().filePath(QStringLiteral("core.json"));
  {
    QFile f(config);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(SingBoxConfigBuilder::build(std::nullopt, {}, DomainRoutingRule(), false, kLink,
                                        SingBoxConfigBuilder::newClashSecret())
                .toUtf8());
  }
  const QString text = [&] {
    QFile f(config);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
  }();
  const ClashEndpoint endpoint = *ClashEndpoint::fromConfig(text);
  for (auto _ : state) {
    QProcess core;
    core.setProcessChannelMode(QProcess::MergedChannels);
    const auto t0 = Clock::now();
    core.start(realCore(), {QStringLiteral("run"), QStringLiteral("-c"), config, QStringLiteral("-D"),
                            scratch().path(), QStringLiteral("--disable-color")});
    bool ready = false;
    while (!ready && core.state() != QProcess::NotRunning && Clock::now() - t0 < std::chrono::seconds(10)) {
      ready = kelvra::waitTask(ClashApi::answers(endpoint, 500));
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (!ready) state.SkipWithError(("the core did not start: " + core.readAll()).constData());
    core.terminate();
    core.waitForFinished(5000);
  }
}
BENCHMARK(BM_CoreStartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_HostConnect(benchmark::State& state) {
  const std::unique_ptr<Host> host = createPlatformHost();
  const QString config = SingBoxConfigBuilder::build(std::nullopt, {}, DomainRoutingRule(), false, kLink,
                                                     SingBoxConfigBuilder::newClashSecret());
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool ok = kelvra::waitTask(host->connect(config, false, false));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!ok) state.SkipWithError("the host did not connect");
    kelvra::waitTask(host->disconnect());
  }
}
BENCHMARK(BM_HostConnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_PressToConnected(benchmark::State& state) {
  L::lang = AppLang::en;
  const std::unique_ptr<Host> host = createPlatformHost();
  const QString prefsFile = scratch().filePath(QStringLiteral("prefs.ini"));
  AppPrefs prefs([prefsFile] { return std::make_unique<QSettings>(prefsFile, QSettings::IniFormat); });
  kelvra::waitTask(prefs.init());
  prefs.setDesktopTunnel(false);
  // The stored settings as the application reads them (file-backed credential store).
  ClientGraph::Options options;
  options.host = host.get();
  options.prefs = &prefs;
  options.api = ApiConfig("http://127.0.0.1:9");
  ClientGraph client(std::move(options));
  client.auth()->continueAsGuest();
  VpnService& service = *client.vpn();
  ConnectFlow& flow = *client.flow();
  auto ui = std::make_shared<Ui>();

  VpnServerInfo key;
  key.id = QStringLiteral("key-bench");
  key.country = QStringLiteral("127.0.0.1:9443");
  key.city = QStringLiteral("Bench");
  key.real = true;
  key.link = kLink;

  for (auto _ : state) {
    QEventLoop loop;
    Clock::time_point t1;
    const auto id = service.addListener([&] {
      const auto s = service.state();
      if (s == VpnConnectionState::connected || s == VpnConnectionState::error) {
        t1 = Clock::now();
        loop.quit();
      }
    });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    const auto t0 = Clock::now();
    auto task = flow.start(ui, key);
    loop.exec();
    service.removeListener(id);
    if (service.state() != VpnConnectionState::connected) {
      state.SkipWithError("no connection");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    kelvra::waitTask(std::move(task));
    kelvra::waitTask(service.disconnect());
  }
}
BENCHMARK(BM_PressToConnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Tunnel mode ----------------------------------------------------------------------------------

// The far side named by the tunnel's key: a documentation address behind the private network's
// link, where every packet ends. The benches time start-up, not traffic.
const QString kTunnelLink =
    QStringLiteral("vless://0f2a5a1e-3c4d-4e5f-8a9b-112233445566@192.0.2.10:443?type=tcp#TunnelBench");

// Runs a program in the calling thread's network namespace; true when it exits with 0.
bool runQuietly(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A network namespace of the bench's own, entered by the calling (main) thread for the
// object's lifetime: loopback, and one end of a veth pair holding the default route, as a
// machine with one wired link looks to the client. The other end stays in the namespace too and
// forwards nothing, so whatever is sent out ends there. Programs started meanwhile (the helper, the core, ip)
// live in it; it goes away with the last of them.
class PrivateNetwork {
 public:
  PrivateNetwork() : link(QStringLiteral("kvb%1").arg(::getpid())) {
    if (::geteuid() != 0) {
      problem = "the tunnel benches need root (a network namespace, a TUN device)";
      return;
    }
    _home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (_home < 0 || ::unshare(CLONE_NEWNET) != 0) {
      problem = "could not make a network namespace";
      return;
    }
    const QString ip = QStringLiteral("ip");
    const bool ok = runQuietly(ip, {"link", "set", "lo", "up"}) &&
                    runQuietly(ip, {"link", "add", link, "type", "veth", "peer", "name", link + "p"}) &&
                    runQuietly(ip, {"addr", "add", "198.51.100.2/24", "dev", link}) &&
                    runQuietly(ip, {"link", "set", link, "up"}) &&
                    runQuietly(ip, {"link", "set", link + "p", "up"}) &&
                    runQuietly(ip, {"route", "add", "default", "via", "198.51.100.1"});
    if (!ok) problem = "could not set up the private network";
  }
  ~PrivateNetwork() {
    if (_home < 0) return;
    ::setns(_home, CLONE_NEWNET);
    ::close(_home);
  }
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  const QString link;
  const char* problem = nullptr;

 private:
  int _home = -1;
};

// The tunnel's configuration as the client writes it for this network.
QString tunnelConfig(const PrivateNetwork& net) {
  return SingBoxConfigBuilder::build(net.link, {}, DomainRoutingRule(), true, kTunnelLink,
                                     SingBoxConfigBuilder::newClashSecret());
}

// The real helper, installed under a private root and serving on a private socket inside the
// private network; the host layer finds it through the same variables the real-core tests set.
class PrivateHelper {
 public:
  PrivateHelper() {
    const auto installed = e2e::installHelper(_dir);
    if (!installed) return;
    _helper = std::make_unique<e2e::Server>(
        installed->binary, QStringList{installed->socket, installed->binDir, installed->workDir});
    if (!testsupport::waitUntil([&] { return QFileInfo::exists(installed->socket); }, 10000)) return;
    qputenv("KELVRA_HELPER_ROOT", installed->root.toUtf8());
    qputenv("KELVRA_HELPER_SOCKET", installed->socket.toUtf8());
    qputenv("KELVRA_HELPER_BUNDLE", installed->binary.toUtf8());
    ready = true;
  }
  ~PrivateHelper() {
    for (const char* name : {"KELVRA_HELPER_ROOT", "KELVRA_HELPER_SOCKET", "KELVRA_HELPER_BUNDLE"})
      qunsetenv(name);
  }
  std::string output() const { return _helper ? _helper->output().toStdString() : std::string(); }

  bool ready = false;

 private:
  QTemporaryDir _dir;
  std::unique_ptr<e2e::Server> _helper;
};

void BM_TunnelCoreStartToReady(benchmark::State& state) {
  PrivateNetwork net;
  if (net.problem) {
    state.SkipWithError(net.problem);
    return;
  }
  QTemporaryDir work;
  const QString config = work.filePath(QStringLiteral("config.json"));
  const QString text = tunnelConfig(net);
  {
    QFile f(config);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
  }
  const ClashEndpoint endpoint = *ClashEndpoint::fromConfig(text);
  for (auto _ : state) {
    QProcess core;
    core.setProcessChannelMode(QProcess::MergedChannels);
    const auto t0 = Clock::now();
    core.start(realCore(), {QStringLiteral("run"), QStringLiteral("-c"), config, QStringLiteral("-D"),
                            work.path(), QStringLiteral("--disable-color")});
    bool ready = false;
    while (!ready && core.state() != QProcess::NotRunning && Clock::now() - t0 < std::chrono::seconds(10)) {
      ready = kelvra::waitTask(ClashApi::answers(endpoint, 500));
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (!ready) {
      core.waitForFinished(100);
      state.SkipWithError(("the core did not start: " + core.readAll()).constData());
    }
    core.terminate();
    core.waitForFinished(5000);
  }
}
BENCHMARK(BM_TunnelCoreStartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_TunnelHostConnect(benchmark::State& state) {
  PrivateNetwork net;
  if (net.problem) {
    state.SkipWithError(net.problem);
    return;
  }
  PrivateHelper helper;
  if (!helper.ready) {
    state.SkipWithError(("the helper did not start: " + helper.output()).c_str());
    return;
  }
  const std::unique_ptr<Host> host = createPlatformHost();
  const QString config = tunnelConfig(net);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    bool ok = false;
    try {
      ok = kelvra::waitTask(host->connect(config, true, false));
    } catch (const HostError& e) {
      state.SkipWithError((e.message().toStdString() + "\n" + helper.output()).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!ok) state.SkipWithError("the host did not connect");
    kelvra::waitTask(host->disconnect());
  }
}
BENCHMARK(BM_TunnelHostConnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_TunnelPressToConnected(benchmark::State& state) {
  PrivateNetwork net;
  if (net.problem) {
    state.SkipWithError(net.problem);
    return;
  }
  PrivateHelper helper;
  if (!helper.ready) {
    state.SkipWithError(("the helper did not start: " + helper.output()).c_str());
    return;
  }
  const bool killSwitch = state.range(0) != 0;
  kelvra::waitTask(KillSwitchStore().write(killSwitch));
  L::lang = AppLang::en;
  const std::unique_ptr<Host> host = createPlatformHost();
  const QString prefsFile = scratch().filePath(QStringLiteral("prefs.ini"));
  AppPrefs prefs([prefsFile] { return std::make_unique<QSettings>(prefsFile, QSettings::IniFormat); });
  kelvra::waitTask(prefs.init());
  prefs.setDesktopTunnel(true);
  ClientGraph::Options options;
  options.host = host.get();
  options.prefs = &prefs;
  options.api = ApiConfig("http://127.0.0.1:9");
  ClientGraph client(std::move(options));
  client.auth()->continueAsGuest();
  VpnService& service = *client.vpn();
  ConnectFlow& flow = *client.flow();
  auto ui = std::make_shared<Ui>();

  VpnServerInfo key;
  key.id = QStringLiteral("key-tunnel-bench");
  key.country = QStringLiteral("192.0.2.10:443");
  key.city = QStringLiteral("Bench");
  key.real = true;
  key.link = kTunnelLink;

  for (auto _ : state) {
    QEventLoop loop;
    Clock::time_point t1;
    const auto id = service.addListener([&] {
      const auto s = service.state();
      if (s == VpnConnectionState::connected || s == VpnConnectionState::error) {
        t1 = Clock::now();
        loop.quit();
      }
    });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    const auto t0 = Clock::now();
    auto task = flow.start(ui, key);
    loop.exec();
    service.removeListener(id);
    if (service.state() != VpnConnectionState::connected) {
      state.SkipWithError(("no connection: " + service.errorMessage().value_or(QString()).toStdString() +
                           "\n" + helper.output())
                              .c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    kelvra::waitTask(std::move(task));
    kelvra::waitTask(service.disconnect());
  }
  // Tunnel mode stays off for the proxy benches.
  prefs.setDesktopTunnel(false);
  kelvra::waitTask(KillSwitchStore().write(false));
}
BENCHMARK(BM_TunnelPressToConnected)
    ->ArgName("kill_switch")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// A loopback HTTP server that answers every GET with `size` bytes, on its own threads.
class BulkServer {
 public:
  explicit BulkServer(std::size_t size) : _size(size) {
    _fd = minihttp::listenTcp("127.0.0.1", 0, &_port);
    std::thread([this] {
      for (;;) {
        const int fd = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::thread([this, fd] {
          char head[4096];
          std::string got;
          while (got.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, head, sizeof head, 0);
            if (n <= 0) break;
            got.append(head, static_cast<std::size_t>(n));
          }
          const std::string chunk(1 << 20, 'k');
          minihttp::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(_size) +
                                    "\r\nConnection: close\r\n\r\n");
          for (std::size_t sent = 0; sent < _size; sent += chunk.size())
            if (!minihttp::sendAll(fd, chunk.substr(0, std::min(chunk.size(), _size - sent)))) break;
          ::close(fd);
        }).detach();
      }
    }).detach();
  }
  int port() const { return _port; }

 private:
  std::size_t _size;
  int _fd = -1;
  int _port = 0;
};

// Seconds curl takes for `url`, through `proxy` when given; negative on failure.
double curlSeconds(const QString& url, const QString& proxy = {}) {
  QProcess curl;
  QStringList args{QStringLiteral("-sS"),
                   QStringLiteral("-o"),
                   QStringLiteral("/dev/null"),
                   QStringLiteral("-w"),
                   QStringLiteral("%{time_total} %{size_download}"),
                   QStringLiteral("--noproxy")};
  // Only the proxy given here, whatever the environment says.
  if (proxy.isEmpty())
    args << QStringLiteral("*");
  else
    args << QString() << QStringLiteral("-x") << proxy;
  args << url;
  curl.start(QStringLiteral("curl"), args);
  if (!curl.waitForFinished(120000) || curl.exitCode() != 0) return -1;
  const QStringList out = QString::fromUtf8(curl.readAllStandardOutput()).split(QLatin1Char(' '));
  return out.value(1).toLongLong() == 100LL * 1024 * 1024 ? out.value(0).toDouble() : -1;
}

void BM_Download100MB(benchmark::State& state) {
  const BulkServer bulk(100u * 1024 * 1024);
  // The far end: a VLESS server run by the same core, on loopback.
  QProcess server;
  const int serverPort = [] {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
  }();
  const QString serverConfig = scratch().filePath(QStringLiteral("server.json"));
  {
    QFile f(serverConfig);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // It resolves the download's name itself, to loopback: nothing is looked up elsewhere.
    f.write(QStringLiteral(R"({"log":{"level":"error"},"dns":{"servers":[{"type":"hosts","tag":"hosts",)"
                           R"("predefined":{"bulk.kelvra-bench.test":"127.0.0.1"}}]},)"
                           R"("inbounds":[{"type":"vless","listen":"127.0.0.1",)"
                           R"("listen_port":%1,"users":[{"uuid":"0f2a5a1e-3c4d-4e5f-8a9b-112233445566"}]}],)"
                           R"("outbounds":[{"type":"direct"}],"route":{"default_domain_resolver":"hosts"}})")
                .arg(serverPort)
                .toUtf8());
  }
  server.start(realCore(), {QStringLiteral("run"), QStringLiteral("-c"), serverConfig});
  server.waitForStarted();
  const std::unique_ptr<Host> host = createPlatformHost();
  const QString link =
      QStringLiteral("vless://0f2a5a1e-3c4d-4e5f-8a9b-112233445566@127.0.0.1:%1?type=tcp#Bulk")
          .arg(serverPort);
  if (!kelvra::waitTask(
          host->connect(SingBoxConfigBuilder::build(std::nullopt, {}, DomainRoutingRule(), false, link,
                                                    SingBoxConfigBuilder::newClashSecret()),
                        false, false))) {
    state.SkipWithError("the proxy did not come up");
    return;
  }
  // A name, not an address: private addresses go direct by design.
  const QString viaProxy = QStringLiteral("http://bulk.kelvra-bench.test:%1/").arg(bulk.port());
  const QString straight = QStringLiteral("http://127.0.0.1:%1/").arg(bulk.port());
  double direct = 0, proxied = 0;
  for (auto _ : state) {
    const double d = curlSeconds(straight);
    const double p = curlSeconds(viaProxy, QStringLiteral("http://127.0.0.1:20808"));
    if (d <= 0 || p <= 0) {
      state.SkipWithError("a download failed");
      break;
    }
    direct += d;
    proxied += p;
    state.SetIterationTime(p);
  }
  kelvra::waitTask(host->disconnect());
  server.terminate();
  server.waitForFinished(5000);
  const double n = static_cast<double>(state.iterations());
  state.counters["direct_s"] = direct / n;
  state.counters["proxy_s"] = proxied / n;
  state.counters["ratio"] = proxied / direct;
}
BENCHMARK(BM_Download100MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace

int main(int argc, char** argv) {
  // Everything the host layer touches stays in a scratch folder: the core's files, the
  // GSettings key file, the proxy state and the credential file.
  const QString dir = scratch().path();
  qputenv("KELVRA_SINGBOX", realCore().toUtf8());
  qputenv("KELVRA_GSETTINGS_KEYFILE", (dir + QStringLiteral("/gsettings.keyfile")).toUtf8());
  qputenv("KELVRA_PROXY_STATE", (dir + QStringLiteral("/proxy-state.json")).toUtf8());
  qputenv("KELVRA_SECURE_STORE", "file");
  qputenv("KELVRA_SECURE_DIR", dir.toUtf8());
  qputenv("KELVRA_PREFS_FILE", (dir + QStringLiteral("/prefs.ini")).toUtf8());
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
