#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for tests that need a real socket: each request is
// answered by a handler (or deliberately left hanging), and every request line is recorded,
// so a test can also tell that a request came through it as a proxy (absolute-form target).

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

struct HttpRequest {
  QByteArray method;
  QByteArray target;                     // as sent: "/path" or, through a proxy, "http://host/path"
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QString path() const { return QUrl(QString::fromLatin1(target)).path(); }
};

struct HttpAnswer {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "text/plain";
  bool hang = false;  // never answer (the client must time out)
  int delayMs = 0;    // answer after this long
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;

  explicit LoopbackHttpServer(Handler handler = nullptr) : _handler(std::move(handler)) {
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) _accept(socket);
    });
  }
  ~LoopbackHttpServer() {
    for (auto& s : _open)
      if (s) s->abort();
  }

  void setHandler(Handler handler) { _handler = std::move(handler); }
  quint16 port() const { return _server.serverPort(); }
  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
  QString url(const QString& path) const { return origin() + path; }
  const std::vector<HttpRequest>& requests() const { return _requests; }

 private:
  void _accept(QTcpSocket* socket) {
    _open.emplace_back(socket);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const int end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      const QList<QByteArray> lines = buffer->left(end).split('\n');
      buffer->clear();
      HttpRequest request;
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.target = first.value(1);
      for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
          request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
      }
      _requests.push_back(request);
      const HttpAnswer answer = _handler ? _handler(request) : HttpAnswer{404, "not found"};
      if (answer.hang) return;
      QPointer<QTcpSocket> guard(socket);
      auto send = [guard, answer] {
        if (!guard) return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
        out += "Content-Type: " + answer.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += answer.body;
        guard->write(out);
        guard->disconnectFromHost();
      };
      if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, socket, send);
      else
        send();
    });
  }

  QTcpServer _server;
  Handler _handler;
  std::vector<HttpRequest> _requests;
  std::vector<QPointer<QTcpSocket>> _open;
};

}  // namespace testsupport
