// Imports a large base64 subscription through ServersState as the keys screen would, and
// measures the total time and the longest time the event loop was held (the gap between two
// ticks of a 1 ms heartbeat timer). The subscription is served from another thread, so the
// server's own work does not count against the client's loop.
#include "core/async/wait_task.h"
#include "core/storage/app_prefs.h"
#include "core/storage/secure_store.h"
#include "fake_service.h"
#include "features/servers/servers_state.h"
#include "platform/desktop_bridge.h"
#include "platform/fake/fake_host.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Watches the event loop: a 1 ms timer whose longest gap between two ticks is the longest
// stall (less the 1 ms interval).
class Heartbeat {
 public:
  Heartbeat() {
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(1);
    QObject::connect(&_timer, &QTimer::timeout, [this] {
      const qint64 now = _clock.nsecsElapsed();
      _maxGapNs = std::max(_maxGapNs, now - _last);
      _last = now;
    });
  }
  void start() {
    _clock.start();
    _last = 0;
    _maxGapNs = 0;
    _timer.start();
  }
  double stop() {
    _timer.stop();
    const qint64 tail = _clock.nsecsElapsed() - _last;
    return std::max(_maxGapNs, tail) / 1e6;
  }

 private:
  QTimer _timer;
  QElapsedTimer _clock;
  qint64 _last = 0;
  qint64 _maxGapNs = 0;
};

QByteArray subscription(int count) {
  QByteArray lines;
  lines.reserve(count * 180);
  for (int i = 0; i < count; ++i) {
    lines += QStringLiteral(
                 "vless://"
                 "%1-1111-4222-8333-944455556666@node%2.example.org:%3?security=reality&sni=www.example.com"
                 "&fp=chrome&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=6ba8&type=tcp#Node%20%2\n")
                 .arg(i, 8, 16, QLatin1Char('0'))
                 .arg(i)
                 .arg(1000 + i % 50000)
                 .toUtf8();
  }
  return lines.toBase64();
}

struct Run {
  double totalMs;
  double stallMs;
  int added;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser cli;
  QCommandLineOption linksOpt(QStringLiteral("links"), QStringLiteral("Links in the subscription."),
                              QStringLiteral("N"), QStringLiteral("10000"));
  QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("Repetitions."), QStringLiteral("R"),
                             QStringLiteral("5"));
  cli.addOptions({linksOpt, runsOpt});
  cli.addHelpOption();
  cli.process(app);
  const int links = cli.value(linksOpt).toInt();
  const int runs = cli.value(runsOpt).toInt();

  // The subscription server lives on a thread of its own.
  QThread serverThread;
  serverThread.start();
  FakeService* service = nullptr;
  quint16 port = 0;
  {
    QObject context;
    context.moveToThread(&serverThread);
    const QByteArray body = subscription(links);
    QMetaObject::invokeMethod(
        &context,
        [&] {
          service = new FakeService();
          service->setVerbose(false);
          port = service->start();
          FakeService::Script feed;
          feed.status = 200;
          feed.body = body;
          feed.contentType = "text/plain";
          service->script("GET", "/feeds/big", feed);
        },
        Qt::BlockingQueuedConnection);
  }
  if (port == 0) {
    std::fprintf(stderr, "could not listen\n");
    return 1;
  }
  const QString url = QStringLiteral("http://127.0.0.1:%1/feeds/big").arg(port);

  // The probe that an import starts answers after a network-like delay, as a real one would.
  FakeHost host;
  host.delay(QStringLiteral("probe.tcp"), 20);
  DesktopBridge bridge(&host);

  std::vector<double> totals, stalls, reloadStalls, reimportTotals, reimportStalls;
  Heartbeat heartbeat;
  for (int r = 0; r < runs; ++r) {
    QTemporaryDir dir;
    SecureStore::Options o;
    o.mode = SecureStore::Mode::file;
    o.filePath = dir.filePath(QStringLiteral("s.bin"));
    o.keyPath = dir.filePath(QStringLiteral("s.key"));
    o.legacyPath.clear();
    SecureStore store(o);
    const QString prefsFile = dir.filePath(QStringLiteral("prefs.ini"));
    AppPrefs prefs([prefsFile] { return std::make_unique<QSettings>(prefsFile, QSettings::IniFormat); });
    kelvra::waitTask(prefs.init());
    ServersState state(&prefs, ServersStateOptions{QStringLiteral("http://127.0.0.1:9"), &store, &bridge});
    kelvra::waitTask(state.loadCustom());

    // 1. The import itself.
    QElapsedTimer total;
    heartbeat.start();
    total.start();
    const ImportResult result = kelvra::waitTask(state.importKeys(url));
    const double totalMs = total.nsecsElapsed() / 1e6;
    const double stallMs = heartbeat.stop();
    if (result.added != links || !result.errors.isEmpty()) {
      std::fprintf(stderr, "import added %d of %d, %lld errors\n", result.added, links,
                   static_cast<long long>(result.errors.size()));
      return 1;
    }
    totals.push_back(totalMs);
    stalls.push_back(stallMs);

    // 2. The same subscription again: everything is a duplicate.
    heartbeat.start();
    total.start();
    kelvra::waitTask(state.importKeys(url));
    reimportTotals.push_back(total.nsecsElapsed() / 1e6);
    reimportStalls.push_back(heartbeat.stop());

    // 3. The next start: reading and rebuilding 10,000 stored keys.
    ServersState next(&prefs, ServersStateOptions{QStringLiteral("http://127.0.0.1:9"), &store, &bridge});
    heartbeat.start();
    kelvra::waitTask(next.loadCustom());
    reloadStalls.push_back(heartbeat.stop());
    if (next.customServers().size() != links) {
      std::fprintf(stderr, "reload found %lld keys\n", static_cast<long long>(next.customServers().size()));
      return 1;
    }
  }

  std::printf("import of a base64 subscription with %d links over loopback, %d runs\n", links, runs);
  std::printf("  import:        median %.1f ms total, longest event-loop stall %.1f ms (worst run %.1f ms)\n",
              median(totals), median(stalls), *std::max_element(stalls.begin(), stalls.end()));
  // The first run is the first import of this process: nothing is warmed up yet (the network
  // stack, the credential file, the threads' first start).
  std::printf("  first import:  %.1f ms total, longest event-loop stall %.1f ms (fresh process)\n",
              totals.front(), stalls.front());
  std::printf("  re-import:     median %.1f ms total, longest stall %.1f ms\n", median(reimportTotals),
              *std::max_element(reimportStalls.begin(), reimportStalls.end()));
  std::printf("  load at start: longest stall %.1f ms\n",
              *std::max_element(reloadStalls.begin(), reloadStalls.end()));
  const bool met =
      median(totals) <= 250 && totals.front() <= 250 && *std::max_element(stalls.begin(), stalls.end()) <= 16;
  std::printf("  goals (<= 250 ms, the first import included, no stall > 16 ms): %s\n",
              met ? "met" : "NOT met");

  QMetaObject::invokeMethod(
      service, [service] { delete service; }, Qt::BlockingQueuedConnection);
  serverThread.quit();
  serverThread.wait();
  return 0;
}
