#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// Traffic of the running session, as a snapshot taken when asked.
struct VpnSessionStats {
  std::chrono::milliseconds elapsed{0};  // since the connection became connected
  std::int64_t bytesUp = 0;              // sent through the proxy since the core started
  std::int64_t bytesDown = 0;            // received, likewise
  std::optional<QString> virtualIp;      // demo only: the made-up tunnel address

  // Nothing elapsed, no traffic, no address: what a service reports when not connected.
  static VpnSessionStats zero() { return {}; }

  bool operator==(const VpnSessionStats& other) const = default;
};
