#pragma once
// JPEG photographs on libjpeg-turbo. Loading keeps the compressed bytes and
// reads the header; the pixels are decoded at the chosen scale, with the
// library's own scaled decoding, when they are first needed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"

namespace platform {

enum class TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };

// 1, 2, 4 or 8.
int ScaleFactor(TJPEGScale scale);
// The scale of a reduction factor 1, 2, 4 or 8 (anything else: full size).
TJPEGScale ScaleOfFactor(int factor);
// What the library decodes a side of `full` pixels to at `factor`: rounded up.
int ScaledSide(int full, int factor);

class TJPEGImage {
 public:
  // Reads the file and its header; on any error the old picture stays.
  // A file that cannot be opened raises IoError; one that is no JPEG, or a
  // CMYK one, raises PictureError.
  void LoadFromFile(const std::string& fileName);
  void LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& name = "JPEG");

  bool Empty() const { return Data_.empty(); }
  TJPEGScale Scale() const { return Scale_; }
  // Takes effect at the next drawing; the decoded pixels are dropped.
  void SetScale(TJPEGScale scale);

  // Size at the current scale, as it will be decoded.
  int Width() const { return ScaledSide(FullWidth_, ScaleFactor(Scale_)); }
  int Height() const { return ScaledSide(FullHeight_, ScaleFactor(Scale_)); }
  int FullWidth() const { return FullWidth_; }
  int FullHeight() const { return FullHeight_; }
  bool Grayscale() const { return Components_ == 1; }
  // True when the picture at `factor` stays within the size limits.
  bool FitsAtFactor(int factor) const;

  // Decodes at the current scale unless already done. A picture too large at
  // this scale, or whose data is damaged or cut short, raises PictureError.
  void Decode();
  bool Decoded() const { return Decoded_; }
  // The decoded pixels (decoding first when needed).
  const TCanvas& Bitmap();
  // Draws the picture with its top left corner at (x, y).
  void Draw(TCanvas& target, int x, int y);

 private:
  std::vector<std::uint8_t> Data_;
  std::string Name_;
  int FullWidth_ = 0;
  int FullHeight_ = 0;
  int Components_ = 0;
  TJPEGScale Scale_ = TJPEGScale::jsFullSize;
  TCanvas Pixels_;
  bool Decoded_ = false;
};

}  // namespace platform
