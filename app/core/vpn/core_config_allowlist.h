// The shape of a core configuration that the root helper lets the core read: exactly what
// SingBoxConfigBuilder writes around an outbound from KeyParser, and nothing else.
//
// Plain C++ over nlohmann::json, no Qt: the helper compiles this file as it stands, and the
// client's tests build every configuration the builder can make and check it here. A member added
// to the builder therefore fails those tests until it is allowed below, and whoever edits the
// builder finds the list in the same folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvra {

class CoreConfigAllowlist {
 public:
  struct Verdict {
    // The parsed configuration, members in their order; null when refused.
    nlohmann::ordered_json tree;
    // Why the text was refused: the path of the first member outside the allowlist
    // ("outbounds[0].tls.certificate_path", "inbounds[0].listen"), "duplicate member {name}", or
    // "not a JSON object" for text that is not one strict JSON object. Nothing when accepted.
    std::optional<std::string> refused;
  };

  // Parses `text` strictly (RFC 8259: no comments, no trailing commas, no byte-order mark, no
  // NUL, well-formed UTF-8; no member name given twice in any letter case the core folds
  // together) and then walks the tree against the allowlist. Member names must be spelt exactly
  // as the builder spells them. Never throws.
  static Verdict check(std::string_view text);

  // The allowlist walk alone, over an already parsed tree: the first refused member's path, or
  // nothing.
  static std::optional<std::string> refusedMember(const nlohmann::ordered_json& config);

  // The text the core is given: the checked tree written by us (two-space indent, members in
  // their order), never the client's bytes.
  static std::string canonicalText(const nlohmann::ordered_json& config);

  // Every member path the allowlist admits, one per line of the tree ("outbounds[].tls.alpn[]"),
  // with a variant's members listed under its selector ("outbounds[type=vless].uuid").
  static std::vector<std::string> memberPaths();
};

}  // namespace kelvra
