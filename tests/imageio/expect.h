#pragma once
// What a reader should give for samples written by a format's own library,
// computed here in double precision from the definitions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/make_pictures.h"
#include "imageio/photograph.h"
#include "errors/errors.h"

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

// An upright grey picture with a thick arrow pointing up near its top left
// corner and a mark near the bottom right one, sharp-edged on dark sky.
inline Samples Arrow(int w, int h) {
  Samples s{w, h, 1, 8, std::vector<std::uint16_t>(static_cast<std::size_t>(w) * h, 10)};
  const int x0 = w / 4, len = h * 3 / 4, head = std::max(2, w / 10);
  for (int y = 1; y < 1 + len; ++y) s.At(x0, y) = s.At(x0 + 1, y) = 250;  // shaft
  for (int d = 1; d <= head; ++d) {
    for (int t = 0; t < 2; ++t) {
      if (x0 - d + t >= 0) s.At(x0 - d + t, 1 + d) = 250;  // head
      s.At(x0 + 1 + d - t, 1 + d) = 250;
    }
  }
  s.At(w - 3, h - 3) = s.At(w - 4, h - 3) = 120;  // a mark far from the arrow
  return s;
}

// The samples a camera stores for `upright` with EXIF orientation k: the
// stored row 0 is the upright top (1, 2), bottom (3, 4), left side (5, 8)
// or right side (6, 7); the stored column 0 the upright left (1, 4), right
// (2, 3), top (5, 6) or bottom (7, 8).
inline Samples Stored(const Samples& upright, int orientation) {
  const bool swap = orientation >= 5;
  Samples out = upright;
  out.Width = swap ? upright.Height : upright.Width;
  out.Height = swap ? upright.Width : upright.Height;
  for (int y = 0; y < upright.Height; ++y) {
    for (int x = 0; x < upright.Width; ++x) {
      const int w = out.Width, h = out.Height;
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      out.At(sx, sy) = upright.At(x, y);
    }
  }
  return out;
}

// Largest difference of any colour component between two display pictures;
// -1 when their sizes differ.
inline int MaxDifference(const imageio::DisplayImage& a, const imageio::DisplayImage& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.Pixels.size() != b.Pixels.size()) return -1;
  int worst = 0;
  for (std::size_t i = 0; i < a.Pixels.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      worst = std::max(worst, std::abs(static_cast<int>((a.Pixels[i] >> shift) & 0xFF) -
                                       static_cast<int>((b.Pixels[i] >> shift) & 0xFF)));
    }
  }
  return worst;
}

inline imageio::FileBytes Share(const Bytes& b) { return std::make_shared<const std::vector<std::uint8_t>>(b); }

// The message of the PictureError that `step` raises; "" when it raises none.
inline std::string Refusal(const std::function<void()>& step) {
  try {
    step();
  } catch (const errors::PictureError& e) {
    return e.what();
  }
  return "";
}

}  // namespace expect
