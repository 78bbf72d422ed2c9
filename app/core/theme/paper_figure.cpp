#include "paper_figure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {
using PaperFigure::Run;

// The body of the sheet: outline, paper and fold, row by row. The fold is a triangle in the
// top-right corner, closed by the outline along its left and bottom edges.
void addBody(std::vector<Run>& out) {
  using namespace PaperFigure;
  constexpr int foldLeft = 13, foldBottom = 7;
  out.push_back({0, 0, foldLeft + 1, outline});
  for (int r = 1; r < rows - 1; ++r) {
    out.push_back({r, 0, 1, outline});
    if (r < foldBottom) {
      const int diagonal = foldLeft + r;  // the folded edge runs down and to the right
      out.push_back({r, 1, foldLeft - 1, paper});
      out.push_back({r, foldLeft, 1, outline});
      if (diagonal - foldLeft - 1 > 0) out.push_back({r, foldLeft + 1, diagonal - foldLeft - 1, fold});
      out.push_back({r, diagonal, 1, outline});
    } else if (r == foldBottom) {
      out.push_back({r, 1, foldLeft - 1, paper});
      out.push_back({r, foldLeft, columns - foldLeft, outline});
    } else {
      out.push_back({r, 1, columns - 2, paper});
      out.push_back({r, columns - 1, 1, outline});
    }
  }
  out.push_back({rows - 1, 0, columns, outline});
}

// A 5 × 5 cross (the two diagonals) whose top-left cell is (row, col).
void addCrossEye(std::vector<Run>& out, int row, int col) {
  for (int i = 0; i < 5; ++i) {
    const int a = col + i, b = col + 4 - i;
    out.push_back({row + i, a, 1, AppColors::red});
    if (a != b) out.push_back({row + i, b, 1, AppColors::red});
  }
}

constexpr int leftEyeCol = 3, rightEyeCol = 12;
constexpr std::array<bool, 10> wave{true, false, false, true, true, true, true, false, false, true};
}  // namespace

bool PaperFigure::mouthUpper(int phase, int k) {
  const int i = ((phase + k) % 10 + 10) % 10;
  return wave[static_cast<std::size_t>(i)];
}

std::vector<PaperFigure::Run> PaperFigure::runs(const MascotFrame* frame) {
  std::vector<Run> out;
  out.reserve(96);
  addBody(out);

  const bool closed = frame && frame->eyesClosed;
  if (closed) {
    out.push_back({eyeRow, leftEyeCol, 5, AppColors::red});
    out.push_back({eyeRow, rightEyeCol, 5, AppColors::red});
  } else {
    addCrossEye(out, eyeRow - 2, leftEyeCol);
    addCrossEye(out, eyeRow - 2, rightEyeCol);
  }

  // The mouth: ten cells on two rows following the wave (standing still for the logo).
  const int phase = frame ? frame->mouthPhase : 0;
  for (int k = 0; k < 10; ++k)
    out.push_back({mouthUpper(phase, k) ? mouthRow : mouthRow + 1, mouthColumn + k, 1, AppColors::red});

  if (frame && frame->scanRow >= 0)
    out.push_back({frame->scanRow, 1, frame->scanWidth, AppColors::withAlpha(AppColors::green, 0.4)});
  return out;
}

MascotFrame mascotFrame(MascotMood mood, double a) {
  MascotFrame f;
  f.index = static_cast<int>(std::floor(15.0 * a));
  switch (mood) {
    case MascotMood::idle:
      f.eyesClosed = std::fmod(a, 3.7) < 0.14;
      break;
    case MascotMood::working:
      f.eyesClosed = false;
      break;
    case MascotMood::happy:
      f.eyesClosed = std::fmod(a, 5.1) < 0.14;
      break;
    case MascotMood::error:
      // A nervous double blink.
      f.eyesClosed = std::fmod(a, 0.9) < 0.12 || std::fmod(a + 0.25, 0.9) < 0.12;
      break;
  }
  if (mood == MascotMood::working) f.mouthPhase = static_cast<int>(std::floor(8.0 * a));
  if (mood == MascotMood::happy) f.mouthPhase = static_cast<int>(std::floor(2.5 * a));

  if (mood == MascotMood::working || mood == MascotMood::happy) {
    const double period = mood == MascotMood::working ? 1.6 : 2.8;
    const double p = std::fmod(a, period) / period;
    const int r = static_cast<int>(std::floor(22.0 * p));
    f.scanRow = r + 1;
    f.scanWidth = std::min(r + 10, 16);
  }
  f.scale = 1.0 + 0.02 * std::sin(2.0 * std::numbers::pi * a / 3.2);
  if (mood == MascotMood::working) {
    f.jitterX = (7 * f.index) % 3 - 1;
    f.jitterY = (5 * f.index) % 3 - 1;
  }
  f.halo = mood == MascotMood::happy;
  return f;
}
