// The nftables kill switch (Linux): one table of our own, family inet, whose output chain drops
// by default and accepts the tunnel, the server, the excluded networks and the name servers.
// The table is replaced in one nft transaction and deleted on removal.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "guard_backend.h"
#include "settings.h"

namespace kelvra::helper {

class NftGuard : public GuardBackend {
 public:
  explicit NftGuard(Settings settings) : _settings(std::move(settings)) {}

  // The nft script: creates the table if missing, deletes it and builds it anew, all in the one
  // transaction that `nft -f` makes of a file.
  static std::string rules(const GuardSpec& spec, const std::vector<std::string>& server,
                           const std::vector<std::string>& dns, const std::string& table);

  // The same script for a raise: "create table" in place of the replace, so that it fails on a
  // table that is already there instead of waiting for old rules to be retired.
  static std::string raiseScript(const std::string& script, const std::string& table);

  std::string rules(const GuardSpec& spec, const std::vector<std::string>& server,
                    const std::vector<std::string>& dns) const override {
    return rules(spec, server, dns, _settings.nftTable);
  }
  std::string rulesPath() const override { return _settings.nftFilePath(); }
  void load(const std::string& path, bool wasUp) override;
  void unload() override;
  void clearLeftover() override;
  // Asks the kernel whether the table exists (nft list table).
  std::optional<bool> loaded() override;

 private:
  std::pair<int, std::string> nft(const std::vector<std::string>& arguments);
  std::string byHand() const;  // the command that removes the table

  const Settings _settings;
};

}  // namespace kelvra::helper
