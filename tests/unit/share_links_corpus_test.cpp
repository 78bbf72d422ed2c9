// Real share links, as published in subscription lists and in other link parsers' test cases
// (tests/data/share_links.txt, where each group names its source), run through the parser and
// the configuration builder.
#include "core/vpn/key_parser.h"
#include "core/vpn/sing_box_config_builder.h"

#include "support/test_support.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>

namespace {
using json = nlohmann::ordered_json;

QString corpusText() {
  QFile file(testsupport::testsPath(QStringLiteral("data/share_links.txt")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The links of the corpus, one per line, comments left out.
QStringList corpusLinks() {
  QStringList links;
  for (const QString& line : corpusText().split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    links << line;
  }
  return links;
}

// Where a link points, read independently of the parser: Qt's URL reader for the URI forms
// (the base64 legacy form of Shadowsocks decoded first), the JSON object for VMess. Absent when
// that reader cannot make sense of the link either.
struct Target {
  QString host;  // lower case, ASCII form, IPv6 without brackets
  int port = 0;
};

std::optional<Target> independentTarget(const QString& link) {
  const QString scheme = link.section(QStringLiteral("://"), 0, 0).toLower();
  QString body = link.section(QStringLiteral("://"), 1);
  if (scheme == QLatin1String("vmess")) {
    const auto decoded = KeyParser::_tryBase64(body.section(QLatin1Char('#'), 0, 0));
    if (!decoded) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(decoded->toUtf8()).object();
    QString host = o.value(QStringLiteral("add")).toString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
      host = host.mid(1, host.size() - 2);
    const QJsonValue port = o.value(QStringLiteral("port"));
    const int portValue = port.isString() ? port.toString().toInt() : port.toInt();
    if (host.isEmpty()) return std::nullopt;
    return Target{QString::fromLatin1(QUrl::toAce(host)).toLower(), portValue};
  }
  if (scheme == QLatin1String("ss")) {
    const QString beforeQuery = body.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
    if (!beforeQuery.contains(QLatin1Char('@'))) {
      const auto decoded = KeyParser::_tryBase64(beforeQuery.section(QLatin1Char('/'), 0, 0));
      if (!decoded) return std::nullopt;
      body = *decoded;
    }
  }
  const QUrl url(scheme + QStringLiteral("://") + body, QUrl::TolerantMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return Target{url.host(QUrl::FullyEncoded).toLower(), url.port(0)};
}

// An address, or a host name of letters, digits, "-" and "_" in dot-separated labels.
bool isDialable(const QString& server) {
  static const QRegularExpression name(
      QStringLiteral("^(?=.{1,254}$)[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?(\\.[A-Za-z0-9_]([A-Za-z0-"
                     "9_-]{0,61}[A-Za-z0-9_])?)*\\.?$"));
  if (!QHostAddress(server).isNull()) return true;
  static const QRegularExpression numericEnd(QStringLiteral("(^|\\.)[0-9]+\\.?$"));
  return name.match(server).hasMatch() && !numericEnd.match(server).hasMatch();
}

// The refusal without the part that names a place in the link, so that alike refusals count
// together.
QString reason(const QString& message) {
  QString r = message;
  r.remove(QRegularExpression(QStringLiteral(" at offset \\d+$")));
  if (r.startsWith(QLatin1String("[json.exception"))) r = r.section(QLatin1Char(' '), 0, 0);
  if (r.startsWith(QStringLiteral("не разобрать адрес"))) r = r.section(QLatin1Char(':'), 0, 0);
  return r;
}

// Checks one accepted link; returns what went wrong, empty when nothing did.
std::string checkAccepted(const QString& link, const ParsedKey& key) {
  std::string fault;
  if (key.port < 1 || key.port > 65535) fault += "impossible port " + std::to_string(key.port) + "; ";
  if (!isDialable(key.server)) fault += "impossible server " + key.server.toStdString() + "; ";
  if (const auto target = independentTarget(link)) {
    if (key.server.toLower() != target->host)
      fault +=
          "server " + key.server.toStdString() + " where the link names " + target->host.toStdString() + "; ";
    if (key.port != target->port) fault += "port differs from the link's; ";
  }
  try {
    const json config = SingBoxConfigBuilder::buildMap(std::nullopt, {}, DomainRoutingRule(), true, link,
                                                       QStringLiteral("0123456789abcdef0123456789abcdef"));
    const json& proxy = config.at("outbounds").at(0);
    if (proxy.at("tag") != "proxy" || proxy.at("server") != key.server.toStdString() ||
        proxy.at("server_port") != key.port)
      fault += "configuration names another server; ";
    // The text the helper receives reads back as the same document.
    const QString text = SingBoxConfigBuilder::build(std::nullopt, {}, DomainRoutingRule(), false, link,
                                                     QStringLiteral("0123456789abcdef0123456789abcdef"));
    if (json::parse(text.toStdString()).at("outbounds").at(0).at("server") != key.server.toStdString())
      fault += "configuration text names another server; ";
  } catch (const std::exception& e) {
    fault += std::string("no configuration: ") + e.what() + "; ";
  }
  return fault;
}
}  // namespace

TEST(ShareLinksCorpus, AcceptedLinksNameTheirOwnServerAndBuildAConfiguration) {
  const QStringList links = corpusLinks();
  ASSERT_GE(links.size(), 300);
  int accepted = 0;
  std::map<QString, int> refusals;
  for (const QString& link : links) {
    try {
      const ParsedKey key = KeyParser::parse(link);
      ++accepted;
      const std::string fault = checkAccepted(link, key);
      EXPECT_TRUE(fault.empty()) << fault << "\n  " << link.toStdString();
    } catch (const KeyFormatError& e) {
      ++refusals[reason(e.message())];
      // The message is shown and logged: it never carries the key's secret.
      const QString secret = QUrl(link, QUrl::TolerantMode).userInfo();
      if (secret.size() >= 6) {
        EXPECT_FALSE(e.message().contains(secret)) << e.what();
      }
    }
  }
  std::cout << "share-link corpus: " << accepted << " of " << links.size() << " links accepted\n";

  // Every refusal is one of these, for the reason given.
  const std::map<QString, int> expected = {
      // hysteria2 links: a kind of link the client does not serve.
      {QStringLiteral("Неизвестный тип ссылки: hysteria2://"), 5},
      // VMess written as raw JSON or as a URI instead of base64 JSON, and one test case's junk.
      {QStringLiteral("vmess: ожидался base64 с JSON"), 11},
      // A test case whose base64 holds broken JSON.
      {QStringLiteral("[json.exception.parse_error.101]"), 1},
      // Passwords with a raw "#": the name starts there, and what is left has no server; and
      // test cases that are not Shadowsocks keys at all.
      {QStringLiteral("ss: не удалось разобрать ключ"), 7},
      // Test cases without a server or without a port.
      {QStringLiteral("не разобрать адрес"), 2},
      {QStringLiteral("vless: нет uuid или адреса"), 1},
      {QStringLiteral("trojan: нет пароля или адреса"), 1},
      {QStringLiteral("vless: нет порта сервера"), 1},
      {QStringLiteral("trojan: нет порта сервера"), 1},
      // Test cases with port 99999.
      {QStringLiteral("URI: port out of range"), 2},
      // What the core would refuse to start with: placeholder REALITY keys in test cases, the
      // long-gone XTLS flow and a doubled Vision suffix, and Shadowsocks keys whose user part
      // holds a whole second "ss://" link (so the method reads "ss").
      {QStringLiteral("reality: публичный ключ (pbk) не подходит — нужен ключ x25519 в base64"), 3},
      {QStringLiteral("vless: поток «xtls-rprx-origin» ядро не умеет"), 1},
      {QStringLiteral("vless: поток «xtls-rprx-vision-udp443-udp443» ядро не умеет"), 1},
      {QStringLiteral("ss: метод «ss» ядро не умеет"), 4},
  };
  EXPECT_EQ(refusals, expected);
}

TEST(ShareLinksCorpus, LinksFoundInTheRawTextAreSafeToUse) {
  // Pasted as it is: links end at white space, so names with spaces are cut, and the comments
  // around them are text without links.
  const QStringList found = KeyParser::extractLinks(corpusText());
  ASSERT_GE(found.size(), 300);
  for (const QString& link : found) {
    ASSERT_TRUE(KeyParser::looksLikeKey(link)) << link.toStdString();
    try {
      const ParsedKey key = KeyParser::parse(link);
      const std::string fault = checkAccepted(link, key);
      EXPECT_TRUE(fault.empty()) << fault << "\n  " << link.toStdString();
    } catch (const KeyFormatError&) {
    }
  }
}

TEST(ShareLinksCorpus, Base64SubscriptionBodyGivesBackEveryLinkOnce) {
  const QStringList links = corpusLinks();
  QStringList expected;
  for (const QString& link : links) {
    if (KeyParser::looksLikeKey(link) && !expected.contains(link)) expected << link;
  }
  const QString body = QString::fromLatin1(links.join(QLatin1Char('\n')).toUtf8().toBase64());
  EXPECT_EQ(KeyParser::extractLinks(body), expected);
}
