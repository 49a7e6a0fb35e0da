// The BMP reader on arbitrary bytes: a picture or a PictureError, nothing else.
#include <cstdint>
#include <cstdlib>

#include "pictures/bitmap.h"
#include "errors/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pictures::TBitmap picture;
  try {
    picture.LoadFromMemory(data, size, "fuzz.bmp");
  } catch (const errors::PictureError&) {
    return 0;
  }
  if (!imageio::PictureSizeFits(picture.Width(), picture.Height())) std::abort();
  // Touch every pixel so that a row the decoder left unset shows up.
  unsigned sum = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    const platform::Colour* row = picture.Canvas.Row(y);
    for (int x = 0; x < picture.Width(); ++x) sum += row[x];
  }
  if (sum == 0xFFFFFFFFu) return 1;
  return 0;
}
