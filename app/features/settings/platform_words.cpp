/*
 * Chooses between the macOS wording and the Linux wording of each OS-dependent text, in the
 * current language.
 */
#include "platform_words.h"

#include "core/l10n/l.h"

#include <QSysInfo>

namespace PlatformWords {
Os current() {
  // Any product type other than macOS, whatever its value, is treated as Linux.
  return QSysInfo::productType() == QLatin1String("macos") ? Os::macos : Os::linux;
}

QString removeHelperMessage(Os os) {
  // Each branch passes a Russian and an English text to L::t, which picks by the current language;
  // the two branches differ only in how the password prompt is described.
  if (os == Os::macos)
    return L::t(
        "macOS попросит пароль. Режим переключится на прокси; помощник можно поставить снова в любой момент.",
        "macOS will ask for the password. The mode will switch to proxy; the helper can be installed again "
        "at any "
        "time.");
  // Fallback wording for every non-macOS system.
  return L::t(
      "Система попросит пароль администратора. Режим переключится на прокси; помощник можно поставить снова "
      "в "
      "любой момент.",
      "The system will ask for the administrator password. The mode will switch to proxy; the helper can be "
      "installed again at any time.");
}

QString routingAnswer(Os os) {
  // The answer names Android plus either Mac or Linux, and says that per-app routing there needs
  // tunnel mode with the system helper.
  if (os == Os::macos)
    return L::t(
        "На Android и на Mac можно выбрать, какие приложения идут через VPN, а какие напрямую — например, "
        "банк "
        "оставить напрямую. Настройки → VPN → Маршрутизация. На Mac для этого нужен режим туннеля с "
        "системным "
        "помощником.",
        "On Android and on Mac you can choose which apps go through the VPN and which connect directly — for "
        "example, keep your banking app direct. Settings → VPN → Routing. On Mac this needs tunnel mode with "
        "the "
        "system helper.");
  return L::t(
      "На Android и в Linux можно выбрать, какие приложения идут через VPN, а какие напрямую — например, "
      "банк "
      "оставить напрямую. Настройки → VPN → Маршрутизация. В Linux для этого нужен режим туннеля с системным "
      "помощником.",
      "On Android and on Linux you can choose which apps go through the VPN and which connect directly — for "
      "example, keep your banking app direct. Settings → VPN → Routing. On Linux this needs tunnel mode with "
      "the "
      "system helper.");
}
}  // namespace PlatformWords
