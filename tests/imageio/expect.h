#pragma once
// What a reader should give for samples written by a format's own library,
// computed here in double precision from the definitions.
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/make_pictures.h"
#include "imageio/photograph.h"
#include "platform/errors.h"

namespace expect {

using pictures::Bytes;
using pictures::Samples;

inline double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Stored value -> linear light, 0..1.
enum class Curve { Srgb, Linear };
inline double Linear(double stored, double max, Curve curve, double exponent = 0) {
  const double v = stored / max;
  if (exponent > 0) return std::pow(v, exponent);
  return curve == Curve::Srgb ? SrgbToLinear(v) : v;
}

// The channel of `s`: Rec. 709 luminance of the linearised colours, alpha
// ignored, on 0..65535.
inline std::vector<std::uint16_t> Channel(const Samples& s, Curve curve, double exponent = 0) {
  std::vector<std::uint16_t> out(static_cast<std::size_t>(s.Width) * s.Height);
  for (int y = 0; y < s.Height; ++y) {
    for (int x = 0; x < s.Width; ++x) {
      double v;
      if (s.Channels >= 3) {
        v = 0.2126 * Linear(s.At(x, y, 0), s.Max(), curve, exponent) +
            0.7152 * Linear(s.At(x, y, 1), s.Max(), curve, exponent) +
            0.0722 * Linear(s.At(x, y, 2), s.Max(), curve, exponent);
      } else {
        v = Linear(s.At(x, y, 0), s.Max(), curve, exponent);
      }
      out[static_cast<std::size_t>(y) * s.Width + x] = static_cast<std::uint16_t>(std::lround(v * 65535));
    }
  }
  return out;
}

// Largest difference between two channels of the same size; -1 when the sizes differ.
inline int MaxDifference(const imageio::Channel& c, int width, int height, const std::vector<std::uint16_t>& want) {
  if (c.Width != width || c.Height != height || c.Samples.size() != want.size()) return -1;
  int worst = 0;
  for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int{c.Samples[i]} - int{want[i]}));
  return worst;
}

// The stored 8-bit colours as display pixels 0x00BBGGRR (grey: r = g = b).
inline std::vector<std::uint32_t> Pixels(const Samples& s) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(s.Width) * s.Height);
  for (int y = 0; y < s.Height; ++y) {
    for (int x = 0; x < s.Width; ++x) {
      const std::uint32_t r = s.At(x, y, 0);
      const std::uint32_t g = s.Channels >= 3 ? s.At(x, y, 1) : r, b = s.Channels >= 3 ? s.At(x, y, 2) : r;
      out[static_cast<std::size_t>(y) * s.Width + x] = r | (g << 8) | (b << 16);
    }
  }
  return out;
}

inline imageio::FileBytes Share(const Bytes& b) { return std::make_shared<const std::vector<std::uint8_t>>(b); }

// The message of the PictureError that `step` raises; "" when it raises none.
inline std::string Refusal(const std::function<void()>& step) {
  try {
    step();
  } catch (const platform::PictureError& e) {
    return e.what();
  }
  return "";
}

}  // namespace expect
