#pragma once
// Windows BMP pictures: the variants cameras, scanners and image programs
// write (core and info headers up to version 5; 1, 4, 8, 16, 24 and 32 bits;
// RLE4, RLE8 and bit fields; bottom-up and top-down).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imageio/photograph.h"

namespace imageio {

bool SniffBmp(const std::uint8_t* data, std::size_t size);
// Checks the whole file against its header before returning: a damaged
// file raises errors::PictureError here, not when it is shown.
std::unique_ptr<Decoder> OpenBmp(FileBytes bytes, const std::string& name);

}  // namespace imageio
