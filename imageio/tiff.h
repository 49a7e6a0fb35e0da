#pragma once
// TIFF photographs on libtiff: 8 and 16 bits, grey and RGB, strips and
// tiles, any compression the library decodes, the first image of a file.
// Extra samples (alpha) are ignored; the Orientation field is applied, and
// the EXIF time of exposure kept.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imageio/photograph.h"

namespace imageio {

bool SniffTiff(const std::uint8_t* data, std::size_t size);
// Reads the first directory; raises errors::PictureError naming `name`
// for a file that is no TIFF, is cut short, holds a kind of picture not read
// here, or one too large.
std::unique_ptr<Decoder> OpenTiff(FileBytes bytes, const std::string& name);

}  // namespace imageio
