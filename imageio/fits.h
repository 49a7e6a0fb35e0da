#pragma once
// FITS pictures on cfitsio: the primary image or the first image extension,
// BITPIX 8, 16, 32, 64, -32 and -64 with BZERO and BSCALE, one plane or
// three (red, green, blue). Rows are stored bottom-up and come out top-down.
// DATE-OBS (with TIME-OBS when it holds no time) is the time of exposure, in UT.
//
// The channel is linear light: 8- and 16-bit data keep their full range
// (0 and 65535 are the type's smallest and largest values, so camera counts
// come through unchanged); 32-bit, 64-bit and floating-point data are scaled
// from their own minimum to their own maximum. Undefined pixels (NaN, BLANK)
// take the picture's minimum, as sky.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "imageio/photograph.h"

namespace imageio {

bool SniffFits(const std::uint8_t* data, std::size_t size);
// Reads the header; raises errors::PictureError naming `name` for a file
// that is no FITS, is cut short, holds no picture read here, or one too large.
std::unique_ptr<Decoder> OpenFits(FileBytes bytes, const std::string& name);

// DATE-OBS ("YYYY-MM-DD", "YYYY-MM-DDThh:mm:ss[.s]" or the old "DD/MM/YY")
// and TIME-OBS ("hh:mm:ss[.s]", used when DATE-OBS gives no time). Nothing
// when no time of day can be read.
std::optional<CaptureTime> FitsTime(const std::string& dateObs, const std::string& timeObs);

}  // namespace imageio
