#pragma once
// PNG photographs on libpng: 1 to 16 bits, grey, grey+alpha, RGB, RGBA,
// palette, interlaced. Alpha is ignored: the colours show as stored.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imageio/photograph.h"

namespace imageio {

bool SniffPng(const std::uint8_t* data, std::size_t size);
// Reads the header; raises errors::PictureError naming `name` when the
// file is no PNG, is cut short, or holds a picture too large.
std::unique_ptr<Decoder> OpenPng(FileBytes bytes, const std::string& name);

}  // namespace imageio
