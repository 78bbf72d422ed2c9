#pragma once

#include <QPointF>
#include <QSizeF>
#include <QVector>

// The geometry and intensities of the painted surfaces, kept apart from painting so that the
// rules can be checked without a window.
namespace SurfaceMath {
inline constexpr int floodMs = 760;
inline constexpr int pulseMs = 1400;
inline constexpr int burstMs = 1200;
inline constexpr int breathMs = 3200;

// An alignment (x and y from −1 to 1 across the box) as a point in the box.
QPointF alignmentPoint(QSizeF box, double ax, double ay);

// Radius of the flood circle at progress t (already eased): t × the distance from the focus to
// the farthest corner, plus one so that the finished flood covers the corner's pixel.
double floodRadius(QSizeF box, QPointF focus, double t);

// Intensity of the dot grid over a red surface: full when not flooding; during a flood it
// grows from 0 to 1 over the last 30 % of the (eased) progress.
double dotIntensity(bool flooding, double t);

// Top-left corners of the 2-px dots: (12 + 24i, 12 + 24j) inside the box.
QVector<QPointF> dotGrid(QSizeF box);

// Pulse clock value (0..1, back and forth) at ms since the pulse started.
double pulseClock(qint64 ms);

// Edge intensity of the edge glow for burst progress b and steady value s; 0 means nothing is
// drawn.
double edgeIntensity(double b, double s);

// Steady glow value for the breathing clock (0..1) while protection is on, else 0.
double steadyGlow(bool active, double breath);
}  // namespace SurfaceMath
