// Writes the film-grain tile laid over the painted surfaces: a 128 × 128 monochrome noise
// image, tileable by construction (every pixel is independent), from a fixed seed so every
// build makes the same file. Light and dark specks with a low alpha; the surface draws it at
// 30 % on top of that, so it only roughens the gradients.
#include <QImage>

#include <cstdio>
#include <random>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  constexpr int side = 128;
  QImage image(side, side, QImage::Format_ARGB32);
  std::mt19937 random(0x6b656c76u);
  std::normal_distribution<double> grain(0.0, 1.0);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double g = grain(random);
      const int level = g > 0 ? 255 : 0;
      const int alpha = std::min(255, static_cast<int>(std::abs(g) * 38));
      image.setPixel(x, y, qRgba(level, level, level, alpha));
    }
  }
  if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "gen_grain: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
