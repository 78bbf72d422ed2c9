/*
 * Measures with Google Benchmark how fast KeyParser turns connection links into ParsedKey values,
 * both as a rotating mix and one link at a time. It also times pulling links out of a base64
 * subscription body, and SingBoxConfigBuilder building a configuration from one link. Every
 * benchmark takes its input from mixedLinks, so BM_ParseOne's index range and BM_ExtractLinks'
 * item count both follow that list's length.
 */
#include "core/vpn/key_parser.h"
#include "core/vpn/sing_box_config_builder.h"

#include <benchmark/benchmark.h>

namespace {
// Puts the JSON text, base64-encoded, after the vmess scheme. QByteArray(json) takes the bytes up
// to the terminating null.
QString vmess(const char* json) {
  return QStringLiteral("vmess://") + QString::fromLatin1(QByteArray(json).toBase64());
}

// A mix as a subscription brings it: every scheme, with and without TLS, several transports.
QStringList mixedLinks() {
  // The list has 8 entries: three vless, two vmess, one trojan and two ss. BM_ParseOne's
  // DenseRange(0, 7) and BM_ExtractLinks' count of 200 both depend on that number.
  return {
      QStringLiteral(
          "vless://2b9d1c3e-5f6a-4b7c-8d9e-0f1a2b3c4d5e@de1.example.net:443?security=reality&pbk="
          "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=6ba85179e30d4fc2&type=tcp&flow=xtls-rprx-vision"
          "&fp=chrome&sni=www.microsoft.com#%F0%9F%87%A9%F0%9F%87%AA%20Frankfurt"),
      QStringLiteral(
          "vless://2b9d1c3e-5f6a-4b7c-8d9e-0f1a2b3c4d5e@cdn.example.net:443?security=tls&type=ws&path=%2Fws"
          "&host=cdn.example.net&alpn=h2%2Chttp%2F1.1#WS%20CDN"),
      QStringLiteral(
          "vless://2b9d1c3e-5f6a-4b7c-8d9e-0f1a2b3c4d5e@[2001:db8::10]:8443?security=reality&pbk=abc"
          "&type=grpc&serviceName=grpc-svc#gRPC"),
      vmess(
          R"({"v":"2","ps":"VMess NL","add":"nl.example.net","port":"443","id":"a3482e88-686a-4a58-8126-99c9df64b7bf",)"
          R"("aid":"0","scy":"auto","net":"ws","type":"none","host":"nl.example.net","path":"/vm","tls":"tls",)"
          R"("sni":"nl.example.net","alpn":"","fp":"chrome"})"),
      vmess(
          R"({"v":"2","ps":"VMess tcp","add":"5.6.7.8","port":10086,"id":"a3482e88-686a-4a58-8126-99c9df64b7bf",)"
          R"("aid":0,"net":"tcp","tls":""})"),
      QStringLiteral("trojan://s3cr3t-pa%24%24@tr.example.net:443?sni=tr.example.net&type=tcp#Trojan%20US"),
      QStringLiteral("ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwYXNzd29yZA@9.8.7.6:8388#SS%20plain"),
      QStringLiteral("ss://YWVzLTI1Ni1nY206c2VjcmV0QDEuMi4zLjQ6ODM4OA#SS%20legacy"),
  };
}

void BM_ParseMixed(benchmark::State& state) {
  const QStringList links = mixedLinks();
  // Cycles through the links so that successive iterations parse different schemes. After the
  // eighth link i wraps back to 0.
  qsizetype i = 0;
  for (auto _ : state) {
    ParsedKey key = KeyParser::parse(links[i]);
    // Keeps the parse result alive so that the call is not optimized away.
    benchmark::DoNotOptimize(key);
    if (++i == links.size()) i = 0;
  }
  // One item per iteration, because each iteration parses exactly one link.
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("links");
}
BENCHMARK(BM_ParseMixed);

// Each link of the mix on its own, to see where the time goes.
void BM_ParseOne(benchmark::State& state) {
  // state.range(0) picks the link by index. The list is built before the loop, so only parsing is
  // timed.
  const QString link = mixedLinks()[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(KeyParser::parse(link));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseOne)->DenseRange(0, 7);

void BM_ExtractLinks(benchmark::State& state) {
  QString body;
  // Builds 25 copies of the 8 links joined by newlines. Each copy's "#n" suffix lands on its last
  // link, after that link's own fragment, so the copies differ, and the newline after it separates
  // them.
  for (int n = 0; n < 25; ++n) body += mixedLinks().join(QLatin1Char('\n')) + QStringLiteral("#%1\n").arg(n);
  // The whole body is base64-encoded, the form in which a subscription body is handed to
  // extractLinks.
  const QString text = QString::fromLatin1(body.toUtf8().toBase64());
  for (auto _ : state) benchmark::DoNotOptimize(KeyParser::extractLinks(text));
  // Counts 200 links per iteration, from 25 copies × 8 links.
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ExtractLinks);

void BM_BuildConfig(benchmark::State& state) {
  // The first link of the mix is the vless link with reality security.
  const QString link = mixedLinks().first();
  const QStringList bypass = {QStringLiteral("/Applications/Firefox.app"),
                              QStringLiteral("/Applications/Mail.app"),
                              QStringLiteral("/Applications/Visual Studio Code.app")};
  const DomainRoutingRule rule(DomainRoutingMode::onlyBlocked, {QStringLiteral("example.org")});
  // The secret is made once, outside the loop, so its generation is not part of the measured time.
  const QString secret = SingBoxConfigBuilder::newClashSecret();
  // Only the build call sits inside the timed loop; all of its inputs are fixed above.
  for (auto _ : state)
    benchmark::DoNotOptimize(
        SingBoxConfigBuilder::build(QStringLiteral("en0"), bypass, rule, true, link, secret));
}
BENCHMARK(BM_BuildConfig);
}  // namespace

BENCHMARK_MAIN();
