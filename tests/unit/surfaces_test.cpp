/*
 * Checks the pure drawing maths behind the app's surfaces and mascot: dot-grid and flood geometry,
 * edge glow, the pulse clock, tone colours, mascot frames by mood and time, and the cell runs of
 * the paper figure. Each test feeds fixed inputs and compares exact or near values, so a change to
 * any curve or table shows up here.
 */
#include "core/theme/app_colors.h"
#include "core/theme/paper_figure.h"
#include "core/theme/surface_math.h"
#include "core/theme/surface_tone.h"

#include <gtest/gtest.h>

#include <set>

// For a flood into red, the dots stay at 0 up to 0.7 and reach 1 at 1.0; 0.85, halfway through
// that last 0.3, gives 0.5. Other floods keep the dots at 1.
TEST(Surfaces, DotGridAppearsOnlyInTheLastThirtyPercentOfAFloodIntoRed) {
  EXPECT_EQ(SurfaceMath::dotIntensity(false, 0.2), 1.0);
  EXPECT_EQ(SurfaceMath::dotIntensity(true, 0.5), 0.0);
  EXPECT_EQ(SurfaceMath::dotIntensity(true, 0.7), 0.0);
  EXPECT_NEAR(SurfaceMath::dotIntensity(true, 0.85), 0.5, 1e-9);
  EXPECT_EQ(SurfaceMath::dotIntensity(true, 1.0), 1.0);
}

// A 48 by 30 box holds two dots, at x 12 and 36 (24 apart), both at y 12; a 240 square holds ten
// by ten, 100.
TEST(Surfaces, DotGridFollowsTheBoxSize) {
  const auto small = SurfaceMath::dotGrid(QSizeF(48, 30));
  ASSERT_EQ(small.size(), 2);
  EXPECT_EQ(small[0], QPointF(12, 12));
  EXPECT_EQ(small[1], QPointF(36, 12));
  EXPECT_EQ(SurfaceMath::dotGrid(QSizeF(240, 240)).size(), 100);
}

// From the top-left corner, the farthest corner lies along the 400 by 300 diagonal, 500 long. Full
// progress gives 501 and zero gives 1, so the radius starts at 1 and grows by the diagonal.
TEST(Surfaces, FloodCircleReachesTheFarthestCorner) {
  const QSizeF box(400, 300);
  const QPointF focus = SurfaceMath::alignmentPoint(box, -1, -1);  // top-left corner
  EXPECT_EQ(focus, QPointF(0, 0));
  EXPECT_DOUBLE_EQ(SurfaceMath::floodRadius(box, focus, 1.0), 501.0);
  EXPECT_DOUBLE_EQ(SurfaceMath::floodRadius(box, focus, 0.0), 1.0);
}

// A burst at 0.65 alone gives 0.95, and steady glow 1 alone gives 0.18; together they clamp to 1.
// A burst at 0.2, or a finished one at 1.0, adds nothing to the edge.
TEST(Surfaces, EdgeGlowDrawsNothingWithoutBurstOrSteadyGlow) {
  EXPECT_EQ(SurfaceMath::edgeIntensity(1.0, 0.0), 0.0);  // burst finished
  EXPECT_EQ(SurfaceMath::edgeIntensity(0.0, 0.0), 0.0);
  EXPECT_EQ(SurfaceMath::edgeIntensity(0.2, 0.0), 0.0);  // early burst: ring only
  EXPECT_NEAR(SurfaceMath::edgeIntensity(0.65, 0.0), 0.95, 1e-9);
  EXPECT_NEAR(SurfaceMath::edgeIntensity(0.0, 1.0), 0.18, 1e-9);
  EXPECT_EQ(SurfaceMath::edgeIntensity(0.65, 1.0), 1.0);  // clamped
  EXPECT_EQ(SurfaceMath::steadyGlow(false, 0.7), 0.0);
  EXPECT_NEAR(SurfaceMath::steadyGlow(true, 0.0), 0.35, 1e-9);
  EXPECT_NEAR(SurfaceMath::steadyGlow(true, 1.0), 1.0, 1e-9);
}

// A triangle wave over 2800 ms: it rises from 0 to 1 by 1400 and falls back to 0 by 2800.
TEST(Surfaces, PulseClockRunsBackAndForth) {
  EXPECT_EQ(SurfaceMath::pulseClock(0), 0.0);
  EXPECT_EQ(SurfaceMath::pulseClock(700), 0.5);
  EXPECT_EQ(SurfaceMath::pulseClock(1400), 1.0);
  EXPECT_EQ(SurfaceMath::pulseClock(2100), 0.5);
  EXPECT_EQ(SurfaceMath::pulseClock(2800), 0.0);
}

TEST(Surfaces, ToneColoursAndBase) {
  EXPECT_EQ(surfaces_baseColorOf(SurfaceTone::red), 0xFF3A0B09u);
  EXPECT_EQ(surfaces_baseColorOf(SurfaceTone::amber), 0xFF4A2206u);
  EXPECT_FALSE(toneStyle(SurfaceTone::red).glow.has_value());
  EXPECT_DOUBLE_EQ(toneStyle(SurfaceTone::amber).glow->opacity(0.5), 0.45);
  EXPECT_EQ(toneForConnection(true, false), SurfaceTone::green);
  EXPECT_EQ(toneForConnection(false, true), SurfaceTone::amber);
  EXPECT_EQ(toneForConnection(false, false), SurfaceTone::red);
  // withAlpha at 0.5 sets the top byte to 0x80.
  EXPECT_EQ(AppColors::withAlpha(AppColors::cream, 0.5), 0x80F4F1EAu);
}

TEST(Mascot, BlinksByMood) {
  struct Case {
    MascotMood mood;
    double a;
    bool closed;
  } cases[] = {
      {MascotMood::idle, 0.10, true},    {MascotMood::idle, 0.20, false}, {MascotMood::idle, 3.75, true},
      {MascotMood::working, 0.0, false}, {MascotMood::happy, 5.15, true}, {MascotMood::happy, 3.75, false},
      {MascotMood::error, 0.05, true},   {MascotMood::error, 0.70, true},  // the second blink of the pair
      {MascotMood::error, 0.40, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mascotFrame(c.mood, c.a).eyesClosed, c.closed) << int(c.mood) << " at " << c.a;
}

TEST(Mascot, MouthScrollsFastWhileWorkingSlowlyWhenHappyNotOtherwise) {
  EXPECT_EQ(mascotFrame(MascotMood::working, 1.0).mouthPhase, 8);
  EXPECT_EQ(mascotFrame(MascotMood::happy, 1.0).mouthPhase, 2);
  EXPECT_EQ(mascotFrame(MascotMood::idle, 1.0).mouthPhase, 0);
  EXPECT_EQ(mascotFrame(MascotMood::error, 7.0).mouthPhase, 0);
}

TEST(Mascot, ScanLineJitterAndHalo) {
  const auto working = mascotFrame(MascotMood::working, 0.8);  // p = 0.5 → r = 11
  EXPECT_EQ(working.scanRow, 12);
  EXPECT_EQ(working.scanWidth, 16);
  EXPECT_EQ(mascotFrame(MascotMood::working, 0.0).scanWidth, 10);
  EXPECT_EQ(mascotFrame(MascotMood::idle, 0.8).scanRow, -1);
  EXPECT_EQ(working.index, 12);
  // Jitter comes from the frame index: with index 12, (7·12) mod 3 − 1 = 0 − 1 = −1, and (5·12)
  // mod 3 − 1 = −1 as well.
  EXPECT_EQ(working.jitterX, (7 * 12) % 3 - 1);
  EXPECT_EQ(working.jitterY, (5 * 12) % 3 - 1);
  EXPECT_EQ(mascotFrame(MascotMood::happy, 0.0).jitterX, 0);
  EXPECT_TRUE(mascotFrame(MascotMood::happy, 0.0).halo);
  EXPECT_FALSE(mascotFrame(MascotMood::error, 0.0).halo);
}

// Every run lies inside the grid. Red runs above mouthRow are the eyes: five rows when open, and
// only eyeRow during a blink.
TEST(PaperFigure, StaysOnTheGridAndBlinkTurnsEyesIntoBars) {
  const auto logo = PaperFigure::runs();
  for (const auto& r : logo) {
    EXPECT_GE(r.row, 0);
    EXPECT_LT(r.row, PaperFigure::rows);
    EXPECT_GE(r.column, 0);
    EXPECT_LE(r.column + r.length, PaperFigure::columns);
  }
  auto redRows = [](const std::vector<PaperFigure::Run>& runs) {
    std::set<int> rows;
    for (const auto& r : runs)
      if (r.colour == AppColors::red && r.row < PaperFigure::mouthRow) rows.insert(r.row);
    return rows;
  };
  EXPECT_EQ(redRows(logo), (std::set<int>{9, 10, 11, 12, 13}));  // cross eyes, five rows high
  MascotFrame blink;
  blink.eyesClosed = true;
  EXPECT_EQ(redRows(PaperFigure::runs(&blink)), (std::set<int>{PaperFigure::eyeRow}));
  // The mouth: ten cells over two adjacent rows.
  int mouth = 0;
  // Counts the red runs from mouthRow down; each must sit on mouthRow or the row after it.
  for (const auto& r : logo)
    if (r.colour == AppColors::red && r.row >= PaperFigure::mouthRow) {
      EXPECT_LE(r.row, PaperFigure::mouthRow + 1);
      ++mouth;
    }
  EXPECT_EQ(mouth, 10);
}
