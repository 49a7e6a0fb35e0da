#pragma once
// Windows BMP pictures: read in the variants cameras, scanners and image
// programs write (core and info headers up to version 5; 1, 4, 8, 16, 24 and
// 32 bits; RLE4, RLE8 and bit fields; bottom-up and top-down), and written
// as plain 32-bit files.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imageio/photograph.h"

namespace imageio {

bool SniffBmp(const std::uint8_t* data, std::size_t size);
// Checks the whole file against its header before returning: a damaged
// file raises errors::PictureError here, not when it is shown.
std::unique_ptr<Decoder> OpenBmp(FileBytes bytes, const std::string& name);

// Row y (0 at the top) of a picture to be written: `width` pixels
// 0x00BBGGRR, as display pictures hold them, either where they lie or
// filled into `scratch` (room for `width` pixels) and that returned.
using BmpRows = std::function<const std::uint32_t*(int y, std::uint32_t* scratch)>;

// Writes a width x height picture as an uncompressed 32-bit BMP; failures
// raise errors::IoError naming the file.
void SaveBmp(const std::string& fileName, int width, int height, const BmpRows& rows);

}  // namespace imageio
