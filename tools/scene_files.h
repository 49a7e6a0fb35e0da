#pragma once
// The raw camera's 16-bit channel of a scene (scene::Linear16) as the files
// observers' programs write. By default each states its encoding as readers
// take it: PNG with gAMA 1.0 (linear), TIFF with the sRGB curve applied (a
// TIFF states no curve, and sRGB is what readers assume), FITS as unsigned
// 16-bit counts (BZERO 32768), rows bottom-up as FITS stores them. Read
// back, each gives the same linear channel (TIFF to within the curve's
// rounding).
//
// PNG and TIFF may also hold the other curve, and say so in another way or
// not at all: raw converters and astronomy programs write linear counts
// with no word about them.
#include <cstdint>
#include <vector>

#include "imageio/photograph.h"

namespace scene {

// The curve the samples are written in.
enum class Curve { Linear, Srgb };
// How the file states it: not at all; by the format's own tag (PNG gAMA 1.0
// for linear, the sRGB chunk with gAMA 0.45455 for sRGB; TIFF
// TransferFunction); by an embedded ICC grey profile.
enum class Statement { None, Tag, Icc };

std::vector<std::uint8_t> Png16(const imageio::Channel& linear, Curve curve = Curve::Linear,
                                Statement statement = Statement::Tag);
std::vector<std::uint8_t> Tiff16(const imageio::Channel& linear, Curve curve = Curve::Srgb,
                                 Statement statement = Statement::None);
std::vector<std::uint8_t> Fits16(const imageio::Channel& linear);

// The ICC grey profile of a curve, as the files above embed it.
std::vector<std::uint8_t> GreyProfile(Curve curve);

}  // namespace scene
