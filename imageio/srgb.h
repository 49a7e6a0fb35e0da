#pragma once
// The sRGB transfer curve undone: 8-bit screen values to linear light.
// Edges are found where the light changes fastest, which is only true of
// linear values; with the curve left in, the steepest point moves.
#include <array>
#include <cstdint>

namespace imageio {

// Linear light 0..1 of an sRGB-encoded value 0..1.
double SrgbToLinear(double encoded);

// Linear light of each 8-bit value, 0..1 and 0..65535 (rounded).
const std::array<double, 256>& SrgbLinear8();
const std::array<std::uint16_t, 256>& SrgbLinear8To16();

// Rec. 709 luminance of an 8-bit sRGB colour, in 0..65535; grey gives
// exactly the linear value of its level.
std::uint16_t Luminance16(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace imageio
