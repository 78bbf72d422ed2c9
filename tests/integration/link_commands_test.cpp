// kelvractl parse-link / extract-links / build-config as a script would run them.
#include "core/vpn/sing_box_config_builder.h"

#include "support/test_support.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
// Unlike the account test, the output is kept untrimmed, so each expectation includes the final
// newline.
struct CliRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs kelvractl with this process's environment as it is. These commands need no service, so the
// blocking waitForFinished is enough here.
CliRun kelvractl(const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(testsupport::builtProgram(QStringLiteral("cli/kelvractl")), args);
  EXPECT_TRUE(p.waitForStarted(10000));
  // Nothing is written when there is no input, but the channel is closed in every case, so a
  // command reading standard input gets end of file.
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  EXPECT_TRUE(p.waitForFinished(20000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}
}  // namespace

// The host H.example comes back lowercased, and the fragment is percent-decoded into the name. An
// unsupported "kcp" transport only adds a warning: the exit code is still 0 and standard error is
// empty.
TEST(LinkCommands, ParseLinkPrintsOneJsonObject) {
  const CliRun r = kelvractl({QStringLiteral("parse-link"),
                              QStringLiteral("vless://"
                                             "id@H.example:443?security=reality&type=kcp&pbk=324jPyPUjbu2XBG_"
                                             "seRlQSkmt1R-zBBBxkJUQXZeiWE#%D0%9A%D0%BB%D1%8E%D1%87")});
  // The whole output is one compact JSON object followed by a newline.
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.err, QString());
  EXPECT_EQ(
      r.out,
      QString::fromUtf8(
          R"J({"protocol":"vless","name":"Ключ","server":"h.example","port":443,"label":"VLESS · REALITY · KCP",)J"
          R"J("warnings":["транспорт «kcp» ядро не умеет"],)J"
          R"J("outbound":{"type":"vless","server":"h.example","server_port":443,"uuid":"id","packet_encoding":"xudp",)J"
          R"J("tls":{"enabled":true,"server_name":"h.example","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"},)J"
          R"J("reality":{"enabled":true,"public_key":"324jPyPUjbu2XBG_seRlQSkmt1R-zBBBxkJUQXZeiWE"}}}})J"
          "\n"));
}

// A link that cannot be parsed exits 2 and prints only the parser's message, with nothing on
// standard output.
TEST(LinkCommands, ParseFailurePrintsTheMessageAloneAndExits2) {
  const CliRun r = kelvractl({QStringLiteral("parse-link"), QStringLiteral("ss://m:p@s.example")});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, QString());
  EXPECT_EQ(r.err, QStringLiteral("не разобрать адрес: s.example\n"));
}

TEST(LinkCommands, ExtractLinksReadsStandardInput) {
  // A base64 block of further links: extract-links decodes it and finds the links inside.
  const QByteArray block = QByteArray("vmess://e30\nss://YTpi@c.example:3").toBase64();
  const CliRun r = kelvractl({QStringLiteral("extract-links")},
                             "see trojan://x@a.example:2 and trojan://x@a.example:2\n" + block + "\n");
  EXPECT_EQ(r.exitCode, 0);
  // The repeated trojan link appears once, and links come out in the order they were first seen,
  // one per line.
  EXPECT_EQ(r.out, QStringLiteral("trojan://x@a.example:2\nvmess://e30\nss://YTpi@c.example:3\n"));
}

TEST(LinkCommands, BuildConfigPrintsWhatBuildReturns) {
  const QString link = QStringLiteral("trojan://pw@t.example:443");
  const QString secret = QStringLiteral("00112233445566778899aabbccddeeff");
  // --domain and --bypass repeat, and each use adds one entry to its list.
  const CliRun r =
      kelvractl({QStringLiteral("build-config"), QStringLiteral("--link"), link, QStringLiteral("--proxy"),
                 QStringLiteral("--mode"), QStringLiteral("onlySelected"), QStringLiteral("--domain"),
                 QStringLiteral("a.example"), QStringLiteral("--domain"), QStringLiteral("b.example"),
                 QStringLiteral("--bypass"), QStringLiteral("/Z.app"), QStringLiteral("--bypass"),
                 QStringLiteral("/A b.app"), QStringLiteral("--interface"), QStringLiteral("en1"),
                 QStringLiteral("--clash-secret"), secret});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The same inputs passed straight to the builder. The bypass list keeps the order given (/Z.app
  // before "/A b.app"), so the tool does not sort it.
  const QString expected = SingBoxConfigBuilder::build(
      QStringLiteral("en1"), {QStringLiteral("/Z.app"), QStringLiteral("/A b.app")},
      DomainRoutingRule(DomainRoutingMode::onlySelected,
                        {QStringLiteral("a.example"), QStringLiteral("b.example")}),
      false, link, secret);
  EXPECT_EQ(r.out, expected + QLatin1Char('\n'));
}

TEST(LinkCommands, BuildConfigMakesAFreshSecretWhenNoneIsGiven) {
  const QStringList args = {QStringLiteral("build-config"), QStringLiteral("--link"),
                            QStringLiteral("trojan://pw@t.example:443")};
  // Two runs with no --clash-secret must each produce their own 32-hex-digit secret.
  const CliRun a = kelvractl(args);
  const CliRun b = kelvractl(args);
  static const QRegularExpression secret(QStringLiteral("\"secret\": \"([0-9a-f]{32})\""));
  const auto ma = secret.match(a.out), mb = secret.match(b.out);
  ASSERT_TRUE(ma.hasMatch()) << a.out.toStdString();
  ASSERT_TRUE(mb.hasMatch()) << b.out.toStdString();
  EXPECT_NE(ma.captured(1), mb.captured(1));
  // Without --proxy the configuration has a tun inbound.
  EXPECT_TRUE(a.out.contains(QStringLiteral("\"type\": \"tun\"")));
}

TEST(LinkCommands, BuildConfigRefusesBadInput) {
  struct Case {
    QStringList args;
    const char* err;  // first line of standard error
  };
  // Each case exits 2 with nothing on standard output. Only the start of standard error is
  // compared. --proxy without --link prints the usage line.
  const Case cases[] = {
      {{QStringLiteral("--link"), QStringLiteral("vless://@x")}, "vless: нет uuid или адреса"},
      {{QStringLiteral("--link"), QStringLiteral("trojan://p@t:1"), QStringLiteral("--mode"),
        QStringLiteral("fast")},
       "kelvractl: unknown mode \"fast\""},
      {{QStringLiteral("--link")}, "kelvractl: --link needs a value"},
      {{QStringLiteral("--link"), QStringLiteral("trojan://p@t:1"), QStringLiteral("--tun")},
       "kelvractl: unknown option \"--tun\""},
      {{QStringLiteral("--proxy")}, "usage: kelvractl build-config --link LINK"},
  };
  for (const auto& c : cases) {
    const CliRun r = kelvractl(QStringList{QStringLiteral("build-config")} + c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.err))) << r.err.toStdString();
  }
}
