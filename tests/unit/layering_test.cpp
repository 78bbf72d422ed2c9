// The client's layers, read from the includes of the tree: core at the bottom, then the host
// layer's interface, then the features, then the front ends (the window, its C++ controls,
// kelvractl). A file includes from its own layer or below; the host layer's implementations
// are included only by themselves and by the front ends that pick one. docs/DEVELOPING.md
// draws the same picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
enum class Layer { core, platform, platformImpl, features, front };

const char* nameOf(Layer layer) {
  switch (layer) {
    case Layer::core:
      return "core";
    case Layer::platform:
      return "platform interface";
    case Layer::platformImpl:
      return "platform implementation";
    case Layer::features:
      return "features";
    case Layer::front:
      return "front end";
  }
  return "?";
}

int rankOf(Layer layer) {
  switch (layer) {
    case Layer::core:
      return 0;
    case Layer::platform:
    case Layer::platformImpl:
      return 1;
    case Layer::features:
      return 2;
    case Layer::front:
      return 3;
  }
  return 3;
}

// The layer of a path as the includes write it: relative to app/ ("core/vpn/key_parser.h"), or
// "cli/…" for kelvractl. Absent for what is not ours (a bare name in the same folder, a test
// support file, a third-party header).
std::optional<Layer> layerOf(const std::string& path) {
  const auto slash = path.find('/');
  if (slash == std::string::npos) return path == "main.cpp" ? std::optional(Layer::front) : std::nullopt;
  const std::string top = path.substr(0, slash);
  if (top == "core") return Layer::core;
  if (top == "features") return Layer::features;
  if (top == "platform") {
    const std::string rest = path.substr(slash + 1);
    return rest.find('/') == std::string::npos ? Layer::platform : Layer::platformImpl;
  }
  if (top == "app" || top == "ui" || top == "sound" || top == "cli") return Layer::front;
  return std::nullopt;
}

// Why `from` may not include `to`; absent when it may.
std::optional<std::string> refusal(const std::string& from, const std::string& to) {
  const auto a = layerOf(from);
  const auto b = layerOf(to);
  if (!a || !b) return std::nullopt;
  if (rankOf(*b) > rankOf(*a))
    return std::string(nameOf(*a)) + " includes " + nameOf(*b) + ", a layer above it";
  // An implementation of the host layer is chosen by a front end; nothing else names one.
  if (*b == Layer::platformImpl && *a != Layer::platformImpl && *a != Layer::front)
    return std::string(nameOf(*a)) + " names a platform implementation";
  return std::nullopt;
}

// Every quoted include with a folder in it, of every C++ file under `root` (paths relative
// to `base`, as the includes write them).
struct Include {
  std::string file;
  std::string target;
};
std::vector<Include> includesUnder(const fs::path& base, const fs::path& root) {
  static const std::regex include(R"re(^\s*#\s*include\s+"([^"]+/[^"]+)")re");
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string file = fs::relative(entry.path(), base).generic_string();
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, include)) out.push_back({file, m[1].str()});
  }
  return out;
}
}  // namespace

TEST(Layering, TheRulesReadTheWayTheDiagramDraws) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"core/api/api_client.cpp", "core/state/observable.h", true},
      {"core/api/api_client.cpp", "features/auth/auth_state.h", false},
      {"core/vpn/x.cpp", "platform/host.h", false},
      {"platform/desktop_bridge.h", "core/async/signal_wait.h", true},
      {"platform/host.cpp", "features/home/connect_flow.h", false},
      {"platform/linux/linux_host.cpp", "platform/host.h", true},
      {"platform/desktop_bridge.cpp", "platform/linux/linux_host.h", false},
      {"features/home/connect_flow.cpp", "platform/host.h", true},
      {"features/home/connect_flow.cpp", "platform/fake/fake_host.h", false},
      {"features/home/connect_flow.cpp", "ui/ui.h", false},
      {"features/home/connect_flow.cpp", "app/vpn_app.h", false},
      {"ui/shell_host.cpp", "features/shell/shell_model.h", true},
      {"ui/ui.cpp", "app/vpn_app.h", true},
      {"main.cpp", "platform/linux/linux_host.h", true},
      {"cli/connect_commands.cpp", "platform/linux/helper_client.h", true},
      {"core/vpn/x.cpp", "QCoro/QCoroTask", true},  // not ours
  };
  for (const Case& c : cases)
    EXPECT_EQ(!refusal(c.from, c.to).has_value(), c.allowed) << c.from << " -> " << c.to;
}

TEST(Layering, NoFileOfTheClientIncludesUpward) {
  const fs::path source(KELVRA_SOURCE_DIR);
  std::vector<Include> all = includesUnder(source / "app", source / "app");
  for (Include& i : includesUnder(source, source / "cli")) all.push_back(std::move(i));
  ASSERT_GT(all.size(), 100u) << "the tree was not found at " << source;
  std::string found;
  for (const Include& i : all)
    if (const auto why = refusal(i.file, i.target))
      found += "\n  " + i.file + " -> " + i.target + ": " + *why;
  EXPECT_TRUE(found.empty()) << "includes against the layers:" << found;
}
