#pragma once

#include "core/theme/app_colors.h"

#include <vector>

// The application's pixel-art emblem: a sheet of paper with a folded top-right corner, two
// cross-shaped eyes and a mouth, on a grid of 20 × 26 square cells. The static logo and every
// frame of the mascot are made of the same runs of cells.
enum class MascotMood { idle, working, happy, error };

// What changes between two frames of the mascot.
struct MascotFrame {
  int index = 0;                 // floor(15 × seconds): the frame counter
  bool eyesClosed = false;       // a blink: each eye becomes a one-row bar
  int mouthPhase = 0;            // offset into the wave pattern
  int scanRow = -1;              // cell row of the scan line, -1 when there is none
  int scanWidth = 0;             // its width in cells, starting at column 1
  double scale = 1.0;            // breathing, about the figure's centre
  int jitterX = 0, jitterY = 0;  // one-pixel shake while working
  bool halo = false;             // green glow behind the figure when happy

  bool operator==(const MascotFrame&) const = default;
};

namespace PaperFigure {
inline constexpr int columns = 20;
inline constexpr int rows = 26;
inline constexpr AppColors::Argb outline = 0xFF0A0A0A;
inline constexpr AppColors::Argb paper = 0xFFFFFFFF;
inline constexpr AppColors::Argb fold = 0xFF8A8A8A;
inline constexpr int eyeRow = 11;      // middle row of both eyes
inline constexpr int mouthRow = 17;    // upper row of the mouth; the lower is the next one
inline constexpr int mouthColumn = 5;  // first of the mouth's 10 columns

// A horizontal run of cells of one colour.
struct Run {
  int row, column, length;
  AppColors::Argb colour;
  bool operator==(const Run&) const = default;
};

// The figure as runs: without a frame the static logo (cross eyes, its own mouth); with one,
// the mascot's frame (blink, wave mouth, scan line). Later runs paint over earlier ones.
std::vector<Run> runs(const MascotFrame* frame = nullptr);

// Whether mouth cell k (0..9) sits on the upper row at this phase.
bool mouthUpper(int phase, int k);
}  // namespace PaperFigure

// The mascot's frame at `seconds` since it appeared, for a mood.
MascotFrame mascotFrame(MascotMood mood, double seconds);
