// Writes the film-grain tile laid over the painted surfaces. The noise is a 128 × 128
// monochrome image, tileable by construction (every pixel is independent), from a fixed seed so
// every build makes the same file: light and dark specks with a low alpha. The surface draws it
// at 1 / 2.2 scale and 30 % opacity, so the file holds it already scaled and faded, as raw
// premultiplied pixels: the application draws it without decoding anything.
//
// File layout: "KGT1", width and height (unsigned 32-bit little endian), then width × height
// pixels, each an unsigned 32-bit little-endian 0xAARRGGBB value, premultiplied, row by row.
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.tile\n", argv[0]);
    return 2;
  }
  constexpr int side = 128;
  QImage noise(side, side, QImage::Format_ARGB32);
  std::mt19937 random(0x6b656c76u);
  std::normal_distribution<double> grain(0.0, 1.0);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double g = grain(random);
      const int level = g > 0 ? 255 : 0;
      const int alpha = std::min(255, static_cast<int>(std::abs(g) * 38));
      noise.setPixel(x, y, qRgba(level, level, level, alpha));
    }
  }

  const int scaledSide = std::max(1, static_cast<int>(std::lround(side / 2.2)));
  const QImage scaled = noise.scaled(scaledSide, scaledSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage tile(scaled.size(), QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.setOpacity(0.3);
  painter.drawImage(0, 0, scaled);
  painter.end();

  std::vector<unsigned char> out(12 + 4 * std::size_t(tile.width()) * tile.height());
  std::copy_n("KGT1", 4, out.begin());
  qToLittleEndian<quint32>(tile.width(), out.data() + 4);
  qToLittleEndian<quint32>(tile.height(), out.data() + 8);
  unsigned char* p = out.data() + 12;
  for (int y = 0; y < tile.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(tile.constScanLine(y));
    for (int x = 0; x < tile.width(); ++x, p += 4) qToLittleEndian<quint32>(row[x], p);
  }

  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "gen_grain: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
