/*
 * Checks a connection by fetching HTTP endpoints and reading the answer. checkTunnel takes the two
 * URLs from the options or the build settings and builds an HTTP proxy when one is given. It
 * probes the trace URL, and the connectivity URL only when the trace probe fails. probe() owns its
 * own client and reply, keeps a time-out per stage and turns the status, the error or a key=value
 * body into a TunnelCheck.
 */
#include "tunnel_check.h"

#include "core/config/build_settings.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace {

// Qt numbers connection errors 1 to 99 and proxy errors 101 to 199; both count as socket-level
// failures here.
bool isSocketError(QNetworkReply::NetworkError e) {
  const int code = static_cast<int>(e);
  return (code >= 1 && code <= 99) || (code >= 101 && code <= 199);
}

// The first line starting with "name=" wins and its value is trimmed; no match gives nullopt,
// while an empty value gives an empty string.
std::optional<QString> valueOf(const QStringList& lines, const QString& name) {
  const QString prefix = name + QLatin1Char('=');
  for (const QString& line : lines) {
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
  }
  return std::nullopt;
}

TunnelCheck failed(const QString& reason) {
  return TunnelCheck{false, std::nullopt, std::nullopt, reason};
}

// One probe of one URL over a client of its own, which goes away with the probe in every case.
QCoro::Task<TunnelCheck> probe(QUrl url, std::optional<QNetworkProxy> proxy,
                               std::chrono::milliseconds stage) {
  QNetworkAccessManager client;
  client.setProxy(proxy ? *proxy : QNetworkProxy(QNetworkProxy::NoProxy));
  // Replies are not deleted by the client; the unique_ptr below owns the reply and, being declared
  // later, is destroyed before the client.
  client.setAutoDeleteReplies(false);
  QNetworkRequest request(url);
  // The cache is neither read nor written, so every probe reaches the network.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  std::unique_ptr<QNetworkReply> reply(client.get(request));

  // Each stage (connect and send, the response head, the body) gets the full time-out; the
  // timer restarts as the reply moves from one stage to the next.
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  QNetworkReply* raw = reply.get();
  // The flag marks an abort by this timer, which Qt itself reports only as a cancelled operation.
  QObject::connect(&timer, &QTimer::timeout, raw, [&timedOut, raw] {
    timedOut = true;
    raw->abort();
  });
  // Each stage event restarts the timer, so a slow but progressing reply survives; with 8 s per
  // stage a probe can take about 24 s in all.
  QObject::connect(raw, &QNetworkReply::requestSent, &timer, [&timer, stage] { timer.start(stage); });
  QObject::connect(raw, &QNetworkReply::metaDataChanged, &timer, [&timer, stage] { timer.start(stage); });
  timer.start(stage);
  if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
  timer.stop();

  const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // The HTTP status is checked first: any status other than 200 or 204 fails with that code, even
  // when the reply also carries an error.
  if (statusAttr.isValid()) {
    const int status = statusAttr.toInt();
    if (status != 200 && status != 204) co_return failed(QStringLiteral("HTTP %1").arg(status));
  }
  // An abort by the timer and Qt's own time-out give the same no-answer reason.
  if (timedOut || raw->error() == QNetworkReply::TimeoutError) co_return failed(QStringLiteral("нет ответа"));
  if (raw->error() != QNetworkReply::NoError) {
    const QString message = raw->errorString().trimmed();
    // A socket-level error with no message gets the no-connection reason; other errors use Qt's
    // message, or the numeric code when the message is empty.
    if (isSocketError(raw->error()) && message.isEmpty()) co_return failed(QStringLiteral("нет соединения"));
    co_return failed(message.isEmpty() ? QStringLiteral("ошибка %1").arg(int(raw->error())) : message);
  }

  const QString body = QString::fromUtf8(raw->readAll());
  // An empty body counts as success without exit details.
  if (body.trimmed().isEmpty()) co_return TunnelCheck{true, std::nullopt, std::nullopt, std::nullopt};
  const QStringList lines = body.split(QLatin1Char('\n'));
  const auto ip = valueOf(lines, QStringLiteral("ip"));
  auto loc = valueOf(lines, QStringLiteral("loc"));
  // An empty loc is dropped; a non-empty body with a missing or empty ip is an unreadable answer.
  if (loc && loc->isEmpty()) loc.reset();
  if (ip && !ip->isEmpty()) co_return TunnelCheck{true, ip, loc, std::nullopt};
  co_return failed(QStringLiteral("непонятный ответ"));
}

}  // namespace

QString TunnelCheck::exit() const {
  QStringList parts;
  if (ip) parts << *ip;
  if (loc) parts << *loc;
  return parts.join(QStringLiteral(" · "));
}

QCoro::Task<TunnelCheck> checkTunnel(std::optional<QString> proxyHost, std::optional<quint16> proxyPort,
                                     TunnelCheckOptions options) {
  const BuildSettings& settings = BuildSettings::get();
  const QUrl trace(options.traceUrl.isEmpty() ? settings.traceUrl : options.traceUrl);
  const QUrl connectivity(options.connectivityUrl.isEmpty() ? settings.connectivityUrl
                                                            : options.connectivityUrl);
  std::optional<QNetworkProxy> proxy;
  // A proxy is used only when both host and port are given; either one alone means the request
  // goes direct.
  if (proxyHost && proxyPort) proxy = QNetworkProxy(QNetworkProxy::HttpProxy, *proxyHost, *proxyPort);

  TunnelCheck first = co_await probe(trace, proxy, options.stageTimeout);
  if (first.ok) co_return first;
  TunnelCheck second = co_await probe(connectivity, proxy, options.stageTimeout);
  // When both probes fail, the trace probe's reason is the one reported.
  co_return second.ok ? second : first;
}
