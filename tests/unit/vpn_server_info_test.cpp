/*
 * Checks the display getters of VpnServerInfo in both app languages, the audience-code table, the
 * order and names of the connection enums, and the zero stats snapshot. At compile time it also
 * checks that VpnService is abstract and derives from Observable. The tests set the global L::lang
 * directly and rely on LangGuard to restore it, so later tests still see their starting language.
 * Three sample servers cover the kinds: a catalogue entry, a custom key that carries a link and
 * keyLabel, and a demo entry with real set to false.
 */
#include "core/vpn/vpn_server_info.h"
#include "core/l10n/l.h"
#include "core/vpn/vpn_connection_state.h"
#include "core/vpn/vpn_service.h"
#include "core/vpn/vpn_session_stats.h"

#include <gtest/gtest.h>

namespace {
// Scope guard: it copies L::lang when constructed and writes it back when destroyed, even when an
// expectation fails partway through a loop.
struct LangGuard {
  AppLang saved = L::lang;
  ~LangGuard() { L::lang = saved; }
};

// A catalogue server: real, with no link, and with the audience code "europe".
VpnServerInfo frankfurt() {
  VpnServerInfo s;
  s.id = QStringLiteral("de-fra-1");
  s.country = QStringLiteral("Германия");
  s.countryCode = QStringLiteral("DE");
  s.city = QStringLiteral("Франкфурт");
  s.real = true;
  s.audience = QStringLiteral("europe");
  return s;
}

// A custom key: country holds host:port and the entry has a link and keyLabel. The cases expect
// label to read as city · host, and customHost to return that host:port.
VpnServerInfo customKey() {
  VpnServerInfo s;
  s.id = QStringLiteral("k1");
  s.country = QStringLiteral("vpn.example.org:443");
  s.countryCode = QStringLiteral("VL");
  s.city = QStringLiteral("Франкфурт");  // a key named like a catalogue city is not translated
  s.real = true;
  s.link = QStringLiteral("vless://id@vpn.example.org:443");
  s.keyLabel = QStringLiteral("VLESS · REALITY");
  return s;
}

// A demo entry: the catalogue server with real set to false and no audience. The cases expect a
// demo protocol label in each language and an empty audience label.
VpnServerInfo demo() {
  VpnServerInfo s = frankfurt();
  s.id = QStringLiteral("demo-1");
  s.real = false;
  s.pingMs = 42;
  s.audience.reset();
  return s;
}
}  // namespace

TEST(VpnServerInfo, GettersByKindAndLanguage) {
  LangGuard guard;
  struct Case {
    const char* what;
    VpnServerInfo server;
    AppLang lang;
    const char* label;
    const char* cityName;
    const char* protocolLabel;
    const char* customHost;
    const char* audienceLabel;
  };
  // Catalogue and demo names follow the language. Custom keys show their stored text unchanged in
  // both languages. Catalogue servers fall back to the protocol label "VLESS · TLS".
  const Case cases[] = {
      {"catalogue en", frankfurt(), AppLang::en, "Germany, Frankfurt", "Frankfurt", "VLESS · TLS", "",
       "for Europe"},
      {"catalogue ru", frankfurt(), AppLang::ru, "Германия, Франкфурт", "Франкфурт", "VLESS · TLS", "",
       "для Европы"},
      {"custom en", customKey(), AppLang::en, "Франкфурт · vpn.example.org:443", "Франкфурт",
       "VLESS · REALITY", "vpn.example.org:443", ""},
      {"custom ru", customKey(), AppLang::ru, "Франкфурт · vpn.example.org:443", "Франкфурт",
       "VLESS · REALITY", "vpn.example.org:443", ""},
      {"demo en", demo(), AppLang::en, "Germany, Frankfurt", "Frankfurt", "DEMO", "", ""},
      {"demo ru", demo(), AppLang::ru, "Германия, Франкфурт", "Франкфурт", "ДЕМО", "", ""},
  };
  for (const auto& c : cases) {
    L::lang = c.lang;
    // SCOPED_TRACE tags every failure in this iteration with the case name.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.server.label(), QString::fromUtf8(c.label));
    EXPECT_EQ(c.server.cityName(), QString::fromUtf8(c.cityName));
    EXPECT_EQ(c.server.protocolLabel(), QString::fromUtf8(c.protocolLabel));
    EXPECT_EQ(c.server.customHost(), QString::fromUtf8(c.customHost));
    EXPECT_EQ(c.server.audienceLabel(), QString::fromUtf8(c.audienceLabel));
  }
}

TEST(VpnServerInfo, AudienceTable) {
  LangGuard guard;
  struct Case {
    const char* code;
    const char* ru;
    const char* en;
  };
  // Every known code has a label in both languages. A code that differs only in case, or one that
  // is unknown, gives an empty string in both.
  const Case cases[] = {
      {"iran", "для Ирана", "for Iran"},
      {"russia_cis", "для России и СНГ", "for Russia & CIS"},
      {"china", "для Китая", "for China"},
      {"sea", "для Юго-Восточной Азии", "for SE Asia"},
      {"europe", "для Европы", "for Europe"},
      {"middle_east", "для Ближнего Востока", "for Middle East"},
      {"americas", "для Америки", "for Americas"},
      {"Europe", "", ""},  // codes are exact
      {"mars", "", ""},
  };
  VpnServerInfo s = frankfurt();
  for (const auto& c : cases) {
    s.audience = QString::fromLatin1(c.code);
    // The language is set before each call because audienceLabel reads the global language at call
    // time.
    L::lang = AppLang::ru;
    EXPECT_EQ(s.audienceLabel(), QString::fromUtf8(c.ru)) << c.code;
    L::lang = AppLang::en;
    EXPECT_EQ(s.audienceLabel(), QString::fromUtf8(c.en)) << c.code;
  }
}

// These comparisons pin the declared order of the enum values, so code that compares states with <
// keeps its meaning.
TEST(VpnConnectionState, OrderAndNames) {
  EXPECT_LT(VpnConnectionState::disconnected, VpnConnectionState::connecting);
  EXPECT_LT(VpnConnectionState::connecting, VpnConnectionState::connected);
  EXPECT_LT(VpnConnectionState::connected, VpnConnectionState::error);
  EXPECT_LT(VpnConnectionState::error, VpnConnectionState::blocked);
  EXPECT_EQ(vpnConnectionStateName(VpnConnectionState::blocked), QStringLiteral("blocked"));
  EXPECT_EQ(connectPhaseName(ConnectPhase::permission), QStringLiteral("permission"));
  EXPECT_LT(ConnectPhase::none, ConnectPhase::key);
  EXPECT_LT(ConnectPhase::core, ConnectPhase::handshake);
}

TEST(VpnSessionStats, ZeroSnapshot) {
  const auto z = VpnSessionStats::zero();
  EXPECT_EQ(z.elapsed.count(), 0);
  EXPECT_EQ(z.bytesUp, 0);
  EXPECT_EQ(z.bytesDown, 0);
  EXPECT_FALSE(z.virtualIp.has_value());
}

// VpnService cannot be instantiated directly, and it inherits the Observable interface.
static_assert(std::is_abstract_v<VpnService>);
static_assert(std::is_base_of_v<Observable, VpnService>);
