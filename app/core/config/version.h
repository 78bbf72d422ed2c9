#pragma once

// Product version shown in the interface and reported by --version.
namespace KelvraVersion {
inline constexpr const char* text = "0.3.0";
inline constexpr const char* build = "6";
inline constexpr const char* display = "0.3.0 (6)";
}  // namespace KelvraVersion
