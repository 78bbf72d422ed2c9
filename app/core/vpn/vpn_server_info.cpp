/*
 * Builds the display texts of a server-list entry. Each getter branches on isCustom(): a custom
 * key shows its stored name and host as they are. Catalogue and demo entries pass their Russian
 * names through L::place and their fixed texts through L::t for the current language.
 */
#include "vpn_server_info.h"

#include "core/l10n/l.h"

QString serverTierName(ServerTier tier) {
  return tier == ServerTier::premium ? QStringLiteral("premium") : QStringLiteral("free");
}

QString VpnServerInfo::label() const {
  // The middle dot sets the name apart from the host here, while a catalogue entry puts the
  // country first and uses a comma.
  if (isCustom()) return city + QStringLiteral(" · ") + country;
  return L::place(country) + QStringLiteral(", ") + L::place(city);
}

QString VpnServerInfo::cityName() const {
  return isCustom() ? city : L::place(city);
}

QString VpnServerInfo::protocolLabel() const {
  if (keyLabel) return *keyLabel;
  return real ? QStringLiteral("VLESS · TLS") : L::t("ДЕМО", "DEMO");
}

QString VpnServerInfo::customHost() const {
  return isCustom() ? country : QString();
}

QString VpnServerInfo::audienceLabel() const {
  struct Row {
    const char* code;
    const char* ru;
    const char* en;
  };
  static constexpr Row kRows[] = {
      {"iran", "для Ирана", "for Iran"},           {"russia_cis", "для России и СНГ", "for Russia & CIS"},
      {"china", "для Китая", "for China"},         {"sea", "для Юго-Восточной Азии", "for SE Asia"},
      {"europe", "для Европы", "for Europe"},      {"middle_east", "для Ближнего Востока", "for Middle East"},
      {"americas", "для Америки", "for Americas"},
  };
  // An absent code and a code with no matching row both give an empty string.
  if (!audience) return {};
  for (const auto& row : kRows)
    if (*audience == QLatin1String(row.code)) return L::t(row.ru, row.en);
  return {};
}
