/*
 * Holds a photograph and decodes its pixels only when they are first asked for. Loading a new one
 * or changing the scale drops the decoded canvas and clears Decoded_; drawing goes through Bitmap,
 * which decodes again when needed.
 */
#include "pictures/jpeg.h"

#include <utility>

#include "errors/errors.h"

namespace pictures {

using errors::PictureError;

int ScaleFactor(TJPEGScale scale) {
  switch (scale) {
    case TJPEGScale::jsHalf:
      return 2;
    case TJPEGScale::jsQuarter:
      return 4;
    case TJPEGScale::jsEighth:
      return 8;
    default:
      return 1;
  }
}

// Inverse of ScaleFactor for 1, 2, 4 and 8; a factor of 3 becomes full size, which maps back to 1.
TJPEGScale ScaleOfFactor(int factor) {
  switch (factor) {
    case 2:
      return TJPEGScale::jsHalf;
    case 4:
      return TJPEGScale::jsQuarter;
    case 8:
      return TJPEGScale::jsEighth;
    default:
      return TJPEGScale::jsFullSize;
  }
}

void TJPEGImage::Assign(const imageio::Photograph& photograph) {
  // Scale_ is kept, so the next photograph is decoded at the scale chosen before.
  Photograph_ = photograph;
  Pixels_ = TCanvas();
  Decoded_ = false;
}

void TJPEGImage::LoadFromFile(const std::string& fileName) {
  Assign(imageio::Photograph::LoadAs(fileName, "JPEG"));
}

void TJPEGImage::LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& name) {
  std::vector<std::uint8_t> bytes(data, data + size);
  Assign(imageio::Photograph::FromMemoryAs(std::move(bytes), name, "JPEG"));
}

void TJPEGImage::SetScale(TJPEGScale scale) {
  if (scale == Scale_) return;
  Scale_ = scale;
  Pixels_ = TCanvas();
  Decoded_ = false;
}

void TJPEGImage::Decode() {
  if (Decoded_) return;
  if (Photograph_.Empty()) throw PictureError("no JPEG picture loaded");
  imageio::DisplayImage image = Photograph_.Display(ScaleFactor(Scale_));
  Pixels_.Adopt(image.Width, image.Height, std::move(image.Pixels));
  // Set last: if decoding throws, the flag stays false and the next call tries again.
  Decoded_ = true;
}

const TCanvas& TJPEGImage::Bitmap() {
  Decode();
  return Pixels_;
}

void TJPEGImage::Draw(TCanvas& target, int x, int y) { target.Draw(x, y, Bitmap()); }

}  // namespace pictures
