/*
 * Downloads one subscription address with its own network manager and a single-shot timer. The
 * result is the response body, an ApiException carrying the HTTP status, or a TransportException
 * tagged with a kind (time-out, host lookup, refused or other).
 */
#include "subscription_download.h"

#include "core/api/api_errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace {
// Releases through deleteLater, so the manager and reply are freed on a later event-loop pass
// rather than while the coroutine resumed by their signal is still unwinding.
struct LaterDeleter {
  void operator()(QObject* o) const {
    if (o) o->deleteLater();
  }
};
}  // namespace

namespace SubscriptionDownload {
QCoro::Task<QByteArray> fetch(QString address, int timeoutMs) {
  using K = TransportException::Kind;
  const QUrl url(address);
  if (!url.isValid() || url.host().isEmpty())
    throw TransportException(K::other, QStringLiteral("Invalid URL"));
  QNetworkRequest request(url);
  request.setRawHeader(QByteArrayLiteral("User-Agent"), QByteArray(kUserAgent));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

  // The reply is declared after the manager, so its owner releases it first.
  std::unique_ptr<QNetworkAccessManager, LaterDeleter> nam(new QNetworkAccessManager());
  std::unique_ptr<QNetworkReply, LaterDeleter> reply(nam->get(request));
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  // Aborting finishes the reply and resumes the await below. The flag is what tells a time-out
  // apart, since an aborted reply also reports an error.
  QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
    timedOut = true;
    r->abort();
  });
  timer.start(timeoutMs);
  co_await reply.get();
  timer.stop();

  if (timedOut)
    throw TransportException(K::timeout, QStringLiteral("TimeoutException after %1 ms").arg(timeoutMs));
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No HTTP status means no response arrived, so the failure is classed by the reply's network
  // error code.
  if (!status.isValid()) {
    switch (reply->error()) {
      case QNetworkReply::HostNotFoundError:
        throw TransportException(K::hostLookup,
                                 QStringLiteral("SocketException: Failed host lookup: '%1'").arg(url.host()));
      case QNetworkReply::ConnectionRefusedError:
        throw TransportException(K::refused, QStringLiteral("SocketException: Connection refused"));
      default: {
        // Qt's texts quote the whole address, and a subscription address often carries the
        // user's token: keep only the host.
        QString detail = reply->errorString();
        detail.replace(url.toString(), url.host());
        throw TransportException(K::other, QStringLiteral("ClientException: %1").arg(detail));
      }
    }
  }
  // A 404 gives ApiException "HTTP 404"; any status below 400, 3xx included, returns the body as
  // read.
  if (status.toInt() >= 400) throw ApiException(QStringLiteral("HTTP %1").arg(status.toInt()));
  co_return reply->readAll();
}
}  // namespace SubscriptionDownload
