// The kill switch: packet-filter rules that let traffic out only through the tunnel, to the VPN
// server, to the excluded local networks and to the system's name servers. Guard holds the state
// and the lock; the packet filter itself (pf or nftables, from the settings) is a GuardBackend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard_backend.h"
#include "guard_spec.h"
#include "settings.h"

namespace kelvra::helper {

class Guard {
 public:
  // Turns a host into numeric addresses or throws GuardError. The system resolver unless a test
  // or fuzz harness supplies its own.
  using Resolver = std::function<std::vector<std::string>(const std::string& host)>;

  explicit Guard(Settings settings, Resolver resolver = {});
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // Whether the rules are loaded and in force.
  bool isUp();

  // Loads the rules for `spec` (with pf, taking an enable reference). Does nothing when the
  // same guard spec is already in force (with nftables: and its table is in the kernel). Throws GuardError
  // (or std::runtime_error for a work folder that cannot be created); on a load failure the guard keeps its
  // previous state, on a failure that leaves no rules (pf's missing anchor point) it ends down.
  void apply(const GuardSpec& spec);

  // Takes the rules out (with pf, giving the enable reference back). Returns whether the guard
  // was up; when it was not, no firewall command runs. Failures are only logged: the guard is
  // down afterwards.
  bool remove();

  // How many raises have been asked for so far, counting those that found the same guard spec
  // already in force.
  uint64_t raises();

  // `remove`, unless a raise has been asked for since `raises` was read: a watch that decided to
  // release the guard must not take it from a start that raised it (or found it up) meanwhile.
  // Returns whether it took the rules out.
  bool removeUnlessRaisedSince(uint64_t raises);

  // Start-up: takes out rules that a crashed earlier run left behind.
  void clearLeftover();

  // The guard's own flag and, read under the same lock, whether the packet filter holds our
  // rules (nothing when the backend does not ask the kernel).
  struct State {
    bool up = false;
    std::optional<bool> loaded;
  };
  State state();

  // The pf anchor file text for `spec` with the resolved server addresses and name servers.
  static std::string rules(const GuardSpec& spec, const std::vector<std::string>& server,
                           const std::vector<std::string>& dns, const std::string& anchorName);

  // System resolver lookup, numeric texts in the resolver's order without duplicates or zones.
  static std::vector<std::string> resolve(const std::string& host);

  // A numeric IPv4 or IPv6 address.
  static bool isLiteral(const std::string& host);

  // Name servers from scutil --dns, resolv.conf and systemd-resolved's upstream list, numeric,
  // in order found, no duplicates.
  std::vector<std::string> systemNameservers();

  // The reference token in pfctl -E output ("Token : 123"), if any.
  static std::optional<std::string> token(std::string_view output);

  // One line of at most 300 characters, for quoting tool output in messages.
  static std::string oneLine(std::string_view text);

  // Read-only views for tests and status.
  std::optional<GuardSpec> current();
  std::optional<std::string> heldToken();
  bool enabledWithoutReference();

 private:
  bool removeLocked();

  const Settings _settings;
  const Resolver _resolver;
  std::mutex _lock;
  const std::unique_ptr<GuardBackend> _backend;  // loads and removes only under `_lock`
  bool _up = false;
  std::optional<GuardSpec> _current;
  uint64_t _raises = 0;
};

}  // namespace kelvra::helper
