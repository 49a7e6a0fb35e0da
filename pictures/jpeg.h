#pragma once
// The JPEG picture object of the window: a photograph read as JPEG and its
// display picture at the chosen scale, decoded with libjpeg-turbo's scaled
// decoding when it is first drawn.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imageio/photograph.h"
#include "platform/canvas.h"

namespace pictures {

using platform::TCanvas;

enum class TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };

// 1, 2, 4 or 8.
int ScaleFactor(TJPEGScale scale);
// The scale of a reduction factor 1, 2, 4 or 8 (anything else: full size).
TJPEGScale ScaleOfFactor(int factor);
// What the library decodes a side of `full` pixels to at `factor`: rounded up.
inline int ScaledSide(int full, int factor) { return imageio::ReducedSide(full, factor); }

class TJPEGImage {
 public:
  // Reads the file and its header; on any error the old picture stays.
  // A file that cannot be opened raises IoError; one that is no JPEG, or a
  // CMYK one, raises PictureError.
  void LoadFromFile(const std::string& fileName);
  void LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& name = "JPEG");
  // A photograph read already (as JPEG); nothing is decoded yet.
  void Assign(const imageio::Photograph& photograph);

  bool Empty() const { return Photograph_.Empty(); }
  const imageio::Photograph& Photograph() const { return Photograph_; }
  TJPEGScale Scale() const { return Scale_; }
  // Takes effect at the next drawing; the decoded pixels are dropped.
  void SetScale(TJPEGScale scale);

  // Size at the current scale, as it will be decoded.
  int Width() const { return ScaledSide(FullWidth(), ScaleFactor(Scale_)); }
  int Height() const { return ScaledSide(FullHeight(), ScaleFactor(Scale_)); }
  int FullWidth() const { return Photograph_.Width(); }
  int FullHeight() const { return Photograph_.Height(); }
  bool Grayscale() const { return !Photograph_.Empty() && !Photograph_.Info().Colour; }
  // True when the picture at `factor` stays within the size limits.
  bool FitsAtFactor(int factor) const { return Photograph_.FitsAtFactor(factor); }

  // Decodes at the current scale unless already done. A picture too large at
  // this scale, or whose data is damaged or cut short, raises PictureError.
  void Decode();
  bool Decoded() const { return Decoded_; }
  // The decoded pixels (decoding first when needed).
  const TCanvas& Bitmap();
  // Draws the picture with its top left corner at (x, y).
  void Draw(TCanvas& target, int x, int y);

 private:
  imageio::Photograph Photograph_;
  TJPEGScale Scale_ = TJPEGScale::jsFullSize;
  TCanvas Pixels_;
  bool Decoded_ = false;
};

}  // namespace pictures
