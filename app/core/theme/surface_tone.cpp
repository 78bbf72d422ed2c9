#include "surface_tone.h"

#include "core/theme/app_colors.h"

#include <algorithm>
#include <cmath>

const ToneStyle& toneStyle(SurfaceTone tone) {
  static const ToneStyle red{{0xFF3A0B09, 0xFF7A1410, 0xFFB3191A}, std::nullopt};
  static const ToneStyle amber{{0xFF4A2206, 0xFF9A4A12, 0xFFD9731F},
                               ToneGlow{AppColors::orange, 0.3, 0.3, 0.6, 0.25}};
  static const ToneStyle green{{0xFF07301F, 0xFF0E6A45, 0xFF16A26A},
                               ToneGlow{AppColors::green, 0.5, 0.0, 0.8, 0.0}};
  switch (tone) {
    case SurfaceTone::amber:
      return amber;
    case SurfaceTone::green:
      return green;
    case SurfaceTone::red:
      break;
  }
  return red;
}

AppColors::Argb surfaces_baseColorOf(SurfaceTone tone) {
  return toneStyle(tone).gradient[0];
}

SurfaceTone toneForConnection(bool connected, bool connecting) {
  if (connected) return SurfaceTone::green;
  if (connecting) return SurfaceTone::amber;
  return SurfaceTone::red;
}

double easeOutCubic(double t) {
  t = std::clamp(t, 0.0, 1.0);
  const double u = 1.0 - t;
  return 1.0 - u * u * u;
}

// The standard ease-in-out (a cubic Bézier close to CSS "ease-in-out"), approximated by the
// symmetric cubic, which is what the breathing and the pulse need: slow at both ends.
double easeInOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}
