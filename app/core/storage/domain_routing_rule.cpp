/*
 * Converts domain routing rules to and from the JSON text kept in the preferences. Mode names are
 * looked up by enum position in one table, so the table's order must match the enum's order.
 * fromJson throws on a bad shape, and fromText turns any such failure into the default rule.
 */
#include "domain_routing_rule.h"

namespace {
constexpr const char* kModeNames[] = {"allTraffic", "onlySelected", "excludeSelected", "onlyBlocked"};
}

QString domainRoutingModeName(DomainRoutingMode mode) {
  // The enum value is the table index, e.g. onlySelected (1) gives "onlySelected".
  return QString::fromLatin1(kModeNames[static_cast<int>(mode)]);
}

// The bound 4 is the table's size; an unknown name gives nullopt.
std::optional<DomainRoutingMode> domainRoutingModeFromName(const QString& name) {
  for (int i = 0; i < 4; ++i)
    if (name == QLatin1String(kModeNames[i])) return static_cast<DomainRoutingMode>(i);
  return std::nullopt;
}

nlohmann::ordered_json DomainRoutingRule::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["mode"] = domainRoutingModeName(_mode).toStdString();
  auto list = nlohmann::ordered_json::array();
  for (const auto& d : _domains) list.push_back(d.toStdString());
  out["domains"] = std::move(list);
  return out;
}

DomainRoutingRule DomainRoutingRule::fromJson(const nlohmann::ordered_json& object) {
  if (!object.is_object()) throw nlohmann::json::type_error::create(302, "rule is not an object", &object);
  DomainRoutingMode mode = DomainRoutingMode::allTraffic;
  // A mode that is not a string is ignored and leaves allTraffic.
  if (auto it = object.find("mode"); it != object.end() && it->is_string()) {
    mode = domainRoutingModeFromName(QString::fromStdString(it->get<std::string>()))
               .value_or(DomainRoutingMode::allTraffic);
  }
  QStringList domains;
  // A null "domains" counts as missing.
  if (auto it = object.find("domains"); it != object.end() && !it->is_null()) {
    if (!it->is_array()) throw nlohmann::json::type_error::create(302, "domains is not a list", &*it);
    // get<std::string> throws a type_error on a non-string element.
    for (const auto& d : *it) domains << QString::fromStdString(d.get<std::string>());
  }
  return {mode, domains};
}

DomainRoutingRule DomainRoutingRule::fromText(const QString& text) {
  // Empty text gives the default rule without calling the parser.
  if (text.isEmpty()) return {};
  try {
    return fromJson(nlohmann::ordered_json::parse(text.toStdString()));
  } catch (const std::exception&) {
    return {};
  }
}

// dump() with no indent gives one compact line, e.g. {"mode":"allTraffic","domains":[]}.
QString DomainRoutingRule::toText() const {
  return QString::fromStdString(toJson().dump());
}
