/*
 * Tests WhitelistProbe, which fetches three groups of targets and turns the counts that delivered
 * enough data into a NetVerdict. VerdictRules feeds counts straight to the static verdict
 * function. The other tests run a real probe over the Network fixture: two loopback servers whose
 * paths answer from a shared map, while unmapped paths hang until the 200 ms stage limit. The
 * groups from targets() line up with verdict's d, f and b counts, and each target carries the
 * minimum number of bytes it must deliver.
 */
#include "core/vpn/whitelist_probe.h"
#include "support/loopback_http_server.h"

#include <QNetworkAccessManager>
#include <QSet>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::HttpAnswer;
using testsupport::HttpRequest;
using testsupport::LoopbackHttpServer;

namespace {
// Seven targets on two loopback servers (an HTTP client opens at most six connections to one
// host, and the probes must all run at once); each path answers as the case says.
struct Network {
  LoopbackHttpServer home, abroad;
  QMap<QString, HttpAnswer> answers;  // path → answer; a missing path hangs

  Network() {
    // Both servers share this handler. It reads answers through this, so the map the tests fill
    // after construction is what later requests see.
    auto handler = [this](const HttpRequest& r) {
      if (answers.contains(r.path())) return answers.value(r.path());
      HttpAnswer a;
      a.hang = true;
      return a;
    };
    home.setHandler(handler);
    abroad.setHandler(handler);
  }
  // Merges both servers' logs, with the home server's requests first.
  std::vector<HttpRequest> requests() const {
    auto all = home.requests();
    all.insert(all.end(), abroad.requests().begin(), abroad.requests().end());
    return all;
  }
  WhitelistProbe::Targets targets() const {
    auto h = [this](const char* p, int min) { return ProbeTarget{home.url(QString::fromLatin1(p)), min}; };
    auto a = [this](const char* p, int min) { return ProbeTarget{abroad.url(QString::fromLatin1(p)), min}; };
    // Minimum sizes: 1 byte for the three home pages and /api/servers, 65536 for /__down, 32768
    // for /code and 8192 for /blocked. For example, /__down answering 1024 bytes falls short and
    // counts as unreachable.
    return {{h("/ya", 1), h("/gos", 1), h("/vk", 1)},
            {a("/api/servers", 1), a("/__down", 65536), a("/code", 32768)},
            {h("/blocked", 8192)}};
  }
  NetVerdict run() {
    // The 200 ms stage limit bounds how long hanging paths take, and close() is called only once
    // run() has finished.
    WhitelistProbe probe(std::make_unique<QNetworkAccessManager>(), 200ms, targets());
    const NetVerdict v = QCoro::waitFor(probe.run());
    probe.close();
    return v;
  }
};

HttpAnswer bytes(int n, int status = 200) {
  return {status, QByteArray(n, 'x')};
}
}  // namespace

TEST(WhitelistProbe, VerdictRules) {
  struct Case {
    int d, f, b;
    NetVerdict v;
  };
  // Sample rules: no d and no f gives noInternet whatever b is, and d alone gives whitelist. 3,1,1
  // is vpnOrAbroad. 0,3,0 is normal, while 0,1,0 and 3,2,0 are partial.
  for (const Case c : {Case{0, 0, 0, NetVerdict::noInternet}, Case{0, 0, 1, NetVerdict::noInternet},
                       Case{3, 0, 0, NetVerdict::whitelist}, Case{1, 0, 1, NetVerdict::whitelist},
                       Case{3, 1, 1, NetVerdict::vpnOrAbroad}, Case{0, 3, 0, NetVerdict::normal},
                       Case{3, 2, 0, NetVerdict::partial}, Case{0, 1, 0, NetVerdict::partial}}) {
    EXPECT_EQ(WhitelistProbe::verdict(c.d, c.f, c.b), c.v) << c.d << c.f << c.b;
  }
}

TEST(WhitelistProbe, JudgesWhatTheNetworkDelivers) {
  // 50,000 bytes clears every minimum except /__down's 65536.
  const HttpAnswer page = bytes(50'000);
  struct Case {
    QMap<QString, HttpAnswer> answers;
    NetVerdict expected;
  };
  const std::vector<Case> cases{
      {{{"/ya", page}, {"/gos", page}, {"/vk", page}}, NetVerdict::whitelist},
      {{{"/ya", page},
        {"/gos", page},
        {"/vk", page},
        {"/api/servers", bytes(10)},
        {"/__down", bytes(131072)},
        {"/code", page},
        {"/blocked", page}},
       NetVerdict::vpnOrAbroad},
      {{{"/api/servers", bytes(10)}, {"/__down", bytes(131072)}, {"/code", page}}, NetVerdict::normal},
      // The speed test answering 1 KB counts as unreachable: two of three foreign.
      {{{"/ya", page}, {"/api/servers", bytes(10)}, {"/__down", bytes(1024)}, {"/code", page}},
       NetVerdict::partial},
      // An error page with a long body still shows that data flows.
      {{{"/api/servers", bytes(10, 500)}, {"/__down", bytes(70'000, 404)}, {"/code", bytes(40'000, 403)}},
       NetVerdict::normal},
      {{{"/blocked", page}}, NetVerdict::noInternet},
      {{}, NetVerdict::noInternet},
  };
  // Each case gets a fresh Network, so neither answers nor recorded requests carry over between
  // cases.
  for (const auto& c : cases) {
    Network net;
    net.answers = c.answers;
    // Names are compared so a failure prints readable verdicts.
    EXPECT_EQ(netVerdictName(net.run()), netVerdictName(c.expected))
        << c.answers.keys().join(",").toStdString();
  }
}

TEST(WhitelistProbe, AsksEveryTargetForAtMost128KiB) {
  Network net;
  net.run();
  ASSERT_EQ(net.requests().size(), 7u);
  QSet<QString> paths;
  for (const auto& r : net.requests()) {
    // bytes=0-131071 asks for 131072 bytes, which is 128 KiB.
    EXPECT_EQ(r.headers.value("range"), "bytes=0-131071");
    paths.insert(r.path());
  }
  // Seven requests with seven distinct paths means each target was asked exactly once.
  EXPECT_EQ(paths.size(), 7);
}
