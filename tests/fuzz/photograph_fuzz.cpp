// Photographs by content on arbitrary bytes: every reader of the format
// table behind the sniffing, the display picture and the full-resolution
// channel. Any outcome but pictures of the announced sizes or a
// PictureError is a fault.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imageio/photograph.h"
#include "errors/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  imageio::Photograph p;
  try {
    p = imageio::Photograph::FromMemory(std::vector<std::uint8_t>(data, data + size), "fuzz");
  } catch (const errors::PictureError&) {
    return 0;
  }
  const long long w = p.Width(), h = p.Height();
  if (w <= 0 || h <= 0) std::abort();
  // The first factor that keeps a decode quick; huge headers are left
  // undecoded, since allocating their pixels only costs time.
  int factor = 1;
  while (factor < 8 && static_cast<long long>(imageio::ReducedSide(p.Width(), factor)) *
                               imageio::ReducedSide(p.Height(), factor) >
                           (1 << 20)) {
    factor *= 2;
  }
  if (static_cast<long long>(imageio::ReducedSide(p.Width(), factor)) * imageio::ReducedSide(p.Height(), factor) >
      (1 << 24))
    return 0;
  try {
    const imageio::DisplayImage d = p.Display(factor);
    if (d.Width != imageio::ReducedSide(p.Width(), factor) || d.Height != imageio::ReducedSide(p.Height(), factor) ||
        d.Pixels.size() != static_cast<std::size_t>(d.Width) * d.Height)
      std::abort();
  } catch (const errors::PictureError&) {
  }
  if (w * h > (1 << 22)) return 0;
  try {
    const imageio::Channel& c = p.Luminance();
    if (c.Width != w || c.Height != h || c.Samples.size() != static_cast<std::size_t>(w * h)) std::abort();
  } catch (const errors::PictureError&) {
  }
  return 0;
}
