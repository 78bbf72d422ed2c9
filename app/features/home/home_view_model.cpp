/*
 * Turns one connection snapshot into everything the home screen shows: mode, hero word, colour
 * role, button, mascot mood, status line, metric and server chip. derive first folds a busy
 * connect flow into the connecting state, then picks the server to show and fills each part with a
 * switch on the mode. The helpers format durations, clock times, byte counts, phases and subtitles
 * in the current language through L::t. Nothing is kept between calls, so the result depends only
 * on the inputs.
 */
#include "home_view_model.h"

#include "core/l10n/l.h"

#include <QStringList>

using ShellLogic::ConnState;
using ShellLogic::Phase;

namespace HomeViewModel {

// ready is also the fallback for any value the switch does not name.
QString modeName(Mode m) {
  switch (m) {
    case Mode::connected:
      return QStringLiteral("connected");
    case Mode::connecting:
      return QStringLiteral("connecting");
    case Mode::error:
      return QStringLiteral("error");
    case Mode::blocked:
      return QStringLiteral("blocked");
    case Mode::ready:
      break;
  }
  return QStringLiteral("ready");
}

// Negative input clamps to zero; hours appear only from one hour on and are not padded. Example: 3
// 723 000 ms is 3723 s, so h 1, m 2, s 3 gives "1:02:03"; 65 000 ms gives "01:05".
QString _fmtTimer(qint64 ms) {
  const qint64 total = std::max<qint64>(0, ms / 1000);
  const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
  const QString mm = QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
  const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
  return h < 1 ? mm + QLatin1Char(':') + ss
               : QString::number(h) + QLatin1Char(':') + mm + QLatin1Char(':') + ss;
}

// Converted to local time before formatting.
QString _fmtClock(const QDateTime& t) {
  return t.toLocalTime().toString(QStringLiteral("HH:mm"));
}
QString _hhmmss(const QDateTime& t) {
  return t.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// Binary steps of 1024; kilobytes get no decimals, megabytes one, gigabytes two. Example: 1 572
// 864 is under 1 073 741824, so it shows as "1.5 MB"; 3000 shows as "3 KB".
QString _fmtBytes(qint64 n) {
  if (n < 1024) return QString::number(n) + L::t(" Б", " B");
  if (n < 1048576) return QString::number(n / 1024.0, 'f', 0) + L::t(" КБ", " KB");
  if (n < 1073741824) return QString::number(n / 1048576.0, 'f', 1) + L::t(" МБ", " MB");
  return QString::number(n / 1073741824.0, 'f', 2) + L::t(" ГБ", " GB");
}

// none, and any unnamed value, shows as a dash.
QString _phaseLabel(Phase p) {
  switch (p) {
    case Phase::key:
      return L::t("ключ", "key");
    case Phase::permission:
      return L::t("доступ", "access");
    case Phase::core:
      return L::t("ядро", "core");
    case Phase::handshake:
      return L::t("сцепка", "latch");
    case Phase::none:
      break;
  }
  return QStringLiteral("—");
}

// exhausted wins over the attempt count; no status or attempt 0 reads as reconnecting. Example:
// attempt 2, maxAttempts 5 gives "traffic blocked · attempt 2 of 5".
QString _blockedLine(const std::optional<KillSwitchView>& status) {
  QString line = L::t("трафик заблокирован", "traffic blocked");
  if (status && status->exhausted)
    return line +
           L::t(" · нажмите «Отключить», чтобы вернуть интернет", " · tap Disconnect to get internet back");
  if (status && status->attempt > 0)
    return line + L::t(" · попытка ", " · attempt ") + QString::number(status->attempt) +
           L::t(" из ", " of ") + QString::number(status->maxAttempts);
  return line + L::t(" · переподключение", " · reconnecting");
}

// Checked in order: a custom key shows its host and protocol, a non-real entry shows demo, a real
// server without a latency falls back to the vless label. Example: id "de-1" with 42 ms gives
// "de-1 · 42 ms".
QString _subtitle(const ServerView& server, std::optional<int> latencyMs) {
  if (server.customKey) return server.customHost + QStringLiteral(" · ") + server.protocolLabel;
  if (!server.real) return server.id + QStringLiteral(" · ") + L::t("демо", "demo");
  if (!latencyMs) return server.id + QStringLiteral(" · vless");
  return server.id + QStringLiteral(" · ") + QString::number(*latencyMs) + QLatin1Char(' ') +
         L::t("мс", "ms");
}

// While connected the tunnel actually active decides; before that the desktopTunnel preference
// does.
QString _routeKind(const ServerView& server, bool connected, bool tunnelActive, bool desktopTunnel) {
  if (!server.real) return L::t("ДЕМО", "DEMO");
  const bool tunnel = connected ? tunnelActive : desktopTunnel;
  return server.protocolLabel + (tunnel ? L::t(" · ТУННЕЛЬ", " · TUNNEL") : L::t(" · ПРОКСИ", " · PROXY"));
}

HomeView derive(const Inputs& in) {
  const ConnectionSnapshot& s = in.snapshot;
  HomeView v;
  // A running connect flow shows as connecting whatever the service reports.
  const ConnState effective = s.flowBusy ? ConnState::connecting : s.state;
  switch (effective) {
    case ConnState::disconnected:
      v.mode = Mode::ready;
      break;
    case ConnState::connecting:
      v.mode = Mode::connecting;
      break;
    case ConnState::connected:
      v.mode = Mode::connected;
      break;
    case ConnState::error:
      v.mode = Mode::error;
      break;
    case ConnState::blocked:
      v.mode = Mode::blocked;
      break;
  }
  // The service's own phase is shown only once the flow is no longer busy.
  v.phase = s.flowBusy ? Phase::key : s.phase;
  // 2 for connected, 1 for connecting, 0 for ready, error and blocked alike.
  v.tone = effective == ConnState::connected ? 2 : effective == ConnState::connecting ? 1 : 0;
  // Only ready and error let the user pick a server.
  v.pickMode = v.mode == Mode::ready || v.mode == Mode::error;

  // The server in use wins over the selection for display; in pick mode chip and metric follow the
  // selection instead.
  const std::optional<ServerView>& shown = s.current ? s.current : s.selected;
  const std::optional<ServerView>& server = v.pickMode ? s.selected : shown;
  // The service's error is preferred; the flow's error shows only when the service has none.
  const QString errorText = !s.serviceError.isEmpty() ? s.serviceError : s.flowError;

  switch (v.mode) {
    case Mode::connected:
      v.heroWord = L::t("Защищено", "Protected");
      v.slashRole = QStringLiteral("cream");
      v.button = ButtonKind::disconnect;
      v.mascotMood = 2;
      v.brandOpacity = 1.0;
      break;
    case Mode::connecting:
      v.heroWord = L::t("Подключение", "Connecting");
      v.slashRole = QStringLiteral("cream");
      v.button = ButtonKind::cancel;
      v.mascotMood = 1;
      v.brandOpacity = 0.7;
      break;
    // error, ready and blocked leave brandOpacity at the HomeView default.
    case Mode::error:
      v.heroWord = L::t("Не удалось", "Failed");
      v.slashRole = QStringLiteral("errorText");
      v.button = ButtonKind::retry;
      v.mascotMood = 3;
      break;
    case Mode::ready:
      v.heroWord = L::t("Не защищено", "Not protected");
      v.slashRole = QStringLiteral("creamDim");
      v.button = ButtonKind::connect;
      v.mascotMood = 0;
      break;
    case Mode::blocked:
      v.heroWord = L::t("Обрыв", "Dropped");
      v.slashRole = QStringLiteral("errorText");
      v.button = ButtonKind::disconnect;
      v.mascotMood = 3;
      break;
  }

  // Example: elapsedMs 60 000 plus 5 000 since the snapshot gives "01:05"; a negative gap counts
  // as zero.
  if (v.mode == Mode::connected) v.timer = _fmtTimer(s.elapsedMs + std::max<qint64>(0, in.msSinceSnapshot));

  // The status line under the hero word.
  switch (v.mode) {
    case Mode::connected: {
      QStringList parts;
      // Missing pieces are left out rather than added empty, so the join never yields doubled
      // separators.
      if (s.connectedAt.isValid()) parts << L::t("с ", "since ") + _fmtClock(s.connectedAt);
      if (shown) {
        // A custom key shows its city name, since its id is not shown to the user.
        parts << (shown->customKey ? shown->cityName : shown->id);
        parts << _routeKind(*shown, true, s.tunnelActive, in.desktopTunnel);
      }
      if (!s.exitInfo.isEmpty()) parts << L::t("выход ", "exit ") + s.exitInfo;
      v.statusLine = parts.join(QStringLiteral(" · "));
      v.statusMaxLines = 1;
      break;
    }
    case Mode::connecting:
      if (shown)
        v.statusLine = shown->label + QStringLiteral(" · ") +
                       _routeKind(*shown, false, s.tunnelActive, in.desktopTunnel);
      // Unlike connected, which caps the line at 1; error, ready and blocked keep the default.
      v.statusMaxLines = 0;
      break;
    case Mode::error:
      // An empty error still shows a text, never a blank line.
      v.statusLine = errorText.isEmpty() ? L::t("неизвестная ошибка", "unknown error") : errorText;
      v.statusIsError = true;
      break;
    case Mode::ready:
      v.statusLine = L::t("трафик виден провайдеру · ", "your ISP can see your traffic · ") +
                     (shown ? (shown->customKey ? shown->cityName : shown->label) : QStringLiteral("—"));
      break;
    case Mode::blocked:
      v.statusLine = _blockedLine(s.killSwitch);
      break;
  }

  // The metric beside the chip.
  switch (v.mode) {
    case Mode::connected:
      v.metricCaption = L::t("трафик", "traffic");
      v.metricValue = _fmtBytes(s.bytesUp + s.bytesDown);
      break;
    case Mode::connecting:
      v.metricCaption = L::t("этап", "stage");
      v.metricValue = _phaseLabel(v.phase);
      break;
    case Mode::error:
      v.metricCaption = L::t("статус", "status");
      v.metricValue = L::t("ошибка", "error");
      break;
    case Mode::ready:
      v.metricCaption = L::t("режим", "mode");
      // Custom key first, then demo; any other case, including no server, shows the network.
      v.metricValue = server && server->customKey ? L::t("свой ключ", "own key")
                      : server && !server->real   ? L::t("демо", "demo")
                                                  : L::t("сеть Kelvra", "Kelvra network");
      break;
    case Mode::blocked:
      v.metricCaption = L::t("трафик", "traffic");
      v.metricValue = L::t("заблокирован", "blocked");
      break;
  }

  // Without a server hasChip stays false and the chip fields stay empty.
  if (server) {
    v.hasChip = true;
    v.chipCode = server->countryCode;
    v.chipCity = server->cityName;
    v.chipSubtitle = _subtitle(*server, s.latencyMs);
  }

  // Only a guest in ready mode with a real catalogue server selected gets the note.
  v.guestNote =
      v.mode == Mode::ready && !s.signedIn && s.selected && s.selected->real && !s.selected->customKey;
  // Guests are always tagged demo; a signed-in account with an empty plan shows "free".
  v.planTag = !s.signedIn ? L::t("демо", "demo") : (s.plan.isEmpty() ? QStringLiteral("free") : s.plan);
  return v;
}

}  // namespace HomeViewModel
