// Writes the application's five interface sounds as 16-bit mono WAV files into the folder given
// on the command line. Each sound is synthesised from a few sine partials with smooth
// envelopes, normalised to a peak of 0.8 so nothing clips, and faded in and out over a few
// milliseconds so no sound starts or ends with a click.
//
//   tick          a short bright click (switches, segments, "sounds on")
//   handshake     three rising blips (connecting)
//   connected     a low thump with a soft upper partial (protection on)
//   disconnected  a falling two-note tone (protection off)
//   error         a two-pulse buzz (failure)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {
constexpr int kRate = 44100;
constexpr double kTwoPi = 2 * std::numbers::pi;

using Samples = std::vector<double>;

Samples render(double seconds, const std::function<double(double)>& fn) {
  Samples out(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = fn(static_cast<double>(i) / kRate);
  return out;
}

// Phase-continuous sine sweep from f0 to f1 (exponential) over `length` seconds, sampled at t.
double sweep(double t, double f0, double f1, double length) {
  const double k = std::log(f1 / f0) / length;
  const double phase = std::abs(k) < 1e-9 ? f0 * t : f0 * (std::exp(k * t) - 1) / k;
  return std::sin(kTwoPi * phase);
}

double decay(double t, double tau) {
  return std::exp(-t / tau);
}

// Attack-release envelope: linear attack, exponential release.
double blip(double t, double start, double length, double attack = 0.004) {
  const double u = t - start;
  if (u < 0 || u > length) return 0;
  const double a = std::min(1.0, u / attack);
  return a * decay(u, length / 4);
}

void finish(Samples& s) {
  double peak = 0;
  for (double v : s) peak = std::max(peak, std::abs(v));
  const double gain = peak > 0 ? 0.8 / peak : 0;
  const std::size_t fade = kRate * 4 / 1000;
  for (std::size_t i = 0; i < s.size(); ++i) {
    double g = gain;
    if (i < fade) g *= static_cast<double>(i) / fade;
    if (s.size() - 1 - i < fade) g *= static_cast<double>(s.size() - 1 - i) / fade;
    s[i] *= g;
  }
}

bool writeWav(const std::string& path, Samples s) {
  finish(s);
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const auto dataBytes = static_cast<std::uint32_t>(s.size() * 2);
  f.write("RIFF", 4);
  u32(36 + dataBytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(dataBytes);
  for (double v : s) {
    const auto q = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    u16(static_cast<std::uint16_t>(q));
  }
  return static_cast<bool>(f);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];

  const Samples tick = render(0.035, [](double t) {
    return (std::sin(kTwoPi * 2200 * t) + 0.35 * std::sin(kTwoPi * 4400 * t)) * decay(t, 0.006);
  });
  const Samples handshake = render(0.46, [](double t) {
    double v = 0;
    const double notes[] = {520, 660, 880};
    for (int i = 0; i < 3; ++i) {
      const double start = i * 0.13;
      v += blip(t, start, 0.16) *
           (std::sin(kTwoPi * notes[i] * (t - start)) + 0.25 * std::sin(kTwoPi * 2 * notes[i] * (t - start)));
    }
    return v;
  });
  const Samples connected = render(0.42, [](double t) {
    const double body = sweep(t, 130, 58, 0.42) * decay(t, 0.11);
    const double top = 0.22 * std::sin(kTwoPi * 392 * t) * decay(t, 0.07);
    return (body + top) * std::min(1.0, t / 0.003);
  });
  const Samples disconnected = render(0.44, [](double t) {
    const double first = blip(t, 0.0, 0.2) * std::sin(kTwoPi * 660 * t);
    const double second = blip(t, 0.17, 0.27) * sweep(t - 0.17, 440, 330, 0.27);
    return first + second;
  });
  const Samples error = render(0.32, [](double t) {
    // Band-limited square-ish buzz: the first odd partials of 150 Hz.
    double tone = 0;
    for (int k = 1; k <= 9; k += 2) tone += std::sin(kTwoPi * 150 * k * t) / k;
    return tone * (blip(t, 0.0, 0.13, 0.003) + blip(t, 0.17, 0.13, 0.003));
  });

  const std::pair<const char*, const Samples*> files[] = {{"tick", &tick},
                                                          {"handshake", &handshake},
                                                          {"connected", &connected},
                                                          {"disconnected", &disconnected},
                                                          {"error", &error}};
  for (const auto& [name, samples] : files) {
    if (!writeWav(dir + "/" + name + ".wav", *samples)) {
      std::fprintf(stderr, "gen_sounds: cannot write %s/%s.wav\n", dir.c_str(), name);
      return 1;
    }
  }
  return 0;
}
