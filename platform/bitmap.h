#pragma once
// Windows BMP pictures: a reader for the variants cameras, scanners and image
// programs write, and a writer of plain 32-bit files. The pixels live in a
// TCanvas so that they can be drawn and captured like any other surface.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/canvas.h"

namespace platform {

// Largest picture the program opens: a side and the number of pixels.
constexpr long long MaxPictureSide = 32768;
constexpr long long MaxPicturePixels = 100'000'000;

// True when a picture of width x height pixels stays within the limits.
bool PictureSizeFits(long long width, long long height);
// Raises PictureError (prefixed with `what`) when it does not.
void CheckPictureSize(long long width, long long height, const std::string& what);

class TBitmap {
 public:
  TCanvas Canvas;
  bool Monochrome = false;  // kept for callers; pictures are always in colour

  int Width() const { return Canvas.Width(); }
  int Height() const { return Canvas.Height(); }
  // New size; the content is white afterwards.
  void SetSize(int width, int height);

  // Replaces the picture by the file's; on any error the old picture stays.
  // A file that cannot be opened raises IoError, one that is no readable BMP
  // raises PictureError saying what is wrong.
  void LoadFromFile(const std::string& fileName);
  // The same from bytes in memory; `name` prefixes the messages.
  void LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& name = "BMP");

  // Writes the picture as an uncompressed 32-bit BMP; failures raise IoError.
  void SaveToFile(const std::string& fileName) const;
};

// Writes the width x height rectangle of `canvas` whose top left is (left,
// top) as an uncompressed 32-bit BMP. Pixels outside the canvas come out
// black. Failures raise IoError naming the file.
void SaveCanvasBmp(const std::string& fileName, const TCanvas& canvas, int left, int top, int width, int height);

}  // namespace platform
