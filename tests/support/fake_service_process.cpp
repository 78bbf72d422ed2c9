/*
 * Runs the built service emulator as a separate process and learns its address from the "listening
 * on" line it prints. It then talks to the emulator over HTTP with short blocking requests:
 * control() for the control endpoints, requests() and requestPaths() for the request log. start()
 * must succeed before the others, since every URL is built from the origin it sets.
 */
#include "support/fake_service_process.h"

#include "support/test_support.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

FakeServiceProcess::~FakeServiceProcess() {
  if (_process.state() != QProcess::NotRunning) {
    _process.kill();
    _process.waitForFinished(3000);
  }
}

bool FakeServiceProcess::start(const QStringList& args, int timeoutMs) {
  // Port 0 lets the system choose a free port. The emulator's stderr goes to the test output,
  // while its stdout is read below.
  _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  _process.start(
      testsupport::builtProgram(QStringLiteral("tools/fake-service/kelvra-fake-service")),
      QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet")} + args);
  if (!_process.waitForStarted(timeoutMs)) return false;
  QElapsedTimer clock;
  clock.start();
  QByteArray out;
  while (clock.elapsed() < timeoutMs) {
    // A 100 ms wait with no output is fatal only once the process has exited; otherwise the loop
    // keeps reading until timeoutMs.
    if (!_process.waitForReadyRead(100) && _process.state() == QProcess::NotRunning) return false;
    out += _process.readAllStandardOutput();
    // Output can arrive in pieces, so it collects in `out` until both the marker and the newline
    // after it are present; 13 is the length of "listening on ".
    const int at = out.indexOf("listening on ");
    const int end = out.indexOf('\n', at);
    if (at >= 0 && end > at) {
      _origin = QString::fromUtf8(out.mid(at + 13, end - at - 13)).trimmed();
      return true;
    }
  }
  return false;
}

namespace {
// One request to the emulator, run to its end on a private event loop.
QByteArray fetch(const QString& url, const QByteArray* postBody, int* status) {
  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(url)};
  // Every request is labelled as JSON, GETs included.
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setTransferTimeout(5000);
  QNetworkReply* reply = postBody ? manager.post(request, *postBody) : manager.get(request);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Blocks the calling thread until the reply finishes; the 5 s transfer timeout bounds the wait.
  loop.exec();
  *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray body = reply->readAll();
  reply->deleteLater();
  return body;
}
}  // namespace

int FakeServiceProcess::control(const QString& path, const QByteArray& jsonBody) {
  int status = 0;
  fetch(_origin + path, &jsonBody, &status);
  return status;
}

QJsonArray FakeServiceProcess::requests() {
  int status = 0;
  const QByteArray body = fetch(_origin + QStringLiteral("/__fake/requests"), nullptr, &status);
  // A body that does not parse yields an empty array.
  return QJsonDocument::fromJson(body).object().value(QStringLiteral("requests")).toArray();
}

QStringList FakeServiceProcess::requestPaths() {
  QStringList paths;
  for (const QJsonValue& r : requests()) paths << r.toObject().value(QStringLiteral("path")).toString();
  return paths;
}
