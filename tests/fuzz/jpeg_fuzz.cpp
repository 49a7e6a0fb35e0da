// The JPEG loader on arbitrary bytes: load, choose a scale, decode. Any
// outcome but a picture of the announced size or a PictureError is a fault.
#include <cstdint>
#include <cstdlib>

#include "errors/errors.h"
#include "pictures/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pictures::TJPEGImage picture;
  try {
    picture.LoadFromMemory(data, size, "fuzz.jpg");
  } catch (const errors::PictureError&) {
    return 0;
  }
  if (picture.FullWidth() <= 0 || picture.FullHeight() <= 0) std::abort();
  // The first factor that keeps a decode quick; the program asks the user,
  // but every factor runs through the same code.
  int factor = 1;
  while (factor < 8 && static_cast<long long>(pictures::ScaledSide(picture.FullWidth(), factor)) *
                               pictures::ScaledSide(picture.FullHeight(), factor) >
                           (1 << 20)) {
    factor *= 2;
  }
  // Headers claiming a huge picture are not decoded here: allocating their
  // pixels would take most of the time (the fault tests decode them).
  const long long decoded = static_cast<long long>(pictures::ScaledSide(picture.FullWidth(), factor)) *
                            pictures::ScaledSide(picture.FullHeight(), factor);
  if (decoded > (1 << 24)) return 0;
  picture.SetScale(pictures::ScaleOfFactor(factor));
  try {
    const platform::TCanvas& pixels = picture.Bitmap();
    if (pixels.Width() != picture.Width() || pixels.Height() != picture.Height()) std::abort();
  } catch (const errors::PictureError&) {
  }
  return 0;
}
