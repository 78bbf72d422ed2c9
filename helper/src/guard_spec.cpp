/*
 * Reads a sing-box JSON configuration into a GuardSpec. It picks the outbound tagged "proxy", or
 * else the first outbound, and takes its server and port. Then it takes the first inbound of type
 * "tun" for its addresses and excludes. Both helpers turn any malformed list into an empty one, so
 * that shape problems end in the same GuardError as missing fields.
 */
#include "guard_spec.h"

#include <nlohmann/json.hpp>

namespace kelvra::helper {

using nlohmann::json;

bool isAddressWithPrefix(std::string_view text, bool prefixRequired) {
  size_t i = 0;
  auto isAddressChar = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
  };
  while (i < text.size() && isAddressChar(text[i])) ++i;
  if (i == 0) return false;
  if (i == text.size()) return !prefixRequired;
  if (text[i] != '/') return false;
  ++i;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > digits && i == text.size();
}

namespace {

// A member that should be a list of objects; any other shape counts as an empty list.
std::vector<const json*> objectList(const json& parent, const char* key) {
  std::vector<const json*> out;
  const auto it = parent.find(key);
  if (it == parent.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    // One non-object item voids the whole list: outbounds [{...}, 5] yields no outbound and so the
    // "no server" error.
    if (!item.is_object()) return {};
    out.push_back(&item);
  }
  return out;
}

// A member that should be a list of strings; any other shape counts as an empty list.
std::vector<std::string> stringList(const json& parent, const char* key) {
  std::vector<std::string> out;
  const auto it = parent.find(key);
  if (it == parent.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    // One non-string voids the list, which then fails as an "unexpected" address.
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

GuardSpec GuardSpec::parse(std::string_view config) {
  // With exceptions off, malformed JSON comes back discarded instead of throwing, so every failure
  // leaves as a GuardError.
  const json root = json::parse(config, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) throw GuardError("config is not JSON");

  const auto outbounds = objectList(root, "outbounds");
  const json* chosen = nullptr;
  for (const json* outbound : outbounds) {
    const auto tag = outbound->find("tag");
    if (tag != outbound->end() && tag->is_string() && tag->get_ref<const std::string&>() == "proxy") {
      chosen = outbound;
      break;
    }
  }
  if (!chosen && !outbounds.empty()) chosen = outbounds.front();
  const char* noServer = "no server/server_port in the config";
  if (!chosen) throw GuardError(noServer);

  GuardSpec spec;
  const auto server = chosen->find("server");
  if (server == chosen->end() || !server->is_string() || server->get_ref<const std::string&>().empty())
    throw GuardError(noServer);
  spec.host = server->get<std::string>();
  const auto port = chosen->find("server_port");
  if (port == chosen->end()) throw GuardError(noServer);
  // Non-negative JSON integers parse as unsigned; anything above INT64_MAX is refused so that the
  // cast fits. For example, 443 is kept, 0 is refused, -1 takes the integer branch and is refused,
  // and 443.0 is neither kind and is refused.
  if (port->is_number_unsigned()) {
    const auto value = port->get<uint64_t>();
    if (value == 0 || value > static_cast<uint64_t>(INT64_MAX)) throw GuardError(noServer);
    spec.port = static_cast<int64_t>(value);
  } else if (port->is_number_integer()) {
    spec.port = port->get<int64_t>();
    if (spec.port <= 0) throw GuardError(noServer);
  } else {
    throw GuardError(noServer);
  }

  const json* tun = nullptr;
  for (const json* inbound : objectList(root, "inbounds")) {
    const auto type = inbound->find("type");
    if (type != inbound->end() && type->is_string() && type->get_ref<const std::string&>() == "tun") {
      tun = inbound;
      break;
    }
  }
  if (!tun) throw GuardError("no tun inbound in the config (the kill switch works in tunnel mode only)");

  spec.tunAddresses = stringList(*tun, "address");
  // An empty list and a malformed one give the same message.
  if (spec.tunAddresses.empty()) throw GuardError("unexpected tun address in the config");
  for (const auto& address : spec.tunAddresses) {
    if (!isAddressWithPrefix(address, true)) throw GuardError("unexpected tun address in the config");
  }
  spec.excludes = stringList(*tun, "route_exclude_address");
  for (const auto& exclude : spec.excludes) {
    if (!isAddressWithPrefix(exclude, false))
      throw GuardError("unexpected route_exclude_address in the config");
  }
  return spec;
}

}  // namespace kelvra::helper
