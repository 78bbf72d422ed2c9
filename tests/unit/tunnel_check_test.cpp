/*
 * Runs checkTunnel against a loopback HTTP server that plays both probe endpoints, then checks the
 * TunnelCheck it returns. Each test builds a server whose handler chooses an answer by request
 * path. It runs the coroutine to completion with QCoro::waitFor and then inspects ok, reason, ip,
 * loc, exit() and the requests the server recorded. The cases cover a parsed trace answer, falling
 * back to the connectivity endpoint, a silent server that runs into the per-stage time-out, and
 * routing through an HTTP proxy that either listens or does not.
 */
#include "core/vpn/tunnel_check.h"
#include "support/loopback_http_server.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::HttpAnswer;
using testsupport::HttpRequest;
using testsupport::LoopbackHttpServer;

namespace {
// Points both probes at one server. The third field is the per-stage time-out; it defaults to 8 s,
// so only the hang test needs to pass a shorter one.
TunnelCheckOptions at(const LoopbackHttpServer& server, std::chrono::milliseconds stage = 8s) {
  return {server.url("/cdn-cgi/trace"), server.url("/generate_204"), stage};
}

// Routes by path alone: the trace path gets trace, and every other path, including the
// connectivity one, gets connectivity.
HttpAnswer endpoints(const HttpRequest& r, HttpAnswer trace, HttpAnswer connectivity) {
  return r.path() == "/cdn-cgi/trace" ? trace : connectivity;
}

// A port on which nothing listens.
quint16 deadPort() {
  // The listener is closed when s goes out of scope at return, so the port it was given has
  // nothing listening on it afterwards.
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}
}  // namespace

TEST(TunnelCheck, TraceAnswerGivesExitAddressAndLocation) {
  LoopbackHttpServer server([](const HttpRequest& r) {
    // The body mixes \n and \r\n line ends and carries keys the check ignores, so ip and loc must
    // be picked out of the key=value lines whatever their ending.
    return endpoints(r, {200, "fl=1\nh=x\nip=203.0.113.7\r\nts=1\nloc=NL\nwarp=off\n"}, {500, ""});
  });
  // Passing nullopt for both proxy host and port sends the requests straight to the server.
  const TunnelCheck c = QCoro::waitFor(checkTunnel(std::nullopt, std::nullopt, at(server)));
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.ip, "203.0.113.7");
  EXPECT_EQ(c.loc, "NL");
  EXPECT_EQ(c.exit(), "203.0.113.7 · NL");
  EXPECT_EQ(server.requests().size(), 1u);  // no second probe after a good trace
}

TEST(TunnelCheck, FallsBackToTheConnectivityEndpointOrKeepsTheFirstReason) {
  struct Case {
    HttpAnswer trace, connectivity;
    bool ok;
    QString reason;
  };
  // Each case pairs a trace answer with a connectivity answer. The second case shows that a trace
  // without an ip is not enough: the check moves on to the connectivity probe, which fails with
  // 500, and the reason reported is the trace probe's text.
  const std::vector<Case> cases{
      {{200, "h=x\nloc=DE\n"}, {204, ""}, true, {}},                   // empty 204 is a success
      {{200, "h=x\nloc=DE\n"}, {500, ""}, false, "непонятный ответ"},  // first probe's reason wins
      {{503, "busy"}, {503, ""}, false, "HTTP 503"},
      {{302, ""}, {404, "gone"}, false, "HTTP 302"},
  };
  for (const auto& c : cases) {
    LoopbackHttpServer server([&](const HttpRequest& r) { return endpoints(r, c.trace, c.connectivity); });
    const TunnelCheck t = QCoro::waitFor(checkTunnel(std::nullopt, std::nullopt, at(server)));
    EXPECT_EQ(t.ok, c.ok) << c.trace.status;
    EXPECT_EQ(t.reason.value_or(QString()), c.reason);
    // A success that came only from the 204 probe has no ip or location, so exit() is empty.
    if (t.ok) {
      EXPECT_EQ(t.exit(), "");
    }
  }
}

TEST(TunnelCheck, SilentServerIsNoAnswer) {
  LoopbackHttpServer server([](const HttpRequest&) {
    HttpAnswer a;
    a.hang = true;
    return a;
  });
  // The 150 ms stage limit makes the hanging server time out quickly instead of waiting the
  // default 8 s.
  const TunnelCheck c = QCoro::waitFor(checkTunnel(std::nullopt, std::nullopt, at(server, 150ms)));
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.reason, "нет ответа");
}

TEST(TunnelCheck, GoesThroughTheGivenHttpProxy) {
  LoopbackHttpServer proxy([](const HttpRequest& r) {
    return endpoints(r, {200, "ip=198.51.100.2\nloc=FI\n"}, {500, ""});
  });
  // These host names never resolve, so the check can only succeed by going through the proxy.
  TunnelCheckOptions options{"http://trace.example/cdn-cgi/trace", "http://check.example/generate_204"};
  const TunnelCheck c = QCoro::waitFor(checkTunnel(QStringLiteral("127.0.0.1"), proxy.port(), options));
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.exit(), "198.51.100.2 · FI");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // An HTTP proxy receives the absolute URL in the request line, not just the path.
  EXPECT_EQ(proxy.requests()[0].target, "http://trace.example/cdn-cgi/trace");
}

TEST(TunnelCheck, ProxyThatDoesNotListenFailsWithTheSocketMessage) {
  TunnelCheckOptions options{"http://trace.example/cdn-cgi/trace", "http://check.example/generate_204"};
  const TunnelCheck c = QCoro::waitFor(checkTunnel(QStringLiteral("127.0.0.1"), deadPort(), options));
  EXPECT_FALSE(c.ok);
  ASSERT_TRUE(c.reason);
  // The reason carries the socket's own error text, so it is matched loosely on the word
  // "refused".
  EXPECT_TRUE(c.reason->contains("refused", Qt::CaseInsensitive)) << c.reason->toStdString();
}
