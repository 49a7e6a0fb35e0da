/*
 * Moves BMP pictures between files or memory and a canvas. Both loaders decode completely before
 * handing the pixels to Assign, so a decoding error leaves the old canvas as it was. Saving goes
 * through one rectangle writer, with the whole canvas as the rectangle.
 */
#include "pictures/bitmap.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "imageio/bmp.h"

namespace pictures {

void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0 || (width > 0 && height > 0 && !imageio::PictureSizeFits(width, height))) {
    imageio::CheckPictureSize(width, height, "bitmap");
  }
  Canvas.Resize(0, 0);
  Canvas.Resize(width, height, platform::clWhite);
}

void TBitmap::Assign(imageio::DisplayImage&& picture) {
  // Pen, brush and font belong to the object, not to the picture.
  Canvas.Adopt(picture.Width, picture.Height, std::move(picture.Pixels));
}

void TBitmap::LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& name) {
  // Null data gives an empty buffer whatever the size says, so no bytes are read through it.
  std::vector<std::uint8_t> bytes(data, data + (data ? size : 0));
  Assign(imageio::Photograph::FromMemoryAs(std::move(bytes), name, "BMP").Display(1));
}

void TBitmap::LoadFromFile(const std::string& fileName) {
  Assign(imageio::Photograph::LoadAs(fileName, "BMP").Display(1));
}

void TBitmap::SaveToFile(const std::string& fileName) const {
  SaveCanvasBmp(fileName, Canvas, 0, 0, Canvas.Width(), Canvas.Height());
}

// Pixels outside the canvas come out black.
void SaveCanvasBmp(const std::string& fileName, const TCanvas& canvas, int left, int top, int width, int height) {
  // One test serves the whole rectangle: on a canvas 10 wide, left 4 and width 8 reach 12, so
  // every row is built pixel by pixel in scratch. Otherwise rows are handed over straight from the
  // canvas without copying.
  const bool inside = left >= 0 && top >= 0 && left + width <= canvas.Width() && top + height <= canvas.Height();
  imageio::SaveBmp(fileName, width, height, [&](int y, std::uint32_t* scratch) -> const std::uint32_t* {
    if (inside) return canvas.Row(top + y) + left;
    for (int x = 0; x < width; ++x) scratch[x] = canvas.GetPixel(left + x, top + y);
    return scratch;
  });
}

}  // namespace pictures
