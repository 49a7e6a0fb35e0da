#pragma once
// The raw camera's 16-bit channel of a scene (scene::Linear16) as the files
// observers' programs write, each stating its encoding as readers take it:
// PNG with gAMA 1.0 (linear), TIFF with the sRGB curve applied (a TIFF
// states no curve, and sRGB is what readers assume), FITS as unsigned 16-bit
// counts (BZERO 32768), rows bottom-up as FITS stores them. Read back, each
// gives the same linear channel (TIFF to within the curve's rounding).
#include <cstdint>
#include <vector>

#include "imageio/photograph.h"

namespace scene {

std::vector<std::uint8_t> Png16(const imageio::Channel& linear);
std::vector<std::uint8_t> Tiff16(const imageio::Channel& linear);

// The same channel encoded under `curve`, the file stating nothing about it
// (as raw converters and astronomy programs write linear counts, and image
// programs sRGB), or stating it by an embedded grey ICC profile.
enum class FileCurve { Linear, Srgb, Gamma18 };
enum class Statement { Nothing, Profile };
std::vector<std::uint8_t> Png16As(const imageio::Channel& linear, FileCurve curve, Statement statement);
std::vector<std::uint8_t> Tiff16As(const imageio::Channel& linear, FileCurve curve, Statement statement);
std::vector<std::uint8_t> Fits16(const imageio::Channel& linear);

}  // namespace scene
