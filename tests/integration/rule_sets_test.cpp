// RuleSets::unreachable against a small HTTP server on loopback.
#include "core/vpn/rule_sets.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {
// Answers each request by path: a status with a body of the given size, or never (the
// connection is held open without a byte). Records the requests it saw.
class TinyHttpServer : public QObject {
 public:
  // Paths with no entry in answers get this default: a 404 with an empty body.
  struct Answer {
    int status = 404;
    qsizetype bodyBytes = 0;
    bool hang = false;
  };

  TinyHttpServer() {
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
      // Drains every pending connection, since one newConnection signal can stand for several.
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        // Parenting the socket to the server object deletes it together with the server.
        socket->setParent(this);
        // Each connection gets its own buffer, shared with its readyRead handler, so a request
        // split across reads is joined until the blank line ending the headers.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          buffer->append(socket->readAll());
          if (!buffer->contains("\r\n\r\n")) return;
          const QByteArray head = buffer->left(buffer->indexOf("\r\n\r\n"));
          buffer->clear();
          requests << head;
          // The path is the second space-separated word of the request line, e.g. "GET /sets/a.srs
          // HTTP/1.1" gives "/sets/a.srs"; a missing word gives an empty path and so the default
          // answer.
          const QByteArray path = head.split(' ').value(1);
          const Answer answer = answers.count(path) ? answers.at(path) : Answer{};
          // A hanging answer records the request but writes nothing and keeps the socket open, so
          // only the caller's timeout ends the wait.
          if (answer.hang) return;
          // Content-Length matches the body of 'x' bytes, and "Connection: close" plus the
          // disconnect after writing end the exchange.
          QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) +
                             " X\r\nContent-Length: " + QByteArray::number(answer.bodyBytes) +
                             "\r\nConnection: close\r\n\r\n";
          reply += QByteArray(answer.bodyBytes, 'x');
          socket->write(reply);
          socket->disconnectFromHost();
        });
      }
    });
    // Port 0 lets the OS pick a free loopback port; base() reads the chosen one back.
    _server.listen(QHostAddress::LocalHost, 0);
  }

  QString base() const { return QStringLiteral("http://127.0.0.1:%1/sets").arg(_server.serverPort()); }
  void close() { _server.close(); }

  std::map<QByteArray, Answer> answers;
  QList<QByteArray> requests;

 private:
  QTcpServer _server;
};

QStringList tags(const QList<RuleSet>& sets) {
  QStringList out;
  for (const auto& s : sets) out << s.tag();
  return out;
}
}  // namespace

TEST(RuleSets, CatalogueAndUrls) {
  EXPECT_EQ(tags(RuleSets::all()),
            (QStringList{QStringLiteral("geosite-ru-blocked"), QStringLiteral("geoip-ru-blocked"),
                         QStringLiteral("geoip-ru-blocked-community")}));
  // A set's URL is the base, "/rule-set-geoip/" (for geoip sets), the tag and ".srs".
  EXPECT_EQ(RuleSets::all()[2].url(QStringLiteral("https://h.example/r")),
            QStringLiteral("https://h.example/r/rule-set-geoip/geoip-ru-blocked-community.srs"));
}

TEST(RuleSets, ReportsSetsThatDoNotAnswer200Or206InCatalogueOrder) {
  TinyHttpServer server;
  server.answers["/sets/rule-set-geosite/geosite-ru-blocked.srs"] = {206, 1024, false};
  // A server that ignores the range and sends the whole list still counts as reachable.
  server.answers["/sets/rule-set-geoip/geoip-ru-blocked.srs"] = {200, 4 * 1024 * 1024, false};
  server.answers["/sets/rule-set-geoip/geoip-ru-blocked-community.srs"] = {404, 10, false};

  const auto unreachable = QCoro::waitFor(RuleSets::unreachable(server.base(), std::chrono::seconds(5)));
  // Only the 404 counts: 206 and 200 are both taken as reachable.
  EXPECT_EQ(tags(unreachable), QStringList{QStringLiteral("geoip-ru-blocked-community")});
  ASSERT_EQ(server.requests.size(), 3);
  for (const QByteArray& head : server.requests) {
    EXPECT_TRUE(head.startsWith("GET /sets/rule-set-")) << head.toStdString();
    // Each probe must ask for the first 1024 bytes only. The head is lowered so the header name
    // matches in any case.
    EXPECT_TRUE(head.toLower().contains("\r\nrange: bytes=0-1023")) << head.toStdString();
  }
}

TEST(RuleSets, SilenceAndServerErrorsCountAsUnreachable) {
  TinyHttpServer server;
  // With a 300 ms timeout, the set whose server never answers is given up on and reported, like
  // the one that gets a 500.
  server.answers["/sets/rule-set-geosite/geosite-ru-blocked.srs"] = {0, 0, true};  // never answers
  server.answers["/sets/rule-set-geoip/geoip-ru-blocked.srs"] = {206, 10, false};
  server.answers["/sets/rule-set-geoip/geoip-ru-blocked-community.srs"] = {500, 0, false};

  const auto unreachable =
      QCoro::waitFor(RuleSets::unreachable(server.base(), std::chrono::milliseconds(300)));
  // Results come in catalogue order, not in the order the answers arrived.
  EXPECT_EQ(tags(unreachable), (QStringList{QStringLiteral("geosite-ru-blocked"),
                                            QStringLiteral("geoip-ru-blocked-community")}));
}

TEST(RuleSets, NoServerMeansAllUnreachable) {
  QString base;
  {
    // The server is closed and destroyed before probing, so its port refuses connections and every
    // set fails.
    TinyHttpServer server;
    base = server.base();
    server.close();
  }
  const auto unreachable = QCoro::waitFor(RuleSets::unreachable(base, std::chrono::seconds(5)));
  // With nothing listening, the result equals the whole catalogue, in catalogue order.
  EXPECT_EQ(unreachable, RuleSets::all());
}
