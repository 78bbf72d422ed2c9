#include "api_client.h"

#include "core/api/session_tokens.h"
#include "core/config/build_settings.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <memory>

ApiConfig ApiConfig::fromBuildSettings() {
  return ApiConfig(BuildSettings::get().apiOrigin);
}

int ApiClient::_timeout(int endpointMs) const {
  return _config.timeoutCapMs ? std::min(endpointMs, *_config.timeoutCapMs) : endpointMs;
}

namespace {
// The coroutine resumes inside the reply's finished() signal, so neither the reply nor its
// network client may be deleted synchronously when the call returns.
struct LaterDeleter {
  void operator()(QObject* o) const {
    if (o) o->deleteLater();
  }
};

// Turns a reply that never got an HTTP status into the transport failure the classifiers know.
TransportException transportFailure(QNetworkReply* reply, const QUrl& url) {
  using K = TransportException::Kind;
  const QString host = url.host();
  const QString detail = reply->errorString();
  switch (reply->error()) {
    case QNetworkReply::HostNotFoundError:
      return {K::hostLookup, QStringLiteral("SocketException: Failed host lookup: '%1'").arg(host)};
    case QNetworkReply::ConnectionRefusedError:
      return {K::refused,
              QStringLiteral("SocketException: Connection refused (%1:%2)").arg(host).arg(url.port())};
    case QNetworkReply::RemoteHostClosedError:
      return {K::closed,
              QStringLiteral("ClientException: Connection closed before the full response was received")};
    case QNetworkReply::TimeoutError:
      return {K::timeout, QStringLiteral("TimeoutException: the connection timed out")};
    case QNetworkReply::SslHandshakeFailedError:
      return {K::tls, QStringLiteral("SocketException: TLS handshake failed: %1").arg(detail)};
    default:
      break;
  }
  if (detail.contains(QLatin1String("unreachable"), Qt::CaseInsensitive))
    return {K::unreachable, QStringLiteral("SocketException: Network is unreachable (%1)").arg(host)};
  return {K::other, QStringLiteral("ClientException: %1").arg(detail)};
}
}  // namespace

QCoro::Task<ApiResponse> ApiClient::send(ApiRequest request, std::optional<QString> bearer) const {
  QUrl url(_config.origin + request.path);
  if (!request.query.isEmpty()) url.setQuery(request.query);

  QNetworkRequest req(url);
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  QByteArray body;
  if (request.json) {
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    body = QJsonDocument(*request.json).toJson(QJsonDocument::Compact);
  }
  if (bearer) req.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + bearer->toUtf8());

  // A network client of its own per call: nothing (cookies, connections, credentials) is
  // carried over from one call to the next.
  std::unique_ptr<QNetworkAccessManager, LaterDeleter> nam(new QNetworkAccessManager());
  std::unique_ptr<QNetworkReply, LaterDeleter> reply;
  if (request.method == "GET")
    reply.reset(nam->get(req));
  else
    reply.reset(nam->sendCustomRequest(req, request.method, body));

  // The time-out covers the whole exchange up to the complete response, not just silence.
  bool timedOut = false;
  const int timeoutMs = _timeout(request.timeoutMs);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
    timedOut = true;
    r->abort();
  });
  timer.start(timeoutMs);
  co_await reply.get();
  timer.stop();

  if (timedOut) {
    throw TransportException(
        TransportException::Kind::timeout,
        QStringLiteral("TimeoutException after %1 ms: %2").arg(timeoutMs).arg(request.describe()));
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) throw transportFailure(reply.get(), url);
  co_return ApiResponse{status.toInt(), reply->readAll()};
}

QCoro::Task<ApiResponse> ApiClient::sendAuthorized(SessionTokens* authPtr, ApiRequest request) const {
  QPointer<SessionTokens> auth(authPtr);
  if (!auth || !auth->accessToken()) throw AuthRequiredException();
  const QString used = *auth->accessToken();
  ApiResponse response = co_await send(request, used);
  if (response.status == 401 && auth) {
    // Another call may have bought a new token while this one was under way: then that
    // token is tried instead of a second refresh.
    bool refreshed = auth->accessToken() && *auth->accessToken() != used;
    if (!refreshed) refreshed = co_await auth->refreshAccessToken();
    if (refreshed && auth && auth->accessToken()) response = co_await send(request, auth->accessToken());
  }
  if (response.status == 401) {
    if (auth && auth->refreshRejected()) co_await auth->markSessionExpired();
    throw AuthRequiredException();
  }
  co_return response;
}
