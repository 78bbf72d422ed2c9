// How a test hands the stand-in core a script for one start. The helper lets the core read only
// the members the application builds, so the script cannot ride inside the configuration: the test
// files it in a folder named by KELVRA_FAKE_CORE_SCRIPTS, under a key made from the configuration's
// content, and the stand-in looks there for the configuration it was given. Member order and
// spacing do not change the key (the helper writes its own text of the configuration).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvra::fakes {

inline const char* kScriptsVariable = "KELVRA_FAKE_CORE_SCRIPTS";

// FNV-1a of the configuration written with sorted members and no spacing.
inline std::string scriptKey(const nlohmann::json& config) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : config.dump()) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

inline std::string& madeFolder() {
  static std::string folder;
  return folder;
}

inline void removeMadeFolder() {
  std::error_code ignored;
  if (!madeFolder().empty()) std::filesystem::remove_all(madeFolder(), ignored);
}

// The folder of this test process's scripts; made at the first call (and removed when the process
// exits) and exported to every child started from then on, so call it before starting a helper.
inline std::string scriptFolder() {
  if (const char* set = std::getenv(kScriptsVariable)) return set;
  const std::string folder = "/tmp/kelvra-fake-core-scripts-" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  ::setenv(kScriptsVariable, folder.c_str(), 1);
  madeFolder() = folder;
  std::atexit(removeMadeFolder);
  return folder;
}

// Files `script` for the start of `configText` and returns the configuration text unchanged.
inline void fileScript(const std::string& configText, const nlohmann::json& script) {
  const auto config = nlohmann::json::parse(configText);
  // Written aside and renamed into place: a stand-in still reading the script of an earlier start
  // of the same configuration must never see the file truncated.
  const std::string path = scriptFolder() + "/" + scriptKey(config) + ".json";
  const std::string aside = path + ".tmp";
  std::ofstream(aside) << script.dump();
  std::filesystem::rename(aside, path);
}

// The script filed for `config`, if any (the stand-in's side).
inline std::optional<nlohmann::json> findScript(const nlohmann::json& config) {
  const char* folder = std::getenv(kScriptsVariable);
  if (!folder) return std::nullopt;
  std::ifstream in(std::string(folder) + "/" + scriptKey(config) + ".json");
  if (!in) return std::nullopt;
  return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

}  // namespace kelvra::fakes
