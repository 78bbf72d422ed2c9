/*
 * Talks to the core's local controller API, whose address and secret are read from the JSON config
 * under experimental.clash_api. Wildcard listen addresses are rewritten to loopback before use.
 * answers() checks that an HTTP reply of any status comes back from /version. listening() checks
 * only that a TCP connection is accepted. totals() reads the upload and download counters from
 * /connections and throws HostError when they cannot be had.
 */
#include "clash_api.h"

#include <QCoro/QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

#include "core/async/signal_wait.h"

std::optional<ClashEndpoint> ClashEndpoint::fromConfig(const QString& config) {
  const QJsonDocument doc = QJsonDocument::fromJson(config.toUtf8());
  const QJsonObject api = doc.object()
                              .value(QLatin1String("experimental"))
                              .toObject()
                              .value(QLatin1String("clash_api"))
                              .toObject();
  const QString controller = api.value(QLatin1String("external_controller")).toString();
  // Invalid JSON or a missing key yields empty objects, so any of these cases ends here with no
  // endpoint; a missing secret becomes empty.
  if (controller.isEmpty()) return std::nullopt;
  return ClashEndpoint{controller, api.value(QLatin1String("secret")).toString()};
}

namespace {
QString controllerHostPort(const QString& controller) {
  // "0.0.0.0:9090" or ":9090" listen everywhere; we talk to it on loopback.
  QString c = controller;
  if (c.startsWith(QLatin1Char(':'))) c.prepend(QLatin1String("127.0.0.1"));
  if (c.startsWith(QLatin1String("0.0.0.0:"))) c.replace(0, 7, QLatin1String("127.0.0.1"));
  if (c.startsWith(QLatin1String("[::]:"))) c.replace(0, 4, QLatin1String("[::1]"));
  return c;
}

struct Answer {
  bool reached = false;
  int status = 0;
  QByteArray body;
  QString error;
};

QCoro::Task<Answer> get(ClashEndpoint endpoint, QString path, int timeoutMs) {
  QNetworkAccessManager manager;
  // The API is on loopback; the desktop's proxy (possibly ourselves) must never be used.
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(QUrl(QStringLiteral("http://") + controllerHostPort(endpoint.controller) + path));
  // The transfer is aborted once no data has moved for timeoutMs.
  request.setTransferTimeout(timeoutMs);
  if (!endpoint.secret.isEmpty()) request.setRawHeader("Authorization", "Bearer " + endpoint.secret.toUtf8());
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  co_await qCoro(reply.get()).waitForFinished();
  Answer answer;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A valid status means the server answered, even with 401 or 500; timeouts and refused
  // connections leave it false.
  answer.reached = status.isValid();
  answer.status = status.toInt();
  answer.body = reply->readAll();
  answer.error = reply->errorString();
  co_return answer;
}
}  // namespace

namespace ClashApi {
QCoro::Task<bool> answers(ClashEndpoint endpoint, int timeoutMs) {
  const QString path = QStringLiteral("/version");
  const Answer answer = co_await get(endpoint, path, timeoutMs);
  // Only reaching the server matters here, so a wrong secret that draws a 401 still counts as
  // answering.
  co_return answer.reached;
}

QCoro::Task<bool> listening(ClashEndpoint endpoint, int timeoutMs) {
  const QUrl url(QStringLiteral("http://") + controllerHostPort(endpoint.controller));
  // A controller with no port gives -1, so it is refused here before any connection is tried.
  if (!url.isValid() || url.host().isEmpty() || url.port() <= 0) co_return false;
  QTcpSocket socket;
  socket.setProxy(QNetworkProxy::NoProxy);
  // A refused connection ends inside connectToHost() or with the next state change; only an
  // accepted one that is still being set up needs the wait.
  socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
  QDeadlineTimer deadline(timeoutMs);
  while ((socket.state() == QAbstractSocket::ConnectingState ||
          socket.state() == QAbstractSocket::HostLookupState) &&
         !deadline.hasExpired()) {
    co_await kelvra::nextSignal(&socket, &QAbstractSocket::stateChanged,
                                static_cast<int>(deadline.remainingTime()));
  }
  const bool connected = socket.state() == QAbstractSocket::ConnectedState;
  // Closes at once without a graceful shutdown, since only the connection state was wanted.
  socket.abort();
  co_return connected;
}

QCoro::Task<TrafficCounters> totals(ClashEndpoint endpoint, int timeoutMs) {
  const QString path = QStringLiteral("/connections");
  const Answer answer = co_await get(endpoint, path, timeoutMs);
  const QString code = QStringLiteral("stats_failed");
  if (!answer.reached)
    throw HostError(code, QStringLiteral("the core's API does not answer: ") + answer.error);
  if (answer.status != 200)
    throw HostError(code, QStringLiteral("the core's API answered HTTP %1").arg(answer.status));
  const QJsonObject body = QJsonDocument::fromJson(answer.body).object();
  const QJsonValue up = body.value(QLatin1String("uploadTotal"));
  const QJsonValue down = body.value(QLatin1String("downloadTotal"));
  if (!up.isDouble() || !down.isDouble())
    throw HostError(code, QStringLiteral("the core's API sent no traffic counters"));
  // JSON numbers arrive as doubles, and the cast truncates any fraction.
  co_return TrafficCounters{static_cast<qint64>(up.toDouble()), static_cast<qint64>(down.toDouble())};
}
}  // namespace ClashApi
