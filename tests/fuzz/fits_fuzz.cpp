// The FITS reader on arbitrary bytes: header, channel and reduced picture.
#include "decoder_fuzz.h"
#include "imageio/fits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzDecoder(imageio::OpenFits, data, size);
}
