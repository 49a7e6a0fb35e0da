// The EXIF reader on arbitrary bytes, as a JPEG's segments and as an EXIF
// block: facts within their ranges, never a failure.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imageio/exif.h"

namespace {

void Check(const imageio::ExifFacts& f) {
  if (f.Orientation < 1 || f.Orientation > 8) std::abort();
  if (f.Time && (f.Time->SecondsOfDay < 0 || f.Time->SecondsOfDay >= 86402 || !std::isfinite(f.Time->SecondsOfDay)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(imageio::ReadJpegExif(data, size));
  std::vector<std::uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), data, data + size);
  Check(imageio::ReadExif(block.data(), block.size()));
  return 0;
}
