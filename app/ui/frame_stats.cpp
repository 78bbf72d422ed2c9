/*
 * Installs the frameStats debugging command and the recorder behind it, which is owned by the
 * application object. A reset restarts the clock, clears the counters and, the first time, starts
 * a 1 ms precise heartbeat and hooks the window's frameSwapped. Queries read the counters against
 * that clock, and a query made before any reset is refused.
 */
#include "frame_stats.h"

#include "app/dev_hooks.h"
#include "app/vpn_app.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

namespace {
struct Recorder : QObject {
  QPointer<QQuickWindow> window;
  QTimer heartbeat;
  QElapsedTimer clock;
  qint64 lastTickNs = 0;
  qint64 maxGapNs = 0;
  // A value of -1 means no frame has been seen yet, so the first frame records no gap.
  qint64 lastFrameNs = -1;
  qint64 maxFrameGapNs = 0;
  int frames = 0;
  QMetaObject::Connection frameConnection;

  void reset() {
    clock.start();
    lastTickNs = 0;
    maxGapNs = 0;
    lastFrameNs = -1;
    maxFrameGapNs = 0;
    frames = 0;
    if (!heartbeat.isActive()) {
      heartbeat.setTimerType(Qt::PreciseTimer);
      heartbeat.setInterval(1);
      // Connected only while the heartbeat is not running, so repeated resets add no extra
      // handlers.
      connect(&heartbeat, &QTimer::timeout, this, [this] {
        const qint64 now = clock.nsecsElapsed();
        maxGapNs = std::max(maxGapNs, now - lastTickNs);
        lastTickNs = now;
      });
      heartbeat.start();
    }
    // Without a window no frames are counted; a held connection prevents hooking the signal twice.
    if (window && !frameConnection) {
      frameConnection = connect(
          window, &QQuickWindow::frameSwapped, this,
          [this] {
            const qint64 now = clock.nsecsElapsed();
            if (lastFrameNs >= 0) maxFrameGapNs = std::max(maxFrameGapNs, now - lastFrameNs);
            lastFrameNs = now;
            ++frames;
          },
          Qt::DirectConnection);
    }
  }
};
}  // namespace

void FrameStats::install() {
  auto* recorder = new Recorder;
  recorder->setParent(VpnApp::instance());
  QPointer<Recorder> guard(recorder);
  DevHooks::commands[QStringLiteral("frameStats")] = [guard](const QJsonObject& req) -> QJsonObject {
    if (!guard) return {{"ok", false}, {"error", "no window"}};
    if (req.value(QStringLiteral("reset")).toBool()) {
      if (!guard->window && VpnApp::instance()) guard->window = VpnApp::instance()->window();
      guard->reset();
      return {{"ok", true}};
    }
    if (!guard->clock.isValid()) return {{"ok", false}, {"error", "not started: send reset first"}};
    const qint64 now = guard->clock.nsecsElapsed();
    // The gap still open since the last tick counts too, so a stall in progress shows. The 1 ms
    // interval is subtracted and the result floored at 0: a 5 ms longest gap reports 4 ms.
    const qint64 stall = std::max(guard->maxGapNs, now - guard->lastTickNs);
    return {{"ok", true},
            {"maxStallMs", std::max(0.0, stall / 1e6 - 1.0)},
            {"maxFrameGapMs", guard->maxFrameGapNs / 1e6},
            {"frames", guard->frames},
            {"elapsedMs", now / 1e6}};
  };
}
