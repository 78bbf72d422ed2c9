#pragma once

#include <cstdint>

// The one dark look of the application as data. Screens and painted surfaces use these roles
// and nothing else, so a colour change is made here once.
namespace AppColors {
using Argb = std::uint32_t;

inline constexpr Argb surface = 0xFF0C0C0E;      // window and screen background; text on cream
inline constexpr Argb panel = 0xFF151518;        // dialogs, sheets, input fills, segment boxes
inline constexpr Argb line = 0xFF2A2A30;         // borders, switch track when off
inline constexpr Argb divider = 0xFF222226;      // row separators
inline constexpr Argb outlineGrey = 0xFF3D3D45;  // default border of outline buttons
inline constexpr Argb cream = 0xFFF4F1EA;        // main text and icons, primary fills
inline constexpr Argb muted = 0xFF8E8B86;        // secondary text, labels, chevrons
inline constexpr Argb faint = 0xFF5B5A58;        // input hints
inline constexpr Argb green = 0xFF3FE0A8;        // on-state and success
inline constexpr Argb greenDeep = 0xFF12352A;    // fill behind green text
inline constexpr Argb red = 0xFFFF4433;          // danger text, destructive actions
inline constexpr Argb redDeep = 0xFF3A1412;      // fill behind error text
inline constexpr Argb errorText = 0xFFFFB4A8;    // error messages on dark fills
inline constexpr Argb orange = 0xFFFF8A33;       // warnings
inline constexpr Argb brandRed = 0xFFE5231B;     // default fill of solid buttons

// The colour with its alpha replaced by a (0..1, clamped): creamAlpha(a) is
// withAlpha(cream, a), surfaceAlpha(a) is withAlpha(surface, a).
Argb withAlpha(Argb argb, double a);
}  // namespace AppColors

// The layout test every screen shares: a window at least 760 wide gets the desktop layout.
namespace AppLayout {
inline constexpr int wideFrom = 760;
inline constexpr bool wide(double windowWidth) {
  return windowWidth >= wideFrom;
}
}  // namespace AppLayout
