// The helper runs the core as root with whatever configuration an admitted client sends. The
// client is an unprivileged user's program, so a configuration that would make the core read or
// write files outside the work folder, or listen anywhere but loopback, is refused before
// anything is written or started.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvra::helper {

struct ConfigCheck {
  // The first unsafe member of `config` ("log.output", "inbounds[1].listen", …), or "not a JSON
  // object" when the text cannot be judged at all; nothing when the configuration is safe.
  // Member names are matched without regard to letter case, as the core's JSON reader does, and
  // a member given twice is refused because the core may read either copy.
  static std::optional<std::string> unsafeMember(std::string_view config, const std::string& workDir);

  // "unsafe config: {member}"
  static std::string errorText(const std::string& member) { return "unsafe config: " + member; }
};

}  // namespace kelvra::helper
