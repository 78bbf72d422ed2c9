/*
 * Builds the settings screen's texts and small mappings as functions of their arguments and the
 * current language, with no state of their own.
 */
#include "settings_texts.h"

#include "core/l10n/l.h"

#include <QUrl>

namespace SettingsTexts {
QString planName(const std::optional<QString>& plan) {
  // No plan and an empty plan name both become "free".
  return plan && !plan->isEmpty() ? *plan : QStringLiteral("free");
}

QString planTagTone(const std::optional<QString>& plan) {
  // Only the free plan, which includes no plan, gets the outline tone; any named plan is solid.
  return planName(plan) == QLatin1String("free") ? QStringLiteral("outline") : QStringLiteral("solid");
}

int daysLeft(const QDateTime& expiresAt, const QDateTime& now) {
  const qint64 ms = now.msecsTo(expiresAt);
  // An expiry that is already past, or exactly now, gives 0 days.
  if (ms < 1) return 0;
  constexpr qint64 kDay = 86'400'000;
  // Rounds up to whole days: 1 ms left gives 1, exactly 86,400,000 ms gives 1, and one ms more
  // gives 2.
  return static_cast<int>((ms + kDay - 1) / kDay);
}

QString planText(const std::optional<QString>& plan, const std::optional<QDateTime>& expiresAt,
                 const QDateTime& now) {
  const QString p = planName(plan);
  // No expiry, or an invalid one, shows only the plan name with no day count.
  if (!expiresAt || !expiresAt->isValid()) return L::t("тариф ", "plan ") + p;
  const QString n = QString::number(daysLeft(*expiresAt, now));
  // The number sits inside the sentence, so each language is built by hand: plan "pro" with 3 days
  // gives "plan pro · 3 days left".
  return L::lang == AppLang::ru
             ? QStringLiteral("тариф ") + p + QStringLiteral(" · осталось ") + n + QStringLiteral(" дн.")
             : QStringLiteral("plan ") + p + QStringLiteral(" · ") + n + QStringLiteral(" days left");
}

QString protectionSubtitle(bool tunnel, DomainRoutingMode mode) {
  // Four texts come from tunnel or proxy crossed with all traffic or blocked sites only.
  const bool blocked = mode == DomainRoutingMode::onlyBlocked;
  if (tunnel && blocked)
    return L::t("туннель · только заблокированное · по приложениям", "tunnel · blocked sites only · per app");
  if (tunnel)
    return L::t("туннель · весь трафик компьютера · по приложениям",
                "tunnel · all computer traffic · per app");
  if (blocked)
    return L::t("системный прокси 127.0.0.1:20808 · только заблокированное",
                "system proxy 127.0.0.1:20808 · blocked sites only");
  return L::t("системный прокси 127.0.0.1:20808 · без пароля", "system proxy 127.0.0.1:20808 · no password");
}

QString protectionTag(bool tunnel) {
  return tunnel ? L::t("туннель", "tunnel") : L::t("прокси", "proxy");
}

QString protectionTagTone(bool tunnel) {
  // Tone names are plain keys and are not translated.
  return tunnel ? QStringLiteral("green") : QStringLiteral("outline");
}

// In proxy mode the subtitle says the kill switch works only in tunnel mode.
QString killSwitchSubtitle(bool proxyMode) {
  if (proxyMode)
    return L::t("только в режиме туннеля, сейчас выбран прокси", "tunnel mode only, proxy is selected now");
  return L::t("обрыв vpn: интернета нет, пока он не вернётся или вы не отключите",
              "vpn drop: no internet until it is back or you disconnect");
}

bool helperHealthy(const HelperStatus& status) {
  // Healthy requires installed, reachable and not outdated, all at once.
  return status.installed && status.reachable && !status.outdated;
}

QString helperLine(const HelperStatus& status) {
  // Checked in order healthy, outdated, installed but silent, then missing; an outdated helper
  // shows its version and the bundled version.
  if (helperHealthy(status)) return L::t("помощник установлен · v", "helper installed · v") + status.version;
  if (status.outdated)
    return L::t("помощник устарел · v", "helper outdated · v") + status.version + QStringLiteral(" → v") +
           status.bundledVersion;
  if (status.installed)
    return L::t("помощник установлен, но не отвечает", "helper installed but not responding");
  return L::t("помощник не установлен", "helper not installed");
}

int languageIndex(const QString& code) {
  // Any other code, including "system" and an empty one, maps to 0.
  if (code == QLatin1String("ru")) return 1;
  if (code == QLatin1String("en")) return 2;
  return 0;
}

QString languageCode(int index) {
  switch (index) {
    case 1:
      return QStringLiteral("ru");
    case 2:
      return QStringLiteral("en");
    // Any index other than 1 or 2 maps to "system", the inverse of languageIndex.
    default:
      return QStringLiteral("system");
  }
}

QString blockedOnlyDescription(const QString& ruleSetProject) {
  // The rule set name sits inside the sentence, so each language is assembled by hand.
  return L::lang == AppLang::ru
             ? QStringLiteral("Через VPN только сайты и адреса из списков заблокированного в России (") +
                   ruleSetProject + QStringLiteral(", обновляются раз в сутки). Остальное напрямую.")
             : QStringLiteral(
                   "Only sites and addresses from the lists of what is blocked in Russia go through the "
                   "VPN (") +
                   ruleSetProject + QStringLiteral(", updated daily). Everything else goes direct.");
}

QString referralInvitation() {
  return L::t("Я пользуюсь Kelvra VPN — быстрый VPN без логов. Регистрируйся по моей ссылке:",
              "I use Kelvra VPN — a fast no-logs VPN. Sign up with my link:");
}

QString referralShareUrl(const QString& sharePage, const QString& link) {
  // Encoded by hand: QUrlQuery leaves "&", "+" and "=" of a value as they are.
  const auto enc = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
  // Both values are percent-encoded, so an "&" in the link becomes %26 and cannot end the url
  // parameter early; sharePage is used as given.
  return sharePage + QStringLiteral("?url=") + enc(link) + QStringLiteral("&text=") +
         enc(referralInvitation());
}
}  // namespace SettingsTexts
