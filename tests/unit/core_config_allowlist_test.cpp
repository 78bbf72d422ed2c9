// Every configuration the builder can make passes the allowlist that the root helper applies
// before it starts the core. A member added to the builder (or a new shape from the share-link
// parser) fails here until the allowlist beside the builder admits it.
#include "core/vpn/core_config_allowlist.h"
#include "core/vpn/key_parser.h"
#include "core/vpn/sing_box_config_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {
using json = nlohmann::ordered_json;
using kelvra::CoreConfigAllowlist;

// One link per shape the parser can produce: each protocol, each transport, TLS, REALITY, uTLS,
// ALPN, flow, and both shadowsocks plugins.
const QStringList kLinks = {
    "vless://"
    "11111111-2222-3333-4444-555555555555@v.example:443?security=reality&pbk="
    "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0&sid=ab12&sni=s.example"
    "&fp=firefox&type=grpc&serviceName=svc&flow=xtls-rprx-vision#Reality",
    "vless://u@v.example:443?security=tls&type=ws&path=/w&host=h.example&alpn=h2,http/1.1&allowInsecure=1#WS",
    "vless://u@[2001:db8::1]:8443?security=tls&type=httpupgrade&path=/up#Upgrade",
    "vless://u@v.example:443?security=tls&type=h2&path=/h&host=h.example#H2",
    "vless://u@v.example:443?security=tls&type=tcp&fp=safari#TcpTls",
    "vless://u@v.example:80?type=http&encryption=none#PlainHttp",
    "vless://u@v.example:443?type=kcp#UnknownTransport",
    // {"add":"m.example","port":"443","id":"u","net":"ws","tls":"tls","host":"h.example","path":"/v","aid":"0","scy":"aes-128-gcm"}
    "vmess://"
    "eyJhZGQiOiJtLmV4YW1wbGUiLCJwb3J0IjoiNDQzIiwiaWQiOiJ1IiwibmV0Ijoid3MiLCJ0bHMiOiJ0bHMiLCJob3N0IjoiaC5leGFt"
    "cGxlIiwicGF0aCI6Ii92IiwiYWlkIjoiMCIsInNjeSI6ImFlcy0xMjgtZ2NtIn0=",
    // {"add":"m.example","port":443,"id":"u","ps":"plain"}
    "vmess://eyJhZGQiOiJtLmV4YW1wbGUiLCJwb3J0Ijo0NDMsImlkIjoidSIsInBzIjoicGxhaW4ifQ==",
    "trojan://p%40ss@t.example:443#Default",
    "trojan://pass@t.example:443?security=none&type=grpc&serviceName=g#NoTls",
    "ss://YWVzLTI1Ni1nY206cGFzcw@s.example:8388#Plain",
    "ss://YWVzLTI1Ni1nY206cGFzcw@s.example:8388/"
    "?plugin=simple-obfs%3Bobfs%3Dhttp%3Bobfs-host%3Dh.example#Obfs",
    "ss://YWVzLTI1Ni1nY206cGFzcw@s.example:8388/"
    "?plugin=v2ray-plugin%3Btls%3Bhost%3Dh.example%3Bpath%3D%2Fp#V2ray",
};

const std::vector<DomainRoutingMode> kModes = {DomainRoutingMode::allTraffic, DomainRoutingMode::onlySelected,
                                               DomainRoutingMode::excludeSelected,
                                               DomainRoutingMode::onlyBlocked};

TEST(CoreConfigAllowlist, EveryConfigurationTheBuilderMakesIsAccepted) {
  // A real bundle folder and a real program file: the bypass pattern differs between the two.
  QTemporaryDir apps;
  ASSERT_TRUE(apps.isValid());
  const QString bundle = apps.filePath("Some App.v2");
  ASSERT_TRUE(QDir().mkpath(bundle));
  const QString program = apps.filePath("tool");
  QFile(program).open(QIODevice::WriteOnly);

  for (const QString& link : kLinks) {
    for (const DomainRoutingMode mode : kModes) {
      for (const bool tunnel : {true, false}) {
        for (const bool extras : {false, true}) {
          const std::optional<QString> interface = extras ? std::optional<QString>("wlp2s0") : std::nullopt;
          const QStringList bypass = extras ? QStringList{bundle, program} : QStringList{};
          const DomainRoutingRule rule(mode, extras ? QStringList{"example.org", "xn--p1ai"} : QStringList{});
          const QString text = SingBoxConfigBuilder::build(interface, bypass, rule, tunnel, link,
                                                           SingBoxConfigBuilder::newClashSecret());
          const auto verdict = CoreConfigAllowlist::check(text.toStdString());
          ASSERT_EQ(verdict.refused, std::nullopt) << link.toStdString() << " mode " << static_cast<int>(mode)
                                                   << " tunnel " << tunnel << " extras " << extras;
          // What the core reads is the builder's tree, member for member and in order.
          EXPECT_EQ(json::parse(CoreConfigAllowlist::canonicalText(verdict.tree)),
                    json::parse(text.toStdString()));
        }
      }
    }
  }
}

// The real links of tests/data: whatever a link from the wild makes the parser write, the helper
// accepts (a link the parser refuses never reaches the builder).
TEST(CoreConfigAllowlist, EveryLinkOfTheCorpusThatParsesIsAccepted) {
  QFile file(testsupport::testsPath(QStringLiteral("data/share_links.txt")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  int parsed = 0;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    try {
      KeyParser::parse(line);
    } catch (const std::exception&) {
      continue;
    }
    ++parsed;
    for (const bool tunnel : {true, false}) {
      const DomainRoutingRule rule(tunnel ? DomainRoutingMode::allTraffic : DomainRoutingMode::onlyBlocked,
                                   {"example.org"});
      const QString text = SingBoxConfigBuilder::build(std::nullopt, {}, rule, tunnel, line,
                                                       SingBoxConfigBuilder::newClashSecret());
      EXPECT_EQ(CoreConfigAllowlist::check(text.toStdString()).refused, std::nullopt) << line.toStdString();
    }
  }
  // The corpus is read at all (a moved file must not pass by testing nothing).
  EXPECT_GT(parsed, 100);
}

TEST(CoreConfigAllowlist, CanonicalTextIsTheBuildersOwnLayout) {
  // The builder already writes two-space JSON; the helper's text of it differs by the final line
  // feed alone, so the file the core reads looks like what the client sent.
  const QString text = SingBoxConfigBuilder::build(std::nullopt, {}, DomainRoutingRule(), true, kLinks[0],
                                                   QStringLiteral("0123456789abcdef0123456789abcdef"));
  const auto verdict = CoreConfigAllowlist::check(text.toStdString());
  ASSERT_EQ(verdict.refused, std::nullopt);
  EXPECT_EQ(CoreConfigAllowlist::canonicalText(verdict.tree), text.toStdString() + "\n");
}

}  // namespace
