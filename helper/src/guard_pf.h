// The pf kill switch (macOS): rules in their own anchor below "com.apple/*", loaded with pfctl,
// with a pf enable reference held while they stand.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "guard_backend.h"
#include "settings.h"

namespace kelvra::helper {

class PfGuard : public GuardBackend {
 public:
  explicit PfGuard(Settings settings) : _settings(std::move(settings)) {}

  // The anchor file text.
  static std::string rules(const GuardSpec& spec, const std::vector<std::string>& server,
                           const std::vector<std::string>& dns, const std::string& anchorName);

  std::string rules(const GuardSpec& spec, const std::vector<std::string>& server,
                    const std::vector<std::string>& dns) const override {
    return rules(spec, server, dns, _settings.anchorName);
  }
  std::string rulesPath() const override { return _settings.anchorFilePath(); }
  void load(const std::string& path, bool wasUp) override;
  void unload() override;
  void clearLeftover() override;
  std::optional<std::string> heldToken() const override { return _token; }
  bool enabledWithoutReference() const override { return _enabledWithoutReference; }

 private:
  void takeReference();
  void releaseReference();
  std::pair<int, std::string> pfctl(const std::vector<std::string>& arguments);

  const Settings _settings;
  std::optional<std::string> _token;
  bool _enabledWithoutReference = false;
};

}  // namespace kelvra::helper
