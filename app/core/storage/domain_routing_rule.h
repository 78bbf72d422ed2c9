#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// Which traffic goes through the VPN. Order matters: it is the order of the settings screen.
enum class DomainRoutingMode {
  allTraffic,       // everything through the VPN
  onlySelected,     // only the listed domains through the VPN
  excludeSelected,  // everything except the listed domains through the VPN
  onlyBlocked,      // only sites on the public lists of blocked sites, plus the listed domains
};

QString domainRoutingModeName(DomainRoutingMode mode);
std::optional<DomainRoutingMode> domainRoutingModeFromName(const QString& name);

// Immutable value: a mode and the domain suffixes as the user typed them.
class DomainRoutingRule {
 public:
  DomainRoutingRule() = default;
  DomainRoutingRule(DomainRoutingMode mode, QStringList domains)
      : _mode(mode), _domains(std::move(domains)) {}

  DomainRoutingMode mode() const { return _mode; }
  const QStringList& domains() const { return _domains; }

  // {"mode": name, "domains": [...]}, members in this order.
  nlohmann::ordered_json toJson() const;
  // Missing or unknown mode → allTraffic; missing domains → empty. Throws
  // nlohmann::json::exception when the value is not an object or "domains" is not a list
  // of texts.
  static DomainRoutingRule fromJson(const nlohmann::ordered_json& object);
  // The stored text form; any failure gives the default rule.
  static DomainRoutingRule fromText(const QString& text);
  QString toText() const;

  DomainRoutingRule copyWith(DomainRoutingMode mode) const { return {mode, _domains}; }

  bool operator==(const DomainRoutingRule& other) const = default;

 private:
  DomainRoutingMode _mode = DomainRoutingMode::allTraffic;
  QStringList _domains;
};
