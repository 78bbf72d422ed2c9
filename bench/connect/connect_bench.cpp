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
//                          helper (its checks, the core's launch) until the core is ready
//   BM_TunnelPressToConnected/kill_switch:0|1
//                          ConnectFlow.start in tunnel mode until the service reads connected:
//                          as in proxy mode, plus the helper's status check, the helper's start
//                          and, with the kill switch on, the guard raised before the core starts
//   BM_Download100MB       100 MB over loopback HTTP, straight and through the connected proxy
//                          (a VLESS server run by the same core); counters give both times and
//                          their ratio. The client is not in the data path: this is the core's
//                          own cost.
// The press benches start the core alone before every press, with the same configuration, and
// report both medians and the median of their differences (over_p50_ms): what the client adds
// on top of the core (goal: at most 50 ms in either mode). The host-connect lines show how much
// of that is the host layer's. Timings on a shared machine are noisy: compare builds in one run.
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
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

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

double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

double millisBetween(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The core alone with `config` (run from `dir`): milliseconds from its start until its control
// API answers, asked every millisecond; nothing (and the core's output in `failure`) when it did
// not start.
std::optional<double> coreStartToReady(const QString& config, const QString& dir, std::string* failure) {
  const QString path = dir + QStringLiteral("/alone.json");
  {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(config.toUtf8());
  }
  const ClashEndpoint endpoint = *ClashEndpoint::fromConfig(config);
  QProcess core;
  core.setProcessChannelMode(QProcess::MergedChannels);
  const auto t0 = Clock::now();
  core.start(realCore(), {QStringLiteral("run"), QStringLiteral("-c"), path, QStringLiteral("-D"), dir,
                          QStringLiteral("--disable-color")});
  bool ready = false;
  while (!ready && core.state() != QProcess::NotRunning && Clock::now() - t0 < std::chrono::seconds(10)) {
    ready = kelvra::waitTask(ClashApi::answers(endpoint, 500));
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto t1 = Clock::now();
  if (!ready) {
    core.waitForFinished(200);
    *failure = "the core did not start: " + core.readAll().toStdString();
  }
  core.terminate();
  core.waitForFinished(5000);
  if (!ready) return std::nullopt;
  return millisBetween(t0, t1);
}

void coreStartBench(benchmark::State& state, const QString& config) {
  QTemporaryDir dir;
  std::vector<double> samples;
  for (auto _ : state) {
    std::string failure;
    const std::optional<double> ms = coreStartToReady(config, dir.path(), &failure);
    if (!ms) {
      state.SkipWithError(failure.c_str());
      break;
    }
    samples.push_back(*ms);
    state.SetIterationTime(*ms / 1000);
  }
  state.counters["p50_ms"] = median(samples);
}

void BM_CoreStartToReady(benchmark::State& state) {
  coreStartBench(state, SingBoxConfigBuilder::build(std::nullopt, {}, DomainRoutingRule(), false, kLink,
                                                    SingBoxConfigBuilder::newClashSecret()));
}
BENCHMARK(BM_CoreStartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void hostConnectBench(benchmark::State& state, const QString& config, bool tunnel) {
  const std::unique_ptr<Host> host = createPlatformHost();
  std::vector<double> samples;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    bool ok = false;
    try {
      ok = kelvra::waitTask(host->connect(config, tunnel, false));
    } catch (const HostError& e) {
      state.SkipWithError(e.message().toStdString().c_str());
      break;
    }
    const double ms = millisBetween(t0, Clock::now());
    if (!ok) {
      state.SkipWithError("the host did not connect");
      break;
    }
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000);
    kelvra::waitTask(host->disconnect());
  }
  state.counters["p50_ms"] = median(samples);
}

void BM_HostConnect(benchmark::State& state) {
  hostConnectBench(state,
                   SingBoxConfigBuilder::build(std::nullopt, {}, DomainRoutingRule(), false, kLink,
                                               SingBoxConfigBuilder::newClashSecret()),
                   false);
}
BENCHMARK(BM_HostConnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Presses connect as the home screen does, with a custom key, in the mode the stored settings
// name, and times it until the service reads connected. Before every press the core alone
// starts with `aloneConfig` (the same configuration the connection writes, less its fresh
// secret), so that both are measured under the same load; the counters give both medians and
// the median of their differences, which is what the client adds on top of the core.
void pressBench(benchmark::State& state, bool tunnel, const QString& link, const QString& aloneConfig) {
  L::lang = AppLang::en;
  const std::unique_ptr<Host> host = createPlatformHost();
  const QString prefsFile = scratch().filePath(QStringLiteral("prefs.ini"));
  AppPrefs prefs([prefsFile] { return std::make_unique<QSettings>(prefsFile, QSettings::IniFormat); });
  kelvra::waitTask(prefs.init());
  prefs.setDesktopTunnel(tunnel);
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
  key.country = QUrl(link).host() + QStringLiteral(":") + QString::number(QUrl(link).port());
  key.city = QStringLiteral("Bench");
  key.real = true;
  key.link = link;

  QTemporaryDir aloneDir;
  std::vector<double> core, press, over;
  for (auto _ : state) {
    std::string failure;
    const std::optional<double> alone = coreStartToReady(aloneConfig, aloneDir.path(), &failure);
    if (!alone) {
      state.SkipWithError(failure.c_str());
      break;
    }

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
      state.SkipWithError(
          ("no connection: " + service.errorMessage().value_or(QString()).toStdString()).c_str());
      break;
    }
    const double ms = millisBetween(t0, t1);
    state.SetIterationTime(ms / 1000);
    core.push_back(*alone);
    press.push_back(ms);
    over.push_back(ms - *alone);
    kelvra::waitTask(std::move(task));
    kelvra::waitTask(service.disconnect());
  }
  state.counters["core_p50_ms"] = median(core);
  state.counters["press_p50_ms"] = median(press);
  state.counters["over_p50_ms"] = median(over);
  prefs.setDesktopTunnel(false);
}

void BM_PressToConnected(benchmark::State& state) {
  pressBench(state, false, kLink,
             SingBoxConfigBuilder::build(std::nullopt, {}, DomainRoutingRule(), false, kLink,
                                         SingBoxConfigBuilder::newClashSecret()));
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
// machine with one wired link looks to the client. The other end stays in the namespace too
// and forwards nothing, so whatever is sent out ends there. Programs started meanwhile (the
// helper, the core, ip) live in it; it goes away with the last of them.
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

// Runs `bench` inside the private network with the private helper serving there.
template <class Bench>
void inPrivateNetwork(benchmark::State& state, bool withHelper, Bench bench) {
  PrivateNetwork net;
  if (net.problem) {
    state.SkipWithError(net.problem);
    return;
  }
  std::optional<PrivateHelper> helper;
  if (withHelper) {
    helper.emplace();
    if (!helper->ready) {
      state.SkipWithError(("the helper did not start: " + helper->output()).c_str());
      return;
    }
  }
  bench(net);
}

void BM_TunnelCoreStartToReady(benchmark::State& state) {
  inPrivateNetwork(state, false,
                   [&](const PrivateNetwork& net) { coreStartBench(state, tunnelConfig(net)); });
}
BENCHMARK(BM_TunnelCoreStartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_TunnelHostConnect(benchmark::State& state) {
  inPrivateNetwork(state, true,
                   [&](const PrivateNetwork& net) { hostConnectBench(state, tunnelConfig(net), true); });
}
BENCHMARK(BM_TunnelHostConnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_TunnelPressToConnected(benchmark::State& state) {
  inPrivateNetwork(state, true, [&](const PrivateNetwork& net) {
    const bool killSwitch = state.range(0) != 0;
    kelvra::waitTask(KillSwitchStore().write(killSwitch));
    pressBench(state, true, kTunnelLink, tunnelConfig(net));
    kelvra::waitTask(KillSwitchStore().write(false));
  });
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
