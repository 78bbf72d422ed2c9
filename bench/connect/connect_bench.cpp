// Press-to-connected, side by side with the core's own start:
//   BM_CoreStartToReady    the stand-in core alone: process start until its "started" line
//   BM_HostConnect         the host layer alone: "connect" in proxy mode until it answers true
//                          (user core, its readiness, the system proxy)
//   BM_PressToConnected    ConnectFlow.start with a custom key in proxy mode until the service
//                          reads connected: network check, stored settings, configuration,
//                          the host's user core with its readiness wait, the system proxy
// Press-to-connected minus the core's start is what the client adds on top of the core (goal:
// at most 50 ms); the host-connect line shows how much of that is the host layer's.
#include "core/async/wait_task.h"
#include "core/l10n/l.h"
#include "core/net/console_log.h"
#include "core/state/nav_state.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "core/vpn/sing_box_config_builder.h"
#include "features/auth/auth_state.h"
#include "features/client/client_graph.h"
#include "features/connection/desktop_vless_service.h"
#include "features/home/connect_flow.h"
#include "features/servers/servers_state.h"
#include "platform/desktop_bridge.h"
#include "platform/host.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

const QString kLink = QStringLiteral(
    "vless://0f2a5a1e-3c4d-4e5f-8a9b-112233445566@127.0.0.1:9443?security=tls&sni=node.example.net#Bench");

QTemporaryDir& scratch() {
  static QTemporaryDir dir;
  return dir;
}

QString fakes() {
  return QStringLiteral(KELVRA_FAKES_BIN_DIR);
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
  for (auto _ : state) {
    QProcess core;
    core.setProcessChannelMode(QProcess::MergedChannels);
    const auto t0 = Clock::now();
    core.start(fakes() + QStringLiteral("/sing-box"),
               {QStringLiteral("run"), QStringLiteral("-c"), config, QStringLiteral("-D"), scratch().path()});
    QByteArray out;
    while (!out.contains("started") && core.waitForReadyRead(5000)) out += core.readAll();
    const auto t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (!out.contains("started")) state.SkipWithError("the stand-in core did not start");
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
}  // namespace

int main(int argc, char** argv) {
  // Everything the host layer touches stays in a scratch folder: the stand-in core, the
  // stand-in gsettings, the proxy state and the credential file.
  const QString dir = scratch().path();
  qputenv("KELVRA_SINGBOX", (fakes() + QStringLiteral("/sing-box")).toUtf8());
  qputenv("KELVRA_GSETTINGS", (fakes() + QStringLiteral("/gsettings")).toUtf8());
  qputenv("FAKE_GSETTINGS_DIR", (dir + QStringLiteral("/gsettings")).toUtf8());
  QDir().mkpath(dir + QStringLiteral("/gsettings"));
  qputenv("KELVRA_PROXY_STATE", (dir + QStringLiteral("/proxy-state.json")).toUtf8());
  qputenv("KELVRA_SECURE_STORE", "file");
  qputenv("KELVRA_SECURE_DIR", dir.toUtf8());
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
