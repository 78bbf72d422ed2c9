/*
 * Builds the client's outside addresses: compiled-in defaults, then environment overrides, applied
 * once per process and cached. Origins and the rule-set base lose trailing slashes so that callers
 * can append paths. A comma-separated variable replaces a probe list wholesale. The first foreign
 * probe follows an overridden API origin unless the foreign list is itself overridden.
 */
#include "build_settings.h"

#include <QtGlobal>

namespace {
constexpr const char* kApiOrigin = "https://api.kelvra.net:8443";
constexpr const char* kWebOrigin = "https://kelvra.net";
constexpr const char* kServiceDomain = "kelvra.net";
constexpr const char* kSupportBot = "kelvra_support_bot";
constexpr const char* kTelegramShare = "https://t.me/share/url";
constexpr const char* kRuleSetBase =
    "https://raw.githubusercontent.com/runetfreedom/russia-v2ray-rules-dat/release/sing-box";
constexpr const char* kRuleSetPublisher = "runetfreedom";
constexpr const char* kTraceUrl = "https://www.cloudflare.com/cdn-cgi/trace";
constexpr const char* kConnectivityUrl = "https://www.gstatic.com/generate_204";

// An unset variable and one set to an empty string both keep the fallback, so an empty value
// cannot clear a setting.
QString envOr(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  return value.isEmpty() ? fallback : value;
}

// Splits on commas and trims each part, dropping blanks: " a, ,b " gives [a, b]. A value made only
// of commas and spaces yields an empty list, not the fallback.
QStringList listEnvOr(const char* name, const QStringList& fallback) {
  const QString value = qEnvironmentVariable(name);
  if (value.isEmpty()) return fallback;
  QStringList out;
  for (const auto& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString trimmed = part.trimmed();
    if (!trimmed.isEmpty()) out << trimmed;
  }
  return out;
}

// Removes every trailing slash, so "x//" becomes "x"; a value made only of slashes becomes empty.
QString stripSlash(QString s) {
  while (s.endsWith(QLatin1Char('/'))) s.chop(1);
  return s;
}
}  // namespace

BuildSettings BuildSettings::defaults() {
  BuildSettings s;
  s.apiOrigin = QString::fromLatin1(kApiOrigin);
  s.webOrigin = QString::fromLatin1(kWebOrigin);
  s.serviceDomain = QString::fromLatin1(kServiceDomain);
  s.supportBot = QString::fromLatin1(kSupportBot);
  s.telegramShare = QString::fromLatin1(kTelegramShare);
  s.ruleSetBase = QString::fromLatin1(kRuleSetBase);
  s.ruleSetPublisher = QString::fromLatin1(kRuleSetPublisher);
  s.traceUrl = QString::fromLatin1(kTraceUrl);
  s.connectivityUrl = QString::fromLatin1(kConnectivityUrl);
  s.probeDomestic = {QStringLiteral("https://ya.ru/"), QStringLiteral("https://www.gosuslugi.ru/"),
                     QStringLiteral("https://vk.com/")};
  // The first foreign probe is derived from apiOrigin so that it checks the service's own API.
  s.probeForeign = {s.apiOrigin + QStringLiteral("/servers"),
                    QStringLiteral("https://speed.cloudflare.com/__down?bytes=131072"),
                    QStringLiteral("https://github.com/")};
  s.probeBlocked = {QStringLiteral("https://www.instagram.com/")};
  return s;
}

BuildSettings BuildSettings::fromEnvironment(BuildSettings s) {
  // The incoming origin is kept so that the first foreign probe can be recognised below as the
  // derived entry rather than a customised one.
  const QString defaultApi = s.apiOrigin;
  s.apiOrigin = stripSlash(envOr("KELVRA_API_ORIGIN", s.apiOrigin));
  s.webOrigin = stripSlash(envOr("KELVRA_WEB_ORIGIN", s.webOrigin));
  s.ruleSetBase = stripSlash(envOr("KELVRA_RULESET_BASE", s.ruleSetBase));
  s.traceUrl = envOr("KELVRA_TRACE_URL", s.traceUrl);
  s.connectivityUrl = envOr("KELVRA_CONNECTIVITY_URL", s.connectivityUrl);
  // The service's own API is a foreign probe target: follow an overridden origin.
  if (!s.probeForeign.isEmpty() && s.probeForeign.first() == defaultApi + QStringLiteral("/servers"))
    s.probeForeign.first() = s.apiOrigin + QStringLiteral("/servers");
  // The probe lists are read after the origin rewrite, so a set KELVRA_PROBE_FOREIGN replaces even
  // the rewritten first entry.
  s.probeDomestic = listEnvOr("KELVRA_PROBE_DOMESTIC", s.probeDomestic);
  s.probeForeign = listEnvOr("KELVRA_PROBE_FOREIGN", s.probeForeign);
  s.probeBlocked = listEnvOr("KELVRA_PROBE_BLOCKED", s.probeBlocked);
  return s;
}

const BuildSettings& BuildSettings::get() {
  // A function-local static is initialised once, in a thread-safe way, on the first call.
  // Environment changes after that first call have no effect.
  static const BuildSettings settings = fromEnvironment(defaults());
  return settings;
}
