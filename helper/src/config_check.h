// The helper runs the core as root with a configuration that an admitted client sends. The client
// is an unprivileged user's program, so the configuration must have exactly the shape the
// application builds: anything that could make the core read or write files, run programs, listen
// beyond loopback or change the system is refused before anything is written or started, and the
// core reads our own serialisation of what was checked, never the client's bytes.
#pragma once

#include <string>
#include <string_view>

namespace kelvra::helper {

struct ConfigCheck {
  // The text to write for the core: `config` parsed strictly, checked against the allowlist beside
  // the application's configuration builder and written anew (members in their order). Throws
  // std::runtime_error with errorText(…) naming the first refused member otherwise.
  static std::string canonicalText(std::string_view config);

  // "unsafe config: {member}"
  static std::string errorText(const std::string& member) { return "unsafe config: " + member; }
};

}  // namespace kelvra::helper
