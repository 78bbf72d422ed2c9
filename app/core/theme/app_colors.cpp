/*
 * Replaces a colour's alpha byte with a clamped 0..1 opacity scaled to 0..255.
 */
#include "app_colors.h"

#include <algorithm>
#include <cmath>

AppColors::Argb AppColors::withAlpha(Argb argb, double a) {
  const auto alpha = static_cast<Argb>(std::lround(std::clamp(a, 0.0, 1.0) * 255.0));
  return (argb & 0x00FFFFFFu) | (alpha << 24);
}
