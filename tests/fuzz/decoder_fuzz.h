#pragma once
// One reader of imageio on arbitrary bytes: a picture of the announced size
// or a PictureError, nothing else.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imageio/photograph.h"
#include "errors/errors.h"

inline int FuzzDecoder(std::unique_ptr<imageio::Decoder> (*open)(imageio::FileBytes, const std::string&),
                       const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  std::unique_ptr<imageio::Decoder> d;
  try {
    d = open(bytes, "fuzz");
  } catch (const errors::PictureError&) {
    return 0;
  }
  const int w = d->Width(), h = d->Height();
  if (!imageio::PictureSizeFits(w, h)) std::abort();
  // Headers of large pictures are not decoded here: allocating their pixels
  // would take most of the time (the tests decode them).
  if (static_cast<long long>(w) * h > (1 << 22)) return 0;
  try {
    const imageio::Channel c = d->Luminance();
    if (c.Width != w || c.Height != h || c.Samples.size() != static_cast<std::size_t>(w) * h) std::abort();
    const imageio::DisplayImage shown = d->Display(2);
    if (shown.Width != (w + 1) / 2 || shown.Height != (h + 1) / 2 ||
        shown.Pixels.size() != static_cast<std::size_t>(shown.Width) * shown.Height) {
      std::abort();
    }
    for (std::uint32_t p : shown.Pixels) {
      if (p >> 24) std::abort();
    }
  } catch (const errors::PictureError&) {
  }
  return 0;
}
