#include "config_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <filesystem>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvra::helper {

using nlohmann::json;

namespace {

// The core matches member names case-insensitively, with the two Unicode letters that fold to
// ASCII ("ſ" to s, the Kelvin sign to k) included; compare names in that folded form.
std::string fold(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == 0xC5 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0xBF) {
      out.push_back('s');
      ++i;
    } else if (c == 0xE2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x84 &&
               static_cast<unsigned char>(name[i + 2]) == 0xAA) {
      out.push_back('k');
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The member whose folded name is `name`, or null. Duplicates were refused while parsing.
const json* member(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (fold(it.key()) == name) return &it.value();
  }
  return nullptr;
}

// A member that is present with a value the core would act on.
bool isSet(const json* value) {
  if (!value || value->is_null()) return false;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  return true;
}

bool isLoopbackAddress(const std::string& text) {
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// "127.0.0.1:port" or "[::1]:port".
bool isLoopbackController(const std::string& text) {
  std::string host;
  std::string rest;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    rest = text.substr(colon);
  }
  if (rest.size() < 2 || rest.front() != ':') return false;
  for (size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
  }
  return host == "127.0.0.1" || host == "::1";
}

bool isInside(const std::string& path, const std::string& workDir) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(workDir).lexically_normal();
  fs::path target = fs::path(path);
  if (target.is_relative()) target = base / target;  // the core runs with the work folder as its own
  target = target.lexically_normal();
  const auto relative = target.lexically_relative(base);
  if (relative.empty() || relative == ".") return false;
  return *relative.begin() != "..";
}

}  // namespace

std::optional<std::string> ConfigCheck::unsafeMember(std::string_view config, const std::string& workDir) {
  std::vector<std::set<std::string>> seen;
  std::optional<std::string> duplicate;
  const json::parser_callback_t track = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case json::parse_event_t::key:
        if (!seen.empty() && parsed.is_string() &&
            !seen.back().insert(fold(parsed.get_ref<const std::string&>())).second && !duplicate)
          duplicate = parsed.get<std::string>();
        break;
      default:
        break;
    }
    return true;
  };
  const json root = json::parse(config, track, /*allow_exceptions=*/false, /*ignore_comments=*/true);
  if (root.is_discarded() || !root.is_object()) return "not a JSON object";
  if (duplicate) return "duplicate member " + *duplicate;

  static const json kNone;
  auto at = [](const json* parent, std::string_view name) -> const json& {
    const json* found = parent ? member(*parent, name) : nullptr;
    return found ? *found : kNone;
  };

  // The core would append its log to any file named here.
  if (isSet(member(at(&root, "log"), "output"))) return "log.output";

  const json& experimental = at(&root, "experimental");
  if (const json* path = member(at(&experimental, "cache_file"), "path"); isSet(path)) {
    if (!path->is_string() || !isInside(path->get<std::string>(), workDir))
      return "experimental.cache_file.path";
  }
  const json& clash = at(&experimental, "clash_api");
  // A web UI folder is served to anyone who reaches the controller, and its download unpacks an
  // archive from the network into a path of the client's choosing.
  if (isSet(member(clash, "external_ui"))) return "experimental.clash_api.external_ui";
  if (isSet(member(clash, "external_ui_download_url")))
    return "experimental.clash_api.external_ui_download_url";
  if (const json* controller = member(clash, "external_controller"); isSet(controller)) {
    if (!controller->is_string() || !isLoopbackController(controller->get<std::string>()))
      return "experimental.clash_api.external_controller";
  }

  if (const json* inbounds = member(root, "inbounds"); inbounds && inbounds->is_array()) {
    for (size_t i = 0; i < inbounds->size(); ++i) {
      const json& inbound = (*inbounds)[i];
      if (!inbound.is_object()) continue;
      const json* type = member(inbound, "type");
      if (type && type->is_string() && type->get_ref<const std::string&>() == "tun") continue;
      // Without "listen" the core binds every interface.
      const json* listen = member(inbound, "listen");
      if (!listen || !listen->is_string() || !isLoopbackAddress(listen->get<std::string>()))
        return "inbounds[" + std::to_string(i) + "].listen";
    }
  }

  if (const json* ruleSets = member(at(&root, "route"), "rule_set"); ruleSets && ruleSets->is_array()) {
    for (size_t i = 0; i < ruleSets->size(); ++i) {
      const json& ruleSet = (*ruleSets)[i];
      if (!ruleSet.is_object()) continue;
      const std::string prefix = "route.rule_set[" + std::to_string(i) + "]";
      const json* type = member(ruleSet, "type");
      if (type && type->is_string() && fold(type->get_ref<const std::string&>()) == "local")
        return prefix + ".type";
      if (isSet(member(ruleSet, "path"))) return prefix + ".path";
    }
  }
  return std::nullopt;
}

}  // namespace kelvra::helper
