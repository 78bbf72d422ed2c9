/*
 * Checks that the per-system wording object gives each desktop system its own texts: version and
 * console lines, shortcut hints, helper install and update messages, and VPN conflict messages.
 * Expected texts sit in a table with one row per system. A second test scans every Linux text, in
 * both languages, for words that belong to the other system.
 */
#include "core/config/platform_words.h"
#include "core/l10n/l.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {
// One system's expected texts; fields ending in En are compared with the interface in English,
// updateRu with it in Russian.
struct Row {
  PlatformOs os;
  const char* versionLine;
  const char* consoleFirstLine;
  const char* hint;
  const char* installEn;
  const char* updateRu;
  const char* keepsReconnectingEn;
};

// Linux names its own conventions; macOS keeps the texts its users know.
const Row kRows[] = {
    {PlatformOs::linuxDesktop, "v0.3.0 · linux", "kelvra vpn 0.3.0 · linux", "Ctrl+3",
     "To route all this computer's traffic through the VPN and choose which apps bypass it, a small system "
     "helper "
     "is needed. The system (polkit) will ask for the administrator password once; the helper lives in "
     "/usr/lib/kelvra-vpn and only runs the Kelvra VPN core.",
     "В этой версии приложения помощник новее установленного (v2 → v3). Система (polkit) попросит пароль "
     "администратора один раз.",
     "Work VPN keeps reconnecting. Turn it off in the network settings → VPN"},
    {PlatformOs::macos, "v0.3.0 · macos", "kelvra vpn 0.3.0 · macos", "⌘3",
     "To route all Mac traffic through the VPN and choose which apps bypass it, a small system helper is "
     "needed. "
     "macOS will ask for the administrator password once; the helper lives in /Library/PrivilegedHelperTools "
     "and "
     "only runs the Kelvra VPN core.",
     "В этой версии приложения помощник новее установленного (v2 → v3). macOS попросит пароль администратора "
     "один раз.",
     "Work VPN keeps reconnecting. Turn it off in System Settings → VPN"},
};
}  // namespace

TEST(PlatformWords, EachSystemSpeaksOfItself) {
  for (const Row& row : kRows) {
    // of returns a reference to one shared object per system.
    const PlatformWords& w = PlatformWords::of(row.os);
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.versionLine(), QString::fromUtf8(row.versionLine));
    EXPECT_EQ(w.consoleFirstLine(), QString::fromUtf8(row.consoleFirstLine));
    EXPECT_EQ(w.shortcutHint(3), QString::fromUtf8(row.hint));
    // The language is set just before the texts that depend on it; the loop leaves Russian set, so
    // English is restored after it.
    L::init(QStringLiteral("en"));
    EXPECT_EQ(w.helperInstallBody(), QString::fromUtf8(row.installEn));
    EXPECT_EQ(w.otherVpnKeepsReconnecting(QStringLiteral("Work VPN")),
              QString::fromUtf8(row.keepsReconnectingEn));
    L::init(QStringLiteral("ru"));
    EXPECT_EQ(w.helperUpdateBody(QStringLiteral("2"), QStringLiteral("3")), QString::fromUtf8(row.updateRu));
  }
  L::init(QStringLiteral("en"));
}

// No text of one system's row may name another system or its conventions.
TEST(PlatformWords, LinuxTextsNameNothingOfMacos) {
  const PlatformWords& w = PlatformWords::of(PlatformOs::linuxDesktop);
  // Every text is gathered in each language, joined and searched without regard to case, so a
  // listed word in any text or letter case fails the test.
  for (const char* lang : {"ru", "en"}) {
    L::init(QString::fromLatin1(lang));
    QStringList texts;
    texts << w.versionLine() << w.consoleFirstLine() << w.shortcutHint(1) << w.helperInstallBody()
          << w.helperUpdateBody(QStringLiteral("1"), QStringLiteral("2"))
          << w.otherVpnBody(QStringLiteral("wg0"), QStringLiteral("eth0"))
          << w.otherVpnKeepsReconnecting(QStringLiteral("wg0")) << QString::fromUtf8(w.coreLogPath)
          << w.removeHelperMessage() << w.routingAnswer() << w.noNetworkSettings();
    const QString all = texts.join(QLatin1Char('\n'));
    for (const char* word :
         {"mac", "⌘", "/Library", "Системных настройках", "System Settings", "de.ruvivizuz"}) {
      EXPECT_FALSE(all.contains(QString::fromUtf8(word), Qt::CaseInsensitive)) << lang << ": " << word;
    }
  }
  L::init(QStringLiteral("en"));
}

TEST(PlatformWords, TheLinuxBuildUsesTheLinuxRow) {
  // Compares addresses: current must be the very Linux object in this build, not an equal one.
  EXPECT_EQ(&PlatformWords::current(), &PlatformWords::of(PlatformOs::linuxDesktop));
}
