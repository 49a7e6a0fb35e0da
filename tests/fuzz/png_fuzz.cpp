// The PNG reader on arbitrary bytes: header, channel and reduced picture.
#include "decoder_fuzz.h"
#include "imageio/png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzDecoder(imageio::OpenPng, data, size);
}
