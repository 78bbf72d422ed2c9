#pragma once

#include "core/theme/app_colors.h"

#include <array>
#include <optional>

// The colour of the connection, carried by the painted surfaces without words: red while
// unprotected, amber while connecting, green when protected.
enum class SurfaceTone { red, amber, green };

struct ToneGlow {
  AppColors::Argb colour;
  // Opacity and radius (as a fraction of the box's shorter side) for a pulse value 0..1.
  double opacityBase, opacityPulse;
  double radiusBase, radiusPulse;
  double opacity(double pulse) const { return opacityBase + opacityPulse * pulse; }
  double radius(double pulse) const { return radiusBase + radiusPulse * pulse; }
};

struct ToneStyle {
  std::array<AppColors::Argb, 3> gradient;  // dark, middle, light
  std::optional<ToneGlow> glow;
};

const ToneStyle& toneStyle(SurfaceTone tone);

// The tone's darkest colour: the tinted background of the narrow layout's bottom bar.
AppColors::Argb surfaces_baseColorOf(SurfaceTone tone);

// The tone screens choose for a connection: green when connected, amber when connecting,
// red otherwise (idle included).
SurfaceTone toneForConnection(bool connected, bool connecting);

// Easing curves shared by the surfaces (t in 0..1).
double easeOutCubic(double t);
double easeInOut(double t);
