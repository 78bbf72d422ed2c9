#pragma once

// Progress of the reconnect series while the kill switch holds traffic (state blocked).
struct KillSwitchStatus {
  static constexpr int kMaxAttempts = 6;

  int attempt = 0;                 // reconnect attempts made in this series; 0 before the first
  int maxAttempts = kMaxAttempts;  // always 6
  bool exhausted = false;          // no further attempt will be made

  bool operator==(const KillSwitchStatus& other) const = default;
};
