// Every configuration the builder can produce is accepted by the pinned sing-box core
// (`sing-box check`): both inbounds, the four routing modes, bypass paths, interface names, and
// one link of every kind the parser accepts.
#include "core/vpn/key_parser.h"
#include "core/vpn/sing_box_config_builder.h"

#include "support/real_core.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Checks that configurations from SingBoxConfigBuilder pass the real sing-box core's check
// command. verdict() writes each configuration to its own numbered file and returns the core's
// merged output, which is empty only for a clean acceptance, so warnings fail as well as errors.
// One test builds a configuration per entry of links() and another per entry of variants(). A
// third builds one configuration with an outbound for every parsable line of a share-link corpus.
// A fourth corrupts a configuration to show that the check refuses it. Each test first runs
// REQUIRE_REAL_CORE.
const QString kUuid = QStringLiteral("bf000d23-0752-40b4-affe-68f7707a9661");
const QString kPbk = QStringLiteral("324jPyPUjbu2XBG_seRlQSkmt1R-zBBBxkJUQXZeiWE");
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

QString vmess(const QString& jsonText) {
  return QStringLiteral("vmess://") + QString::fromLatin1(jsonText.toUtf8().toBase64());
}

// Encodes only the user info (method:password) as URL-safe base64 without trailing '=', then
// appends rest, the part from '@' on, unencoded.
QString ss(const QString& userInfo, const QString& rest) {
  return QStringLiteral("ss://") +
         QString::fromLatin1(
             userInfo.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         rest;
}

// One link of every kind the parser accepts, with the spellings found in the wild.
QList<QPair<QString, QString>> links() {
  // Every vless entry shares this prefix, so the entries differ only in address, port and query.
  const QString v = QStringLiteral("vless://") + kUuid;
  return {
      {"vless tcp", v + "@v.example:443?type=tcp#plain"},
      {"vless raw", v + "@v.example:443?type=raw&encryption=none"},
      {"vless tls alpn fingerprint",
       v + "@v.example:443?security=tls&sni=s.example&alpn=h2,http%2F1.1&fp=firefox"},
      {"vless tls insecure, empty fp", v + "@1.2.3.4:443?security=tls&allowInsecure=1&fp="},
      {"vless tls ios fp", v + "@v.example:443?security=tls&fp=ios&alpn=h3"},
      {"vless tls unknown fp", v + "@v.example:443?security=tls&fp=randomizednoalpn"},
      {"vless tls fp in capitals", v + "@v.example:443?security=tls&fp=Safari"},
      {"vless reality vision",
       v + "@v.example:443?security=reality&pbk=" + kPbk +
           "&sid=6ba85179e30d4fc2&sni=www.example.com&fp=chrome&flow=xtls-rprx-vision"},
      {"vless reality without sid", v + "@v.example:443?security=reality&pbk=" + kPbk + "&fp=random"},
      {"vless reality grpc",
       v + "@v.example:443?security=reality&pbk=" + kPbk + "&sid=ab&type=grpc&serviceName=g"},
      {"vless vision udp443", v + "@v.example:443?security=tls&flow=xtls-rprx-vision-udp443"},
      {"vless ws tls", v + "@v.example:443?security=tls&type=ws&path=%2Fws%3Fed%3D2048&host=cdn.example"},
      {"vless ws plain", v + "@v.example:80?type=ws"},
      {"vless grpc tls", v + "@v.example:443?security=tls&type=grpc&serviceName=svc&fp=edge"},
      {"vless http", v + "@v.example:443?security=tls&type=http&path=/h&host=h.example"},
      {"vless h2", v + "@[2001:db8::1]:443?security=tls&type=h2&path=/h"},
      {"vless httpupgrade", v + "@v.example:443?type=httpupgrade&path=/u&host=u.example&security=tls"},
      {"vless unsupported transport", v + "@v.example:443?type=kcp"},
      {"vmess ws tls",
       vmess(QStringLiteral(R"({"v":"2","ps":"vm","add":"v.example","port":"443","id":"%1","aid":"0",
                                               "scy":"auto","net":"ws","host":"cdn.example","path":"/vm","tls":"tls",
                                               "sni":"s.example","alpn":"h2,http/1.1","fp":"chrome"})")
                 .arg(kUuid))},
      {"vmess tcp legacy alter id",
       vmess(QStringLiteral(R"({"add":"v.example","port":8080,"id":"%1","aid":"64",
                                                           "scy":"aes-128-gcm","net":"tcp","tls":""})")
                 .arg(kUuid))},
      {"vmess grpc, cipher in capitals", vmess(QStringLiteral(R"({"add":"v.example","port":"443","id":"%1",
                                                                "scy":"CHACHA20-POLY1305","net":"grpc","path":"svc",
                                                                "tls":"tls"})")
                                                   .arg(kUuid))},
      {"vmess unknown cipher",
       vmess(QStringLiteral(R"({"add":"v.example","port":"1","id":"%1","scy":"xyz"})").arg(kUuid))},
      {"trojan", QStringLiteral("trojan://p%40ss@t.example:443#t")},
      {"trojan ws", QStringLiteral("trojan://pw@t.example:443?type=ws&path=/t&sni=s.example&fp=qq")},
      {"trojan grpc no tls",
       QStringLiteral("trojan://pw@t.example:80?security=none&type=grpc&serviceName=x")},
      {"ss aes-256-gcm", ss("aes-256-gcm:secret", "@s.example:8388#ss")},
      {"ss legacy form",
       QStringLiteral("ss://") +
           QString::fromLatin1(QByteArray("chacha20-ietf-poly1305:pw@1.2.3.4:8388").toBase64())},
      {"ss 2022",
       QStringLiteral("ss://2022-blake3-aes-128-gcm:%2B6kjZUZzPyGtyd54PaVcPw%3D%3D@s.example:8388")},
      {"ss 2022 chacha",
       ss("2022-blake3-chacha20-poly1305:oqlu9bCjSnLZXiIMu1aSCDqlg1HQWyzvCJBvsXvWg1o=", "@s.example:8388")},
      {"ss simple-obfs http",
       ss("aes-128-gcm:pw", "@s.example:8388/?plugin=simple-obfs%3Bobfs%3Dhttp%3Bobfs-host%3Dc.example")},
      {"ss obfs-local tls", ss("aes-256-gcm:pw", "@s.example:8388/?plugin=obfs-local%3Bobfs%3Dtls")},
      {"ss v2ray-plugin",
       ss("aes-256-gcm:pw", "@s.example:443/?plugin=v2ray-plugin%3Btls%3Bhost%3Dw.example%3Bpath%3D%2Fv")},
      {"ss outline prefix", ss("chacha20-ietf-poly1305:pw", "@s.example:443/?prefix=%16%03%01")},
  };
}

// Inputs for one builder call: the optional interface name, bypass paths, domain routing rule, and
// whether to build the tunnel inbound rather than the proxy one, plus a label for the trace.
struct Variant {
  QString what;
  std::optional<QString> interface;
  QStringList bypass;
  DomainRoutingRule rule;
  bool tunnel;
};

QList<Variant> variants() {
  // Bypass paths with a space, a dot, '+' and parentheses, so the builder's handling of such
  // characters reaches the core.
  const QStringList bypass{QStringLiteral("/opt/My App/bin"), QStringLiteral("/usr/lib/firefox-esr.1+(x)")};
  const QStringList domains{QStringLiteral("example.com"), QStringLiteral("sub.example.org")};
  QList<Variant> out;
  // Two inbounds times four modes times with and without extras gives 16 variants.
  for (const bool tunnel : {true, false}) {
    for (const DomainRoutingMode mode :
         {DomainRoutingMode::allTraffic, DomainRoutingMode::onlySelected, DomainRoutingMode::excludeSelected,
          DomainRoutingMode::onlyBlocked}) {
      for (const bool withExtras : {false, true}) {
        Variant v;
        v.tunnel = tunnel;
        // Without extras the rule gets an empty domain list, so each mode is also checked with
        // nothing to match.
        v.rule = DomainRoutingRule(mode, withExtras ? domains : QStringList());
        if (withExtras) {
          v.bypass = bypass;
          v.interface = tunnel ? QStringLiteral("enp0s31f6") : QStringLiteral("wlan0");
        }
        // The label shows the mode as its integer value, so a failing trace names the inbound, the
        // mode number and whether extras were on.
        v.what = QStringLiteral("%1 mode %2%3")
                     .arg(tunnel ? "tunnel" : "proxy")
                     .arg(static_cast<int>(mode))
                     .arg(withExtras ? " with domains, bypass apps and an interface" : "");
        out << v;
      }
    }
  }
  return out;
}

class CoreCheck : public ::testing::Test {
 protected:
  // The core's verdict on one configuration: empty when accepted, else its output.
  QString verdict(const QString& config) {
    // The pre-increment names the files config-1.json, config-2.json and so on, so each
    // configuration checked in a test keeps its own file.
    const QString path = _dir.filePath(QStringLiteral("config-%1.json").arg(++_count));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(config.toUtf8());
    file.close();
    QProcess check;
    // Merging stderr into stdout lets readAll see warnings and errors as one stream.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(testsupport::realCore(),
                {QStringLiteral("check"), QStringLiteral("-c"), path, QStringLiteral("--disable-color")});
    // A run longer than 30 seconds becomes a verdict of its own rather than hanging the test.
    if (!check.waitForFinished(30000)) return QStringLiteral("sing-box check did not finish");
    const QString out = QString::fromUtf8(check.readAll()).trimmed();
    // A failing run with no output still yields a non-empty verdict, e.g. "exit code 1".
    if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
      return out.isEmpty() ? QStringLiteral("exit code %1").arg(check.exitCode()) : out;
    // Accepted, but with a warning (a deprecated member, say) counts as a finding too.
    return out;
  }

  QTemporaryDir _dir;
  int _count = 0;
};
}  // namespace

TEST_F(CoreCheck, AcceptsEveryLinkKind) {
  REQUIRE_REAL_CORE();
  for (const auto& [what, link] : links()) {
    SCOPED_TRACE(what.toStdString());
    QString config;
    try {
      // Each link is built into a proxy-inbound configuration with no interface, no bypass paths
      // and the default routing rule.
      config = SingBoxConfigBuilder::build(std::nullopt, {}, DomainRoutingRule(), false, link, kSecret);
    } catch (const KeyFormatError& e) {
      // A parser refusal counts as a failure, and the loop moves on so that one bad link does not
      // hide the rest.
      ADD_FAILURE() << "the parser refused it: " << e.what();
      continue;
    }
    EXPECT_EQ(verdict(config), QString()) << config.toStdString();
  }
}

TEST_F(CoreCheck, AcceptsEveryModeInboundAndRoutingShape) {
  REQUIRE_REAL_CORE();
  // One reality link with vision flow serves every variant, so only the builder's other inputs
  // differ between runs.
  const QString link = QStringLiteral("vless://") + kUuid + "@v.example:443?security=reality&pbk=" + kPbk +
                       "&sid=ab12&flow=xtls-rprx-vision&sni=www.example.com";
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.what.toStdString());
    const QString config =
        SingBoxConfigBuilder::build(v.interface, v.bypass, v.rule, v.tunnel, link, kSecret);
    EXPECT_EQ(verdict(config), QString()) << config.toStdString();
  }
}

// Every link of the corpus of real share links that the parser accepts gives an outbound the
// core accepts. All of them go into one configuration (one outbound each), so the core reads
// them in one run.
TEST_F(CoreCheck, AcceptsEveryLinkOfTheCorpusThatParses) {
  REQUIRE_REAL_CORE();
  QFile corpus(testsupport::testsPath(QStringLiteral("data/share_links.txt")));
  ASSERT_TRUE(corpus.open(QIODevice::ReadOnly));
  QStringList accepted;
  nlohmann::ordered_json outbounds = nlohmann::ordered_json::array();
  for (const QString& line : QString::fromUtf8(corpus.readAll()).split(QLatin1Char('\n'))) {
    // Blank lines and lines starting with '#' are skipped; any line the parser throws on is left
    // out without a failure.
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    try {
      const ParsedKey key = KeyParser::parse(line);
      nlohmann::ordered_json outbound = key.outboundWithTag();
      // Tags become proxy-0, proxy-1 and so on, by the count accepted so far, keeping every
      // appended outbound's tag distinct.
      outbound["tag"] = QStringLiteral("proxy-%1").arg(accepted.size()).toStdString();
      outbound["domain_resolver"] = "local";
      outbounds.push_back(std::move(outbound));
      accepted << line;
    } catch (const KeyFormatError&) {
    }
  }
  // A floor of 300 accepted links keeps the test from passing on an unreadable corpus or on a
  // parser that refuses nearly everything.
  ASSERT_GE(accepted.size(), 300);
  // The first accepted link yields a complete base configuration, and the corpus outbounds are
  // appended after that configuration's own outbounds.
  nlohmann::ordered_json config = nlohmann::ordered_json::parse(
      SingBoxConfigBuilder::build(std::nullopt, {}, DomainRoutingRule(), false, accepted.first(), kSecret)
          .toStdString());
  for (auto& outbound : outbounds) config["outbounds"].push_back(std::move(outbound));
  const QString found = verdict(QString::fromStdString(config.dump(2)));
  // The core names the first outbound it refuses by its position.
  const QRegularExpressionMatch at = QRegularExpression(QStringLiteral("outbound\\[(\\d+)\\]")).match(found);
  // Core positions also count the base configuration's outbounds, and subtracting 2 maps a
  // position into accepted, e.g. outbound[5] to accepted[3]. No match, or a position below 2,
  // gives an index below 0 and no link in the message. An index past the end gets an empty string
  // from value().
  const int index = at.hasMatch() ? at.captured(1).toInt() - 2 : -1;
  EXPECT_EQ(found, QString()) << (index >= 0 ? accepted.value(index).toStdString() : std::string());
}

// The checker is no rubber stamp: a configuration the core cannot run is refused.
TEST_F(CoreCheck, RefusesABrokenConfiguration) {
  REQUIRE_REAL_CORE();
  const QString link = QStringLiteral("trojan://pw@t.example:443");
  QString config = SingBoxConfigBuilder::build(std::nullopt, {}, DomainRoutingRule(), false, link, kSecret);
  // Swapping the builder's "chrome" fingerprint for an unknown name must draw the core's
  // fingerprint error. If the built configuration holds no "chrome", nothing changes and the
  // expectation fails.
  config.replace(QStringLiteral("\"chrome\""), QStringLiteral("\"netscape\""));
  EXPECT_TRUE(verdict(config).contains(QStringLiteral("unknown uTLS fingerprint")));
}
