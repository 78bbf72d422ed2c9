/*
 * Judges what kind of network the computer is on by fetching three groups of URLs at once and
 * counting how many deliver enough bytes. run() starts one _countReachable per group, and each of
 * those starts one _reachable per target before awaiting any, so every request is in flight
 * together. The three counts then go to verdict(). Each _reachable sends a ranged GET on the
 * shared client, and its own single-shot timer aborts the reply on timeout. Once close() drops the
 * client, a new _reachable returns false at once.
 */
#include "whitelist_probe.h"

#include "core/config/build_settings.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {
// Pairs each URL with the threshold at the same position. URLs past the end of minBytes get 1 and
// surplus thresholds are ignored: four foreign URLs get 1, 65536, 32768, 1.
QVector<ProbeTarget> withThresholds(const QStringList& urls, const QVector<int>& minBytes) {
  QVector<ProbeTarget> out;
  for (int i = 0; i < urls.size(); ++i) out.push_back({urls[i], minBytes.value(i, 1)});
  return out;
}

// Only Qt's connection-level (1–99) and proxy (101–199) error codes count as failure. Errors from
// 201 up pass, so an answered error page is judged by its body size.
bool isNetworkFailure(QNetworkReply::NetworkError e) {
  const int code = static_cast<int>(e);
  return (code >= 1 && code <= 99) || (code >= 101 && code <= 199);
}
}  // namespace

QString netVerdictName(NetVerdict verdict) {
  switch (verdict) {
    case NetVerdict::normal:
      return QStringLiteral("normal");
    case NetVerdict::whitelist:
      return QStringLiteral("whitelist");
    case NetVerdict::partial:
      return QStringLiteral("partial");
    case NetVerdict::noInternet:
      return QStringLiteral("noInternet");
    case NetVerdict::vpnOrAbroad:
      return QStringLiteral("vpnOrAbroad");
  }
  return {};
}

WhitelistProbe::Targets WhitelistProbe::defaultTargets() {
  const BuildSettings& s = BuildSettings::get();
  // Domestic home pages need any answer; the speed-test download and the code-hosting home
  // page must deliver real volume (a captive or filtering box answers small); the blocked
  // site likewise.
  return {withThresholds(s.probeDomestic, {1, 1, 1}), withThresholds(s.probeForeign, {1, 65536, 32768}),
          withThresholds(s.probeBlocked, {8192})};
}

WhitelistProbe::WhitelistProbe(std::unique_ptr<QNetworkAccessManager> client,
                               std::chrono::milliseconds timeout, Targets targets)
    : _client(std::move(client)), _timeout(timeout), _targets(std::move(targets)) {}

WhitelistProbe::~WhitelistProbe() = default;

void WhitelistProbe::close() {
  _client.reset();
}

// Checked in order: d=2, f=0, b=0 gives whitelist, and d=0, f=0, b=1 falls through to noInternet.
// d=2, f=2, b=0 gives partial, and any b≥1 with f≥1 gives vpnOrAbroad.
NetVerdict WhitelistProbe::verdict(int d, int f, int b) {
  if (d == 0 && f == 0 && b == 0) return NetVerdict::noInternet;
  if (b >= 1 && f >= 1) return NetVerdict::vpnOrAbroad;
  if (f == 0 && d >= 1) return NetVerdict::whitelist;
  if (f == 0) return NetVerdict::noInternet;
  if (f >= 3) return NetVerdict::normal;
  return NetVerdict::partial;
}

QCoro::Task<bool> WhitelistProbe::_reachable(ProbeTarget target) {
  if (!_client) co_return false;
  QNetworkRequest request{QUrl(target.url)};
  request.setRawHeader("Range", "bytes=0-131071");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QPointer<QNetworkReply> reply = _client->get(request);
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, reply.data(), [&timedOut, reply] {
    timedOut = true;
    if (reply) reply->abort();
  });
  timer.start(_timeout);
  // An abort on timeout also emits finished, so this await ends within the timeout.
  if (!reply->isFinished()) co_await qCoro(reply.data(), &QNetworkReply::finished);
  if (!reply) co_return false;  // the client was closed meanwhile
  timer.stop();
  // Any status counts: an error page with a long body shows the network delivers data.
  const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  const bool ok = !timedOut && answered && !isNetworkFailure(reply->error()) &&
                  reply->readAll().size() >= target.minBytes;
  reply->deleteLater();
  co_return ok;
}

QCoro::Task<int> WhitelistProbe::_countReachable(const QVector<ProbeTarget>& group) {
  // Start every request first, then collect: the probes of a group run in parallel.
  std::vector<QCoro::Task<bool>> pending;
  for (const auto& target : group) pending.push_back(_reachable(target));
  int count = 0;
  for (auto& task : pending)
    if (co_await task) ++count;
  co_return count;
}

QCoro::Task<NetVerdict> WhitelistProbe::run() {
  auto domestic = _countReachable(_targets.domestic);
  auto foreign = _countReachable(_targets.foreign);
  auto blocked = _countReachable(_targets.blocked);
  const int d = co_await domestic;
  const int f = co_await foreign;
  const int b = std::min(1, co_await blocked);
  co_return verdict(d, f, b);
}
