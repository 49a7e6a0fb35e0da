#pragma once
// JPEG photographs on libjpeg-turbo. Opening reads the header only; the
// display picture is decoded at its reduction factor with the library's own
// scaled decoding, and the full-resolution channel, the luma alone, when it
// is first asked for.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imageio/photograph.h"

namespace imageio {

// Most the decoder may hold besides the decoded pixels: a progressive (or
// multi-scan) file keeps the coefficients of the whole picture, 2 bytes a
// pixel for each full-size component, 6 for colour without chroma
// subsampling. A file that needs more is refused.
constexpr long long MaxJpegDecoderBytes = 512LL << 20;

bool SniffJpeg(const std::uint8_t* data, std::size_t size);
// A file that is no JPEG, or a CMYK one, raises errors::PictureError.
std::unique_ptr<Decoder> OpenJpeg(FileBytes bytes, const std::string& name);

}  // namespace imageio
