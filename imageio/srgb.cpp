/*
 * Undoes the sRGB curve by formula and through two 256-entry tables, the 16-bit one made from the
 * floating-point one. Each is filled once, at its first use.
 */
#include "imageio/srgb.h"

#include <cmath>

namespace imageio {

double SrgbToLinear(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

const std::array<double, 256>& SrgbLinear8() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = SrgbToLinear(v / 255.0);
    return t;
  }();
  return table;
}

const std::array<std::uint16_t, 256>& SrgbLinear8To16() {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = static_cast<std::uint16_t>(std::lround(SrgbLinear8()[v] * 65535.0));
    return t;
  }();
  return table;
}

std::uint16_t Luminance16(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Grey takes its table entry directly, so that rounding in the weighted sum cannot move it off
  // its level.
  if (r == g && g == b) return SrgbLinear8To16()[r];
  const std::array<double, 256>& l = SrgbLinear8();
  const double y = 0.2126 * l[r] + 0.7152 * l[g] + 0.0722 * l[b];
  return static_cast<std::uint16_t>(std::lround(std::fmin(1.0, y) * 65535.0));
}

}  // namespace imageio
