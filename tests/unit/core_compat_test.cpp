// Links whose values the core names differently are mapped, and links the core would refuse
// to start with fail as links, with a message that says why.
#include "core/vpn/key_parser.h"

#include <gtest/gtest.h>

namespace {
// A REALITY public key the parser accepts as it stands; cases below add padding to it or pair it
// with a faulty sid.
const QString kKey = QStringLiteral("324jPyPUjbu2XBG_seRlQSkmt1R-zBBBxkJUQXZeiWE");

// A vmess link is base64 of a JSON object after the scheme, so each case can state its fields as
// plain JSON.
QString vmess(const char* jsonText) {
  return QStringLiteral("vmess://") + QString::fromLatin1(QByteArray(jsonText).toBase64());
}
}  // namespace

TEST(CoreCompat, MapsWhatTheCoreNamesDifferently) {
  struct Case {
    const char* what;
    QString link;
    const char* pointer;  // JSON pointer into the outbound
    const char* value;
    const char* warning;  // expected warning, or nullptr for none
  };
  // Each case names one member of the resulting outbound by JSON pointer and the value it must
  // hold; the padded key expects the same key with its encoded '=' (%3D) removed.
  const Case cases[] = {
      {"fingerprint in capitals", QStringLiteral("vless://id@h.example:443?security=tls&fp=Firefox"),
       "/tls/utls/fingerprint", "firefox", nullptr},
      {"unknown fingerprint", QStringLiteral("vless://id@h.example:443?security=tls&fp=randomizednoalpn"),
       "/tls/utls/fingerprint", "chrome",
       "отпечаток uTLS «randomizednoalpn» ядро не знает, используется chrome"},
      {"vision variant of xray",
       QStringLiteral("vless://id@h.example:443?security=tls&flow=xtls-rprx-vision-udp443"), "/flow",
       "xtls-rprx-vision", nullptr},
      {"padded reality key", QStringLiteral("vless://id@h.example:443?security=reality&pbk=") + kKey + "%3D",
       "/tls/reality/public_key", "324jPyPUjbu2XBG_seRlQSkmt1R-zBBBxkJUQXZeiWE", nullptr},
      {"vmess cipher in capitals", vmess(R"({"add":"v.example","port":"1","id":"u","scy":"AES-128-GCM"})"),
       "/security", "aes-128-gcm", nullptr},
      {"unknown vmess cipher", vmess(R"({"add":"v.example","port":"1","id":"u","scy":"aes-256-gcm"})"),
       "/security", "auto", "шифрование vmess «aes-256-gcm» ядро не знает, выбрано auto"},
      {"ss method without its ietf suffix", QStringLiteral("ss://chacha20-poly1305:pw@s.example:1"),
       "/method", "chacha20-ietf-poly1305", nullptr},
      {"ss method in capitals", QStringLiteral("ss://AES-256-GCM:pw@s.example:1"), "/method", "aes-256-gcm",
       nullptr},
  };
  // The cases share one body, so SCOPED_TRACE marks each failure with the case's description.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ParsedKey key = KeyParser::parse(c.link);
    // at() with a json_pointer throws if the path is absent, so a member missing from the outbound
    // fails the test as an exception rather than as a mismatch.
    EXPECT_EQ(key.outbound.at(nlohmann::ordered_json::json_pointer(c.pointer)), c.value);
    // A mapping either passes silently or leaves its explanatory warning among the others; the
    // joined list is printed whenever the check fails.
    if (c.warning)
      EXPECT_TRUE(key.warnings.contains(QString::fromUtf8(c.warning)))
          << key.warnings.join(" | ").toStdString();
    else
      EXPECT_TRUE(key.warnings.isEmpty()) << key.warnings.join(" | ").toStdString();
  }
}

// Each link must make parse throw KeyFormatError whose message matches exactly; the message states
// the reason, so each case pins both the refusal and its text.
TEST(CoreCompat, RefusesWhatTheCoreCouldNotStart) {
  struct Case {
    QString link;
    const char* message;
  };
  // The sid values cover a non-hex value (zz), three hex digits (abc) and eighteen hex digits, and
  // all three get the same message.
  const Case cases[] = {
      {QStringLiteral("vless://id@h.example:443?security=reality&sni=www.example&sid="),
       "reality: публичный ключ (pbk) не подходит — нужен ключ x25519 в base64"},
      {QStringLiteral("vless://id@h.example:443?security=reality&pbk=PUB"),
       "reality: публичный ключ (pbk) не подходит — нужен ключ x25519 в base64"},
      {QStringLiteral("vless://id@h.example:443?security=reality&sid=zz&pbk=") + kKey,
       "reality: short id (sid) должен быть шестнадцатеричным, не длиннее 16 знаков"},
      {QStringLiteral("vless://id@h.example:443?security=reality&sid=abc&pbk=") + kKey,
       "reality: short id (sid) должен быть шестнадцатеричным, не длиннее 16 знаков"},
      {QStringLiteral("vless://id@h.example:443?security=reality&sid=0123456789abcdef01&pbk=") + kKey,
       "reality: short id (sid) должен быть шестнадцатеричным, не длиннее 16 знаков"},
      {QStringLiteral("vless://id@h.example:443?security=tls&flow=xtls-rprx-direct"),
       "vless: поток «xtls-rprx-direct» ядро не умеет"},
      {QStringLiteral("ss://rc4:pw@s.example:1"), "ss: метод «rc4» ядро не умеет"},
      {QStringLiteral("ss://2022-blake3-aes-128-gcm:short@s.example:1"),
       "ss: для 2022-blake3-aes-128-gcm пароль должен быть ключом base64 из 16 байт"},
      // A 16-byte key where the cipher takes 32.
      {QStringLiteral("ss://2022-blake3-aes-256-gcm:%2B6kjZUZzPyGtyd54PaVcPw%3D%3D@s.example:1"),
       "ss: для 2022-blake3-aes-256-gcm пароль должен быть ключом base64 из 32 байт"},
      {QStringLiteral("ss://aes-256-gcm:pw@s.example:1?plugin=kcptun"),
       "ss: плагин «kcptun» ядро не умеет (только obfs-local и v2ray-plugin)"},
      {QStringLiteral("ss://aes-256-gcm:pw@s.example:1?plugin=obfs-local%3Bobfs%3Dwebsocket"),
       "ss: режим obfs «websocket» ядро не умеет (только http и tls)"},
      {QStringLiteral("ss://aes-256-gcm:pw@s.example:1?plugin=v2ray-plugin%3Bmode%3Dgrpc"),
       "ss: режим v2ray-plugin «grpc» ядро не умеет (только websocket и quic)"},
  };
  // A try block rather than EXPECT_THROW, so the caught error's message can be compared and an
  // unexpected success can print the outbound it produced.
  for (const auto& c : cases) {
    try {
      const ParsedKey key = KeyParser::parse(c.link);
      ADD_FAILURE() << c.link.toStdString() << " parsed as " << key.outbound.dump();
    } catch (const KeyFormatError& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.link.toStdString();
    }
  }
}

// A 2022 method whose password is two base64 keys joined by an encoded ':' (%3A); each half is the
// 16-byte key that the 256-bit case below refuses.
TEST(CoreCompat, KeepsA2022KeyPairAndValidValues) {
  const ParsedKey key = KeyParser::parse(QStringLiteral(
      "ss://2022-blake3-aes-128-gcm:%2B6kjZUZzPyGtyd54PaVcPw%3D%3D%3A%2B6kjZUZzPyGtyd54PaVcPw%3D%3D"
      "@s.example:1"));
  // The password comes out percent-decoded, with %2B, %3D and %3A turned back into +, = and :, and
  // both halves are kept.
  EXPECT_EQ(key.outbound["password"], "+6kjZUZzPyGtyd54PaVcPw==:+6kjZUZzPyGtyd54PaVcPw==");
  // A valid key pair needs no mapping, so no warning is given.
  EXPECT_TRUE(key.warnings.isEmpty());
}
