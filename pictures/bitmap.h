#pragma once
// The bitmap picture object: Windows BMP pictures read and written through
// imageio's BMP file. The pixels live in a TCanvas so that they can be drawn
// and captured like any other surface.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imageio/photograph.h"
#include "platform/canvas.h"

namespace pictures {

using platform::TCanvas;

class TBitmap {
 public:
  TCanvas Canvas;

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
  // Takes the pixels of a display picture over, without copying them.
  void Assign(imageio::DisplayImage&& picture);

  // Writes the picture as an uncompressed 32-bit BMP; failures raise IoError.
  void SaveToFile(const std::string& fileName) const;
};

// Writes the width x height rectangle of `canvas` whose top left is (left,
// top) as an uncompressed 32-bit BMP. Pixels outside the canvas come out
// black. Failures raise IoError naming the file.
void SaveCanvasBmp(const std::string& fileName, const TCanvas& canvas, int left, int top, int width, int height);

}  // namespace pictures
