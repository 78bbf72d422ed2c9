/*
 * Holds one row of operating-system words each for Linux and macOS, and builds the interface's
 * system-dependent sentences from the chosen row. Rows are static constants, so the references
 * returned by of() and current() stay valid for the whole process. Each sentence method fills a
 * Russian and an English template with the row's words and hands both to L::t. The row's fields
 * are narrow UTF-8 strings converted at the point of use.
 */
#include "core/config/platform_words.h"

#include "core/config/version.h"
#include "core/l10n/l.h"

namespace {
// Positional aggregate initialisation: the values follow PlatformWords' field order. Every field
// after os is a const char*, so reordering or inserting a field in the struct would shift these
// values without a compile error.
const PlatformWords kLinux{
    PlatformOs::linuxDesktop,
    "linux",
    "Ctrl",
    "+",
    "/usr/lib/kelvra-vpn",
    "/var/lib/kelvra-vpn/core.log",
    "Система (polkit)",
    "The system (polkit)",
    "компьютера",
    "this computer's",
    "настройках сети",
    "the network settings",
};

// The empty joiner makes shortcut hints read as the symbol followed directly by the key, as in ⌘3.
const PlatformWords kMacos{
    PlatformOs::macos,
    "macos",
    "⌘",
    "",
    "/Library/PrivilegedHelperTools",
    "/var/log/de.ruvivizuz.core.log",
    "macOS",
    "macOS",
    "Mac",
    "Mac",
    "Системных настройках",
    "System Settings",
};

// The rows' texts contain non-ASCII characters such as ⌘ and Cyrillic, so they are decoded as
// UTF-8 rather than Latin-1.
QString u(const char* text) {
  return QString::fromUtf8(text);
}
}  // namespace

// Any value other than macos gets the Linux row, including any enumerator added later.
const PlatformWords& PlatformWords::of(PlatformOs os) {
  return os == PlatformOs::macos ? kMacos : kLinux;
}

// The row is chosen at compile time: a macOS build returns the macOS row and every other build the
// Linux row.
const PlatformWords& PlatformWords::current() {
#if defined(Q_OS_MACOS)
  return kMacos;
#else
  return kLinux;
#endif
}

// Joins the modifier, the joiner and the key as a decimal number. Key 3 gives "Ctrl+3" on Linux
// and "⌘3" on macOS; key 10 gives "Ctrl+10".
QString PlatformWords::shortcutHint(int key) const {
  return u(shortcutModifier) + u(shortcutJoiner) + QString::number(key);
}

// The version text is read as Latin-1, so only ASCII version strings come out unchanged.
QString PlatformWords::versionLine() const {
  return QStringLiteral("v%1 · %2").arg(QLatin1String(KelvraVersion::text), u(name));
}

QString PlatformWords::consoleFirstLine() const {
  return QStringLiteral("kelvra vpn %1 · %2").arg(QLatin1String(KelvraVersion::text), u(name));
}

// Both language texts are built eagerly and L::t returns one of them. %1 is the machine word, %2
// the password asker and %3 the helper folder, all taken from this row.
QString PlatformWords::helperInstallBody() const {
  const QString ru =
      QStringLiteral(
          "Чтобы вести через VPN весь трафик %1 и выбирать, какие приложения идут мимо, нужен маленький "
          "системный помощник. %2 один раз попросит пароль администратора; помощник живёт в %3 и "
          "запускает только ядро Kelvra VPN.")
          .arg(u(machineRu), u(passwordAskerRu), u(helperHome));
  const QString en =
      QStringLiteral(
          "To route all %1 traffic through the VPN and choose which apps bypass it, a small system helper "
          "is needed. %2 will ask for the administrator password once; the helper lives in %3 and only "
          "runs the Kelvra VPN core.")
          .arg(u(machineEn), u(passwordAskerEn), u(helperHome));
  return L::t(ru, en);
}

// version is the installed helper's and bundledVersion the app's, so the text reads old → new. The
// "v" prefix is added here, so callers pass bare numbers.
QString PlatformWords::helperUpdateBody(const QString& version, const QString& bundledVersion) const {
  const QString ru =
      QStringLiteral(
          "В этой версии приложения помощник новее установленного (v%1 → v%2). %3 попросит пароль "
          "администратора один раз.")
          .arg(version, bundledVersion, u(passwordAskerRu));
  const QString en =
      QStringLiteral(
          "This app version ships a newer helper than the installed one (v%1 → v%2). %3 will ask for the "
          "administrator password once.")
          .arg(version, bundledVersion, u(passwordAskerEn));
  return L::t(ru, en);
}

// names and defaultInterface are inserted as given, untranslated; only the settings place differs
// by row and language. The multi-argument arg fills every placeholder in one pass, so a name
// containing "%2" is not substituted again.
QString PlatformWords::otherVpnBody(const QString& names, const QString& defaultInterface) const {
  const QString ru =
      QStringLiteral(
          "Сейчас подключён %1, маршрут по умолчанию идёт через %2. Пока он включён, наш туннель работать "
          "не будет: два туннеля вкладываются друг в друга, трафик ходит по кругу и страницы висят. "
          "Закрыть приложение мало, его VPN-профиль остаётся включённым в %3.")
          .arg(names, defaultInterface, u(vpnSettingsPlaceRu));
  const QString en =
      QStringLiteral(
          "%1 is connected and the default route goes through %2. Our tunnel cannot work while it is on: "
          "two tunnels nest into each other, traffic loops and pages hang. Quitting that app is not "
          "enough, its VPN profile stays on in %3.")
          .arg(names, defaultInterface, u(vpnSettingsPlaceEn));
  return L::t(ru, en);
}

// The same single-pass substitution applies: names goes in verbatim, and the settings place comes
// from this row in each language.
QString PlatformWords::otherVpnKeepsReconnecting(const QString& names) const {
  return L::t(
      QStringLiteral("%1 включается снова сам. Выключите его в %2 → VPN").arg(names, u(vpnSettingsPlaceRu)),
      QStringLiteral("%1 keeps reconnecting. Turn it off in %2 → VPN").arg(names, u(vpnSettingsPlaceEn)));
}

// Branches on os instead of using the row's words, so every row other than macOS gets the Linux
// text.
QString PlatformWords::noNetworkSettings() const {
  if (os == PlatformOs::macos)
    return L::t(
        QStringLiteral("Не удалось открыть Системные настройки. Выключите другой VPN в Системных "
                       "настройках → VPN."),
        QStringLiteral("Could not open System Settings. Turn the other VPN off in System Settings → VPN."));
  return L::t(
      QStringLiteral("Программа настроек сети не найдена (gnome-control-center, systemsettings, "
                     "nm-connection-editor). Выключите другой VPN в настройках сети вашего рабочего стола."),
      QStringLiteral("No network settings program was found (gnome-control-center, systemsettings, "
                     "nm-connection-editor). Turn the other VPN off in your desktop's network settings."));
}

// Like noNetworkSettings, this chooses a whole sentence by os; only the macOS row gets the macOS
// wording.
QString PlatformWords::removeHelperMessage() const {
  if (os == PlatformOs::macos)
    return L::t(
        QStringLiteral("macOS попросит пароль. Режим переключится на прокси; помощник можно поставить "
                       "снова в любой момент."),
        QStringLiteral("macOS will ask for the password. The mode will switch to proxy; the helper can "
                       "be installed again at any time."));
  return L::t(
      QStringLiteral("Система попросит пароль администратора. Режим переключится на прокси; помощник "
                     "можно поставить снова в любой момент."),
      QStringLiteral("The system will ask for the administrator password. The mode will switch to proxy; "
                     "the helper can be installed again at any time."));
}

// Both variants name Android alongside the desktop system. Every row other than macOS gets the
// Linux wording.
QString PlatformWords::routingAnswer() const {
  if (os == PlatformOs::macos)
    return L::t(
        QStringLiteral("На Android и на Mac можно выбрать, какие приложения идут через VPN, а какие "
                       "напрямую — например, банк оставить напрямую. Настройки → VPN → Маршрутизация. "
                       "На Mac для этого нужен режим туннеля с системным помощником."),
        QStringLiteral("On Android and on Mac you can choose which apps go through the VPN and which "
                       "connect directly — for example, keep your banking app direct. Settings → VPN → "
                       "Routing. On Mac this needs tunnel mode with the system helper."));
  return L::t(
      QStringLiteral("На Android и в Linux можно выбрать, какие приложения идут через VPN, а какие "
                     "напрямую — например, банк оставить напрямую. Настройки → VPN → Маршрутизация. В "
                     "Linux для этого нужен режим туннеля с системным помощником."),
      QStringLiteral("On Android and on Linux you can choose which apps go through the VPN and which "
                     "connect directly — for example, keep your banking app direct. Settings → VPN → "
                     "Routing. On Linux this needs tunnel mode with the system helper."));
}
