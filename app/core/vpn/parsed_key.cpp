/*
 * Builds the tagged outbound copy: "type" first if present, then the "proxy" tag, then the
 * remaining members in their original order.
 */
#include "parsed_key.h"

nlohmann::ordered_json ParsedKey::outboundWithTag() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (auto it = outbound.find("type"); it != outbound.end()) out["type"] = *it;
  out["tag"] = "proxy";
  for (auto it = outbound.begin(); it != outbound.end(); ++it)
    if (it.key() != "type") out[it.key()] = it.value();
  return out;
}
