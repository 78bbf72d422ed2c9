/*
 * Tests KeyParser, which turns vless, trojan, vmess and ss share links into a ParsedKey holding
 * display fields, warnings and an outbound JSON object. It also tests the helpers for percent
 * decoding, base64, key detection and pulling links out of free text. Each parse case is rendered
 * by document into one pretty-printed JSON text and compared whole, so any differing member, or
 * one out of order, fails with a readable diff. Failure cases catch KeyFormatError and compare the
 * whole message, which for link errors is Russian. The last test replays stored inputs and only
 * requires that parse throws nothing but KeyFormatError and that every extracted link still looks
 * like a key.
 */
#include "core/vpn/key_parser.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// Readable failure output.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {
using json = nlohmann::ordered_json;

// Standard base64 of the JSON text's raw bytes after the scheme; the non-UTF-8 failure case builds
// its link by hand instead.
QString vmess(const char* jsonText) {
  return QStringLiteral("vmess://") + QString::fromLatin1(QByteArray(jsonText).toBase64());
}

// Base64 of raw bytes; the options let a case use the URL-safe alphabet without padding, as the
// first ss case does.
QString b64(const char* text, QByteArray::Base64Options options = QByteArray::Base64Encoding) {
  return QString::fromLatin1(QByteArray(text).toBase64(options));
}

// The parsed key as one document, so that a case is compared whole.
std::string document(const ParsedKey& key) {
  // ordered_json keeps members in insertion order. The expected text is also parsed as
  // ordered_json and dumped with the same indent, so a misplaced member fails just as a wrong
  // value would.
  json out = json::object();
  out["protocol"] = key.protocol.toStdString();
  out["name"] = key.name.toStdString();
  out["server"] = key.server.toStdString();
  out["port"] = key.port;
  out["label"] = key.label.toStdString();
  json warnings = json::array();
  for (const auto& w : key.warnings) warnings.push_back(w.toStdString());
  out["warnings"] = warnings;
  out["outbound"] = key.outbound;
  return out.dump(2);
}

struct ParseCase {
  const char* what;
  QString link;
  const char* expected;  // the whole document, members in order
};
}  // namespace

// The expectations show these display rules. Host names are lowercased, and an internationalised
// host is turned into its ASCII form. IPv6 brackets are dropped and a final dot is kept. The
// fragment is percent-decoded into the name, with the host as the fallback. The label joins
// upper-cased protocol, security and transport. For ss, the password and address split at the last
// @, the legacy fully encoded form keeps its plugin, simple-obfs is renamed obfs-local, and obfs
// parameters given on their own are folded into plugin_opts. An outline prefix only adds a
// warning.
TEST(KeyParser, ParsesEachSchemeTransportAndSecurity) {
  // Defaults the table relies on: vless and vmess get xudp packet encoding. TLS without fp gets
  // the chrome fingerprint, while an empty fp stays empty. trojan turns TLS on unless security is
  // none. ws without a path uses /, and h2 becomes http. The ws Host header and the httpupgrade
  // host come from host or else sni, and sni alone does not enable TLS. kcp, quic or an unknown
  // vless encryption add a warning and leave the transport out.
  const ParseCase cases[] = {
      {"vless reality grpc",
       QStringLiteral("vless://"
                      "2b9d-uuid@Example.COM:443?security=REALITY&pbk=324jPyPUjbu2XBG_seRlQSkmt1R-"
                      "zBBBxkJUQXZeiWE&sid=ab12"
                      "&type=GRPC&serviceName=svc&fp=firefox&flow=xtls-rprx-vision#Home"),
       R"J({"protocol":"vless","name":"Home","server":"example.com","port":443,"label":"VLESS · REALITY · GRPC",
           "warnings":[],
           "outbound":{"type":"vless","server":"example.com","server_port":443,"uuid":"2b9d-uuid",
             "flow":"xtls-rprx-vision","packet_encoding":"xudp",
             "tls":{"enabled":true,"server_name":"example.com","insecure":false,
                    "utls":{"enabled":true,"fingerprint":"firefox"},
                    "reality":{"enabled":true,"public_key":"324jPyPUjbu2XBG_seRlQSkmt1R-zBBBxkJUQXZeiWE","short_id":"ab12"}},
             "transport":{"type":"grpc","service_name":"svc"}}})J"},
      {"vless without parameters, internationalised host in its ASCII form",
       QStringLiteral("vless://id@Пример.РФ:443"),
       R"J({"protocol":"vless","name":"xn--e1afmkfd.xn--p1ai","server":"xn--e1afmkfd.xn--p1ai","port":443,"label":"VLESS",
           "warnings":[],
           "outbound":{"type":"vless","server":"xn--e1afmkfd.xn--p1ai","server_port":443,"uuid":"id","packet_encoding":"xudp"}})J"},
      {"vless tls ws, alpn, insecure, form-decoded values",
       QStringLiteral("vless://id@1.2.3.4:8443/?security=tls&type=ws&path=%2Fws%3Fed%3D2048&host=cdn.example"
                      "&alpn=h2,http%2F1.1&allowInsecure=1&fp=&name=a+b#%F0%9F%87%A9%F0%9F%87%AA%20Berlin"),
       R"J({"protocol":"vless","name":"🇩🇪 Berlin","server":"1.2.3.4","port":8443,"label":"VLESS · TLS · WS",
           "warnings":[],
           "outbound":{"type":"vless","server":"1.2.3.4","server_port":8443,"uuid":"id","packet_encoding":"xudp",
             "tls":{"enabled":true,"server_name":"cdn.example","insecure":true,"alpn":["h2","http/1.1"],
                    "utls":{"enabled":true,"fingerprint":""}},
             "transport":{"type":"ws","path":"/ws?ed=2048","headers":{"Host":"cdn.example"}}}})J"},
      {"vless ws defaults, last repeated parameter wins",
       QStringLiteral("vless://id@h.example:80?type=kcp&type=ws&sni=s.example&encryption=none"),
       R"J({"protocol":"vless","name":"h.example","server":"h.example","port":80,"label":"VLESS · WS","warnings":[],
           "outbound":{"type":"vless","server":"h.example","server_port":80,"uuid":"id","packet_encoding":"xudp",
             "transport":{"type":"ws","path":"/","headers":{"Host":"s.example"}}}})J"},
      {"vless unsupported transport and encryption",
       QStringLiteral("vless://id@h.example:1?type=KCP&encryption=aes-128-gcm"),
       R"J({"protocol":"vless","name":"h.example","server":"h.example","port":1,"label":"VLESS · KCP",
           "warnings":["транспорт «kcp» ядро не умеет","шифрование vless «aes-128-gcm» не поддерживается"],
           "outbound":{"type":"vless","server":"h.example","server_port":1,"uuid":"id","packet_encoding":"xudp"}})J"},
      {"vless IPv6 h2 with host",
       QStringLiteral("vless://id@[2001:DB8::1]:443?type=h2&host=h.example&path=/p&security=tls"),
       R"J({"protocol":"vless","name":"2001:db8::1","server":"2001:db8::1","port":443,"label":"VLESS · TLS · H2",
           "warnings":[],
           "outbound":{"type":"vless","server":"2001:db8::1","server_port":443,"uuid":"id","packet_encoding":"xudp",
             "tls":{"enabled":true,"server_name":"h.example","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"}},
             "transport":{"type":"http","path":"/p","host":["h.example"]}}})J"},
      {"vless http without host, httpupgrade falls back to sni",
       QStringLiteral("vless://id@h.example:443?type=http"),
       R"J({"protocol":"vless","name":"h.example","server":"h.example","port":443,"label":"VLESS · HTTP","warnings":[],
           "outbound":{"type":"vless","server":"h.example","server_port":443,"uuid":"id","packet_encoding":"xudp",
             "transport":{"type":"http","path":"/"}}})J"},
      {"vless httpupgrade", QStringLiteral("vless://id@h.example:443?type=httpupgrade&sni=s.example&path=/u"),
       R"J({"protocol":"vless","name":"h.example","server":"h.example","port":443,"label":"VLESS · HTTPUPGRADE",
           "warnings":[],
           "outbound":{"type":"vless","server":"h.example","server_port":443,"uuid":"id","packet_encoding":"xudp",
             "transport":{"type":"httpupgrade","path":"/u","host":"s.example"}}})J"},
      {"trojan defaults to tls", QStringLiteral("trojan://p%40ss%3A1@t.example:443"),
       R"J({"protocol":"trojan","name":"t.example","server":"t.example","port":443,"label":"TROJAN · TLS","warnings":[],
           "outbound":{"type":"trojan","server":"t.example","server_port":443,"password":"p@ss:1",
             "tls":{"enabled":true,"server_name":"t.example","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"}}}})J"},
      {"trojan security none, grpc", QStringLiteral("trojan://pw@t.example:8080?security=none&type=grpc#Tr"),
       R"J({"protocol":"trojan","name":"Tr","server":"t.example","port":8080,"label":"TROJAN · GRPC","warnings":[],
           "outbound":{"type":"trojan","server":"t.example","server_port":8080,"password":"pw",
             "transport":{"type":"grpc","service_name":""}}})J"},
      {"vmess full", vmess(R"J({"v":"2","ps":"VM one","add":"v.example","port":"443","id":"uuid-1","aid":"2",
                              "scy":"aes-128-gcm","net":"WS","type":"none","host":"cdn.example","path":"/vm",
                              "tls":"TLS","sni":"sni.example","alpn":"h2","fp":"safari"})J"),
       R"J({"protocol":"vmess","name":"VM one","server":"v.example","port":443,"label":"VMESS · TLS · WS","warnings":[],
           "outbound":{"type":"vmess","server":"v.example","server_port":443,"uuid":"uuid-1","security":"aes-128-gcm",
             "alter_id":2,"packet_encoding":"xudp",
             "tls":{"enabled":true,"server_name":"sni.example","insecure":false,"alpn":["h2"],
                    "utls":{"enabled":true,"fingerprint":"safari"}},
             "transport":{"type":"ws","path":"/vm","headers":{"Host":"cdn.example"}}}})J"},
      {"vmess numbers, unsupported transport, no name",
       vmess(R"J({"add":"10.0.0.1","port":8080,"id":"u","aid":"x","net":"quic","tls":""})J"),
       R"J({"protocol":"vmess","name":"10.0.0.1","server":"10.0.0.1","port":8080,"label":"VMESS · QUIC",
           "warnings":["транспорт «quic» ядро не умеет"],
           "outbound":{"type":"vmess","server":"10.0.0.1","server_port":8080,"uuid":"u","security":"auto",
             "alter_id":0,"packet_encoding":"xudp"}})J"},
      {"vmess empty host member still counts as the server name",
       vmess(R"J({"add":"v.example","port":"443","id":"u","tls":"tls","host":""})J"),
       R"J({"protocol":"vmess","name":"v.example","server":"v.example","port":443,"label":"VMESS · TLS","warnings":[],
           "outbound":{"type":"vmess","server":"v.example","server_port":443,"uuid":"u","security":"auto",
             "alter_id":0,"packet_encoding":"xudp",
             "tls":{"enabled":true,"server_name":"","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"}}}})J"},
      {"ss simple-obfs with two options",
       QStringLiteral("ss://") +
           b64("chacha20-ietf-poly1305:pw", QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
           QStringLiteral(
               "@s.example:8388/?plugin=simple-obfs%3Bobfs%3Dhttp%3Bobfs-host%3Dcdn.example#S%20S"),
       R"J({"protocol":"shadowsocks","name":"S S","server":"s.example","port":8388,"label":"SS · CHACHA20-IETF-POLY1305",
           "warnings":[],
           "outbound":{"type":"shadowsocks","server":"s.example","server_port":8388,"method":"chacha20-ietf-poly1305",
             "password":"pw","plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=cdn.example"}})J"},
      {"ss with \"@\" in a plugin option and obfs options as parameters of their own",
       QStringLiteral("ss://chacha20-ietf-poly1305:pw@s.example:2377/?plugin=obfs-local&obfs=tls"
                      "&obfs-host=(TG@chan)cdn.example:53325#8DKJ|@chan"),
       R"J({"protocol":"shadowsocks","name":"8DKJ|@chan","server":"s.example","port":2377,"label":"SS · CHACHA20-IETF-POLY1305",
           "warnings":[],
           "outbound":{"type":"shadowsocks","server":"s.example","server_port":2377,"method":"chacha20-ietf-poly1305",
             "password":"pw","plugin":"obfs-local","plugin_opts":"obfs=tls;obfs-host=(TG@chan)cdn.example:53325"}})J"},
      {"ss password with \"@\", \"@\" in the name, host name with a final dot",
       QStringLiteral("ss://aes-256-gcm:p@ss@h.example.:8388#a@b.example:1"),
       R"J({"protocol":"shadowsocks","name":"a@b.example:1","server":"h.example.","port":8388,"label":"SS · AES-256-GCM",
           "warnings":[],
           "outbound":{"type":"shadowsocks","server":"h.example.","server_port":8388,"method":"aes-256-gcm",
             "password":"p@ss"}})J"},
      {"ss legacy form keeps its plugin",
       QStringLiteral("ss://") + b64("aes-256-gcm:secret@5.6.7.8:8388") +
           QStringLiteral("/?plugin=v2ray-plugin%3Bmode%3Dwebsocket"),
       R"J({"protocol":"shadowsocks","name":"5.6.7.8","server":"5.6.7.8","port":8388,"label":"SS · AES-256-GCM",
           "warnings":[],
           "outbound":{"type":"shadowsocks","server":"5.6.7.8","server_port":8388,"method":"aes-256-gcm",
             "password":"secret","plugin":"v2ray-plugin","plugin_opts":"mode=websocket"}})J"},
      {"vmess IPv6 address in brackets", vmess(R"J({"add":"[2001:db8::1]","port":"443","id":"u"})J"),
       R"J({"protocol":"vmess","name":"2001:db8::1","server":"2001:db8::1","port":443,"label":"VMESS","warnings":[],
           "outbound":{"type":"vmess","server":"2001:db8::1","server_port":443,"uuid":"u","security":"auto",
             "alter_id":0,"packet_encoding":"xudp"}})J"},
      {"ss plain user part, IPv6, outline prefix",
       QStringLiteral("ss://aes-256-gcm:p%20w@[::1]:443?prefix=%16%03%01"),
       R"J({"protocol":"shadowsocks","name":"::1","server":"::1","port":443,"label":"SS · AES-256-GCM",
           "warnings":["маскировка prefix из Outline: наше ядро её не умеет, на сетях с фильтрацией такой ключ может не открыться"],
           "outbound":{"type":"shadowsocks","server":"::1","server_port":443,"method":"aes-256-gcm","password":"p w"}})J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedKey key;
    // A KeyFormatError is reported as a failure and the loop moves on, so one broken case does not
    // hide the rest; any other exception type ends the test.
    try {
      key = KeyParser::parse(c.link);
    } catch (const KeyFormatError& e) {
      ADD_FAILURE() << "failed: " << e.what();
      continue;
    }
    // Both sides go through dump(2), so layout in the raw strings does not matter, only values and
    // member order.
    EXPECT_EQ(document(key), json::parse(c.expected).dump(2));
  }
}

TEST(KeyParser, LegacyAndCurrentShadowsocksFormsAgree) {
  // The legacy form encodes method, password and address together; the current form encodes only
  // method and password and leaves the address in the clear.
  const QString legacy =
      QStringLiteral("ss://") + b64("aes-256-gcm:secret@5.6.7.8:8388") + QStringLiteral("#Old%20one");
  const QString current =
      QStringLiteral("ss://") + b64("aes-256-gcm:secret") + QStringLiteral("@5.6.7.8:8388#Old%20one");
  const ParsedKey a = KeyParser::parse(legacy);
  const ParsedKey b = KeyParser::parse(current);
  EXPECT_EQ(a.outbound.dump(), b.outbound.dump());
  EXPECT_EQ(
      a.outbound.dump(),
      R"J({"type":"shadowsocks","server":"5.6.7.8","server_port":8388,"method":"aes-256-gcm","password":"secret"})J");
  EXPECT_EQ(a.name, QStringLiteral("Old one"));
  EXPECT_EQ(b.name, a.name);
}

TEST(KeyParser, FailsWithItsMessages) {
  struct Case {
    QString link;
    std::string message;  // the whole message
  };
  const Case cases[] = {
      {QStringLiteral("foo://x"), "Неизвестный тип ссылки: foo://"},
      {QStringLiteral("  HTTP://x.example  "), "Неизвестный тип ссылки: http://"},
      {QStringLiteral("vless://@h.example:443"), "vless: нет uuid или адреса"},
      {QStringLiteral("vless://id@:443"), "vless: нет uuid или адреса"},
      {QStringLiteral("vless://h.example:443"), "vless: нет uuid или адреса"},
      {QStringLiteral("trojan://@t.example:443"), "trojan: нет пароля или адреса"},
      {QStringLiteral("vless://id@h.example:44x"), "URI: invalid port at offset 23"},
      {QStringLiteral("vless://id@h.example:65536"), "URI: port out of range at offset 21"},
      {QStringLiteral("vless://id@[2001:db8::g]:1"), "URI: invalid IPv6 address at offset 12"},
      {QStringLiteral("trojan://pw@t<x>.example:1"), "URI: invalid character in host at offset 13"},
      {QStringLiteral("vless://id@h.example:1?a=\x01"), "URI: control character at offset 25"},
      {QStringLiteral("vmess://not*base64"), "vmess: ожидался base64 с JSON"},
      {vmess("[1,2]"), "vmess: ожидался base64 с JSON"},
      {QStringLiteral("vmess://") + b64("\xff\xfe{"), "vmess: ожидался base64 с JSON"},
      {vmess(R"J({"add":"v.example","port":"x","id":"u"})J"), "vmess: нет адреса, порта или id"},
      {vmess(R"J({"add":"v.example","port":"70000","id":"u"})J"), "vmess: нет адреса, порта или id"},
      {vmess(R"J({"add":"","port":"1","id":"u"})J"), "vmess: нет адреса, порта или id"},
      {vmess(R"J({"add":"v.example","port":1})J"), "vmess: нет адреса, порта или id"},
      {vmess(R"J({"add":"v.example","port":443.0,"id":"u"})J"), "vmess: нет адреса, порта или id"},
      {vmess(R"J({"add":"v.example","port":"443","id":null})J"), "vmess: нет адреса, порта или id"},
      {QStringLiteral("ss://") + b64("no at sign here"), "ss: не удалось разобрать ключ"},
      {QStringLiteral("ss://%%%"), "ss: не удалось разобрать ключ"},
      {QStringLiteral("ss://no-colon!@s.example:1"), "ss: не удалось разобрать метод и пароль"},
      {QStringLiteral("ss://") + b64("nocolon") + QStringLiteral("@s.example:1"),
       "ss: не удалось разобрать метод и пароль"},
      {QStringLiteral("ss://m:p@s.example"), "не разобрать адрес: s.example"},
      {QStringLiteral("ss://m:p@s.example:99999/"), "не разобрать адрес: s.example:99999"},
      // A server that cannot be dialled, for every kind of link.
      {QStringLiteral("vless://id@host.example"), "vless: нет порта сервера"},
      {QStringLiteral("trojan://pw@t.example:0"), "trojan: нет порта сервера"},
      {QStringLiteral("ss://m:p@s.example:0"), "ss: нет порта сервера"},
      {QStringLiteral("vless://id@a..example:443"),
       "vless: адрес сервера «a..example» — не имя хоста и не IP-адрес"},
      {QStringLiteral("trojan://pw@-t.example:443"),
       "trojan: адрес сервера «-t.example» — не имя хоста и не IP-адрес"},
      {QStringLiteral("vless://id@1.2.3.256:443"),
       "vless: адрес сервера «1.2.3.256» — не имя хоста и не IP-адрес"},
      {QStringLiteral("vless://id@%F0%9F%98%80%20.example:443"),
       "vless: адрес сервера «%f0%9f%98%80%20.example» — не имя хоста и не IP-адрес"},
      {vmess(R"J({"add":"v.example/x","port":"443","id":"u"})J"),
       "vmess: адрес сервера «v.example/x» — не имя хоста и не IP-адрес"},
      {vmess(R"J({"add":"fe80::1%eth0","port":"443","id":"u"})J"),
       "vmess: адрес сервера «fe80::1%eth0» — не имя хоста и не IP-адрес"},
      {vmess(R"J({"add":"a\u0001b","port":"443","id":"u"})J"),
       "vmess: адрес сервера «a?b» — не имя хоста и не IP-адрес"},
      {vmess((R"J({"add":")J" + std::string(300, 'a') + R"J(.example","port":"443","id":"u"})J").c_str()),
       "vmess: адрес сервера «" + std::string(64, 'a') + "…» — не имя хоста и не IP-адрес"},
      // "@" in the plugin options of a link without a query mark still cannot pass for a server.
      {QStringLiteral("ss://m:p@(TG@chan)x.example:1"),
       "ss: адрес сервера «chan)x.example» — не имя хоста и не IP-адрес"},
  };
  // Every row must throw; a parse that succeeds is reported along with its outbound. For vmess, a
  // port given as x, 70000 or 443.0, and an id that is null or missing, all give the same message.
  for (const auto& c : cases) {
    try {
      const ParsedKey key = KeyParser::parse(c.link);
      ADD_FAILURE() << c.link.toStdString() << " parsed as " << key.outbound.dump();
    } catch (const KeyFormatError& e) {
      EXPECT_EQ(e.message(), QString::fromStdString(c.message)) << c.link.toStdString();
    }
  }
}

TEST(KeyParser, JsonFailureKeepsTheReadersMessageButNotTheKey) {
  try {
    KeyParser::parse(vmess(R"J({"id":"secret-uuid-1234", nonsense})J"));
    FAIL() << "parsed";
  } catch (const KeyFormatError& e) {
    const std::string message = e.what();
    // rfind at position 0 can only match at the start, so this checks that the message begins with
    // the JSON reader's own text and position.
    EXPECT_EQ(message.rfind("[json.exception.parse_error.101] parse error at line 1, column 28", 0), 0u)
        << message;
    // The id value from the broken document must not appear anywhere in the message.
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  }
}

// The duplicated add member resolves to its last value, w.example. The numeric id becomes the text
// 7, the string aid -3 is read as the number -3, and the object under ps becomes its compact JSON
// text as the name.
TEST(KeyParser, VmessMembersOfOtherTypesReadAsTheirJsonText) {
  const ParsedKey key = KeyParser::parse(vmess(
      R"J({"add":"v.example","port":443,"id":7,"aid":"-3","scy":true,"ps":{"a":[1,{"b":null}],"c":"x\"y"},)J"
      R"J("add":"w.example"})J"));
  EXPECT_EQ(key.name, QStringLiteral(R"J({"a":[1,{"b":null}],"c":"x\"y"})J"));
  EXPECT_EQ(key.outbound.dump(),
            R"J({"type":"vmess","server":"w.example","server_port":443,"uuid":"7","security":"auto",)J"
            R"J("alter_id":-3,"packet_encoding":"xudp"})J");
  // "true" is read as the cipher's name, which the core does not know: it picks one itself.
  EXPECT_EQ(key.warnings, QStringList{QStringLiteral("шифрование vmess «true» ядро не знает, выбрано auto")});
}

// 200000 opening and 200000 closing brackets under ps; the parse must finish, and the name must be
// the array's compact text, exactly 400000 characters.
TEST(KeyParser, DeeplyNestedVmessJsonIsReadWithoutRecursion) {
  const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
  const QByteArray text = R"J({"add":"v.example","port":"1","id":"u","ps":)J" + deep + "}";
  const ParsedKey key = KeyParser::parse(QStringLiteral("vmess://") + QString::fromLatin1(text.toBase64()));
  EXPECT_EQ(key.name.size(), 400000);
}

TEST(KeyParser, Decode) {
  // Consecutive %XX escapes form one run, which decodes as UTF-8 only if the whole run is valid.
  // An invalid run stays as written, while runs elsewhere still decode. In %D0%9F%20%D1 the %20
  // joins a single run, so the lone trailing %D1 spoils all of it. + is not a space, and a %
  // without two hex digits stays literal.
  const std::pair<const char*, const char*> cases[] = {
      {"a%20b", "a b"},
      {"a+b", "a+b"},
      {"%D0%9C%D0%BE%D0%B9", "Мой"},
      {"%F0%9F%98%80!", "😀!"},
      {"%D0%9C%D0%BE%D0%B9 %D1x%20end", "Мой %D1x end"},  // the broken run stays, the rest decodes
      {"%D0%9F%20%D1", "%D0%9F%20%D1"},                   // one run: invalid as a whole, kept whole
      {"100%", "100%"},
      {"%zz%41%4", "%zzA%4"},
      {"Мой%20сервер", "Мой сервер"},
      {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(KeyParser::_decode(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(KeyParser, TryBase64) {
  // Accepted: missing padding, surrounding white space, and both the URL-safe and the standard
  // alphabet for the same bytes. Rejected with nullopt: empty input, a single character, excess
  // padding, = or white space inside, and bytes that are not UTF-8.
  const std::pair<const char*, std::optional<const char*>> cases[] = {
      {"aGVsbG8", "hello"},      {" aGVsbG8=\n", "hello"},
      {"Pz8_", "???"},           {"Pz8/", "???"},
      {"0J/RgA", "Пр"},          {"", std::nullopt},
      {"a", std::nullopt},       {"aGVsbG8===", std::nullopt},
      {"aG=sbG8", std::nullopt}, {"aGVs bG8", std::nullopt},
      {"/w", std::nullopt},  // 0xFF is not UTF-8
  };
  for (const auto& [in, out] : cases) {
    const auto decoded = KeyParser::_tryBase64(QString::fromUtf8(in));
    if (out)
      EXPECT_EQ(decoded, std::optional<QString>(QString::fromUtf8(*out))) << in;
    else
      EXPECT_FALSE(decoded.has_value()) << in;
  }
}

TEST(KeyParser, LooksLikeKey) {
  // The scheme matches case-insensitively after leading white space and needs both slashes; it has
  // to start the text, so a scheme inside another URL does not count.
  EXPECT_TRUE(KeyParser::looksLikeKey(QStringLiteral("  VLESS://x")));
  EXPECT_TRUE(KeyParser::looksLikeKey(QStringLiteral("\tTrojan://")));
  EXPECT_TRUE(KeyParser::looksLikeKey(QStringLiteral("ss://abc")));
  EXPECT_TRUE(KeyParser::looksLikeKey(QStringLiteral("vmess://")));
  EXPECT_FALSE(KeyParser::looksLikeKey(QStringLiteral("ss:/abc")));
  EXPECT_FALSE(KeyParser::looksLikeKey(QStringLiteral("vmess")));
  EXPECT_FALSE(KeyParser::looksLikeKey(QStringLiteral("https://vless://")));
}

TEST(KeyParser, ExtractLinksKeepsFirstAppearanceOnce) {
  const QString block = QString::fromLatin1(
      QByteArray("trojan://pw@t.example:443#T\r\n\r\n  ss://YTpi@s.example:1  \nnot a key\nvmess://e30\n")
          .toBase64());
  // Plain links are mixed with a base64 block whose decoded lines hold more links. Tokens split
  // only at white space, the no-break space included, so the comma stays on the first link and
  // makes it distinct from the second. The block's links appear where the block stands. The later
  // trojan duplicate is dropped, and the base64 of plain prose adds nothing. VMESS differs from
  // vmess by case, so both are kept.
  const QString text =
      QStringLiteral("Ключи:\nvless://id@a.example:443#A, ещё\u00a0vless://id@a.example:443#A\n") + block +
      QStringLiteral("\ntrojan://pw@t.example:443#T ") + b64("no links here") +
      QStringLiteral(" VMESS://e30");
  const QStringList expected = {
      QStringLiteral("vless://id@a.example:443#A,"),  // a token ends only at white space
      QStringLiteral("vless://id@a.example:443#A"),
      QStringLiteral("trojan://pw@t.example:443#T"),
      QStringLiteral("ss://YTpi@s.example:1"),
      QStringLiteral("vmess://e30"),
      QStringLiteral("VMESS://e30"),
  };
  EXPECT_EQ(KeyParser::extractLinks(text), expected);
}

TEST(KeyParser, ExtractLinksFromTwiceLinkAndBase64Block) {
  // The base64 block of three links expands in place after the line whose repeated trojan link is
  // kept once.
  const QString block = b64("vless://b@b.example:1\nvmess://e30\nss://YTpi@c.example:3");
  const QString text = QStringLiteral("trojan://x@a.example:2 trojan://x@a.example:2\n") + block;
  EXPECT_EQ(KeyParser::extractLinks(text),
            (QStringList{QStringLiteral("trojan://x@a.example:2"), QStringLiteral("vless://b@b.example:1"),
                         QStringLiteral("vmess://e30"), QStringLiteral("ss://YTpi@c.example:3")}));
}

TEST(KeyParser, OutboundWithTagPutsTagSecond) {
  const ParsedKey key = KeyParser::parse(QStringLiteral("trojan://pw@t.example:443?security=none"));
  // The returned copy places tag right after type, while outbound itself stays without a tag.
  EXPECT_EQ(key.outboundWithTag().dump(),
            R"J({"type":"trojan","tag":"proxy","server":"t.example","server_port":443,"password":"pw"})J");
  EXPECT_EQ(key.outbound.dump(),
            R"J({"type":"trojan","server":"t.example","server_port":443,"password":"pw"})J");
}

// Inputs the fuzzer once found troublesome, replayed on every run.
TEST(KeyParser, FuzzRegressionsStayQuiet) {
  // Each target name is a folder of stored inputs; a missing folder lists no files, so its loop
  // does nothing.
  for (const char* target : {"fuzz_key_parse", "fuzz_extract_links"}) {
    QDir dir(testsupport::testsPath(QStringLiteral("fuzz/links/regressions/%1").arg(QLatin1String(target))));
    for (const QString& file : dir.entryList(QDir::Files)) {
      QFile f(dir.filePath(file));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
      const QString text = QString::fromUtf8(f.readAll());
      // Only KeyFormatError is expected from parse here; any other exception escapes and fails the
      // test.
      try {
        KeyParser::parse(text);
      } catch (const KeyFormatError&) {
      }
      // Whatever extractLinks returns from such input must still pass looksLikeKey.
      for (const QString& link : KeyParser::extractLinks(text)) EXPECT_TRUE(KeyParser::looksLikeKey(link));
    }
  }
}
