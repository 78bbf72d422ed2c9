// What the kill switch needs to know about one connection, read from the sing-box configuration
// that a client sends with "start".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "guard_error.h"

namespace kelvra::helper {

struct GuardSpec {
  std::string host;                       // "server" of the proxy outbound; never written into rules
  int64_t port = 0;                       // "server_port" of the proxy outbound, > 0
  std::vector<std::string> tunAddresses;  // "address" of the tun inbound, each with a prefix length
  std::vector<std::string> excludes;      // "route_exclude_address" of the tun inbound, may be empty

  // Reads the guard spec from a configuration text. Throws GuardError with the exact text of
  // the first check that fails; has no side effects.
  static GuardSpec parse(std::string_view config);

  // All four fields equal, lists element by element in order.
  bool operator==(const GuardSpec&) const = default;
};

// "^[0-9A-Fa-f:.]+/[0-9]+$" (with a prefix) or "^[0-9A-Fa-f:.]+(/[0-9]+)?$" (prefix optional),
// matched by hand so that a huge entry cannot exhaust the stack of a backtracking matcher.
bool isAddressWithPrefix(std::string_view text, bool prefixRequired);

}  // namespace kelvra::helper
