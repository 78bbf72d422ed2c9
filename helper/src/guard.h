// The kill switch: pf rules in their own anchor that let traffic out only through the tunnel, to
// the VPN server, to the excluded local networks and to the system's name servers.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  // Loads the rules for `spec` and takes a pf enable reference. Does nothing when the same
  // guard spec is already in force. Throws GuardError (or std::runtime_error for a work folder
  // that cannot be created); on a load failure the guard keeps its previous state, on a missing
  // anchor point it ends down with the anchor flushed.
  void apply(const GuardSpec& spec);

  // Flushes the anchor and gives the enable reference back. Returns whether the guard was up;
  // when it was not, no pf command runs. Failures are only logged: the guard is down afterwards.
  bool remove();

  // Start-up: flushes rules that a crashed earlier run left in the anchor.
  void clearLeftover();

  // The anchor file text for `spec` with the resolved server addresses and name servers.
  static std::string rules(const GuardSpec& spec, const std::vector<std::string>& server,
                           const std::vector<std::string>& dns, const std::string& anchorName);

  // System resolver lookup, numeric texts in the resolver's order without duplicates or zones.
  static std::vector<std::string> resolve(const std::string& host);

  // A numeric IPv4 or IPv6 address.
  static bool isLiteral(const std::string& host);

  // Name servers from scutil --dns and resolv.conf, numeric, in order found, no duplicates.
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
  // Both run with `_lock` held.
  void takeReference();
  void releaseReference();

  std::pair<int, std::string> pfctl(const std::vector<std::string>& arguments);

  const Settings _settings;
  const Resolver _resolver;
  std::mutex _lock;
  bool _up = false;
  std::optional<GuardSpec> _current;
  std::optional<std::string> _token;
  bool _enabledWithoutReference = false;
};

}  // namespace kelvra::helper
