// What differs between the packet filters that can carry the kill switch: how the rules are
// written, loaded, taken out and found again. Guard keeps the state, the lock and the name
// lookups; a backend is only ever called with Guard's lock held.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "guard_error.h"
#include "guard_spec.h"

namespace kelvra::helper {

// The entries of one address family (an entry with ":" counts as IPv6), in order, joined by ", ".
std::string joinFamily(const std::vector<std::string>& entries, bool v6);

// A load that failed in a way that leaves no rules in force: the guard must count as down.
class GuardDroppedError : public GuardError {
 public:
  using GuardError::GuardError;
};

class GuardBackend {
 public:
  virtual ~GuardBackend() = default;

  // The rules file for `spec` with the resolved server addresses and name servers.
  virtual std::string rules(const GuardSpec& spec, const std::vector<std::string>& server,
                            const std::vector<std::string>& dns) const = 0;

  // Where the rules file is written (in the work folder).
  virtual std::string rulesPath() const = 0;

  // Puts the written rules file in force. When `wasUp`, the rules in force stay until the new
  // ones replace them, so moving to another server never opens a gap. Throws GuardError with
  // the previous rules still in force, or GuardDroppedError when none are left.
  virtual void load(const std::string& path, bool wasUp) = 0;

  // Takes the rules out. Failures are only logged: the guard counts as down afterwards.
  virtual void unload() = 0;

  // Start-up: takes out rules that a crashed earlier run left behind.
  virtual void clearLeftover() = 0;

  // Whether the packet filter itself holds our rules right now; nothing when this backend does
  // not ask.
  virtual std::optional<bool> loaded() { return std::nullopt; }

  // pf's enable reference, for tests and diagnostics.
  virtual std::optional<std::string> heldToken() const { return std::nullopt; }
  virtual bool enabledWithoutReference() const { return false; }
};

}  // namespace kelvra::helper
