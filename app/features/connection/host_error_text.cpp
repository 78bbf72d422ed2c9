/*
 * Turns a failed host call into the text the user sees, in both languages through L::t. Each known
 * HostCode gets a fixed sentence, and some of them have the host's message filled in. Any other
 * failure falls back to the host's message or, when that is empty, to its code. connectFailureText
 * only adds the case of a build without a host layer.
 */
#include "host_error_text.h"

#include "core/l10n/l.h"
#include "platform/host.h"

QString hostErrorText(const HostError& failure) {
  const QString& code = failure.code();
  const QString& message = failure.message();
  if (code == QLatin1String(HostCode::helperFailed)) {
    // Within helperFailed the message is searched for "not installed", so a missing helper gets
    // setup advice rather than the raw helper text.
    if (message.contains(QLatin1String("not installed")))
      return L::t("Системный помощник не установлен. Настройки → Режим защиты.",
                  "The system helper is not installed. Settings → Protection mode.");
    return L::t("Помощник не смог запустить ядро: %1", "The helper could not start the core: %1")
        .arg(message);
  }
  if (code == QLatin1String(HostCode::coreMissing))
    return L::t("В сборке нет ядра sing-box (tools/fetch_singbox).",
                "The build has no sing-box core (tools/fetch_singbox).");
  if (code == QLatin1String(HostCode::pkexecMissing))
    return L::t("Нет pkexec — поставьте пакет polkit (policykit-1) и попробуйте снова.",
                "pkexec is missing — install the polkit package (policykit-1) and try again.");
  if (code == QLatin1String(HostCode::coreExited))
    return L::t("Ядро завершилось сразу после запуска — проверьте ключ и порт 20808.",
                "The core exited right after start — check the key and port 20808.");
  if (code == QLatin1String(HostCode::killSwitchFailed))
    return L::t("Kill switch не встал: %1", "Kill switch could not be set: %1").arg(message);
  // For a code not listed above, a non-empty message is shown as it stands; only an empty one
  // gives the generic line carrying the code.
  if (!message.isEmpty()) return message;
  return L::t("Ошибка подключения (%1)", "Connection error (%1)").arg(code);
}

QString connectFailureText(const HostError& failure) {
  if (failure.code() == QLatin1String(HostCode::noHost))
    return L::t("Нативный модуль desktop_vless не подключён — см. DESKTOP_MACOS_SETUP.md.",
                "The desktop_vless native module is not linked — see DESKTOP_MACOS_SETUP.md.");
  return hostErrorText(failure);
}
