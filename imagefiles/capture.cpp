#include "imagefiles/capture.h"

#include <algorithm>

#include "imagefiles/gif.h"
#include "kernel/palette.h"
#include "kernel/window.h"
#include "platform/bitmap.h"

namespace {

const platform::TCanvas& WindowPixels() {
  static const platform::TCanvas none;
  return Window.WindowCanvas ? *Window.WindowCanvas : none;
}

// Colour -> first palette index, for the colours of entries 0..254. Built
// once per saved picture; open addressing, 255 marks an empty slot.
struct ColourIndexMap {
  static constexpr int Size = 1024;
  platform::Colour Colours[Size];
  std::uint8_t Indices[Size];

  static int Slot(platform::Colour c) { return static_cast<int>((c * 0x9E3779B1u) >> 22); }

  void Build() {
    std::fill(std::begin(Indices), std::end(Indices), std::uint8_t{255});
    for (int i = 0; i < 255; ++i) {
      const platform::Colour c = ColourTable[static_cast<std::size_t>(i)];
      int s = Slot(c);
      while (Indices[s] != 255 && Colours[s] != c) s = (s + 1) & (Size - 1);
      if (Indices[s] == 255) {  // the first entry with this colour wins
        Colours[s] = c;
        Indices[s] = static_cast<std::uint8_t>(i);
      }
    }
  }

  std::uint8_t Find(platform::Colour c) const {
    int s = Slot(c);
    while (Indices[s] != 255) {
      if (Colours[s] == c) return Indices[s];
      s = (s + 1) & (Size - 1);
    }
    return 255;
  }
};

ColourIndexMap Lookup;

// The row form of PixelColourIndex that SaveRegionGif installs: one table
// search per run of equal colours.
void RowColourIndices(int x, int y, int n, std::uint8_t* out) {
  const platform::TCanvas& canvas = WindowPixels();
  const bool inside = y >= 0 && y < canvas.Height() && x >= 0 && x + n <= canvas.Width();
  platform::Colour last = 0;
  std::uint8_t lastIndex = 0;
  bool haveLast = false;
  const platform::Colour* row = inside ? canvas.Row(y) + x : nullptr;
  for (int i = 0; i < n; ++i) {
    const platform::Colour c = inside ? row[i] : canvas.GetPixel(x + i, y);
    if (!haveLast || c != last) {
      last = c;
      lastIndex = Lookup.Find(c);
      haveLast = true;
    }
    out[i] = lastIndex;
  }
}

}  // namespace

std::uint8_t PixelColourIndex(int x, int y) {
  const platform::Colour c = WindowPixels().GetPixel(x, y);
  for (int i = 0; i < 255; ++i) {
    if (ColourTable[static_cast<std::size_t>(i)] == c) return static_cast<std::uint8_t>(i);
  }
  return 255;
}

void SaveRegionBmp(const std::string& fileName, int left, int top, int right, int bottom) {
  // Written straight from the window canvas: the same pixels a copy into a
  // bitmap would hold, without the copy.
  platform::SaveCanvasBmp(fileName, WindowPixels(), left, top, right - left + 1, bottom - top + 1);
}

void SaveRegionGif(const std::string& fileName, int left, int top, int right, int bottom) {
  for (int i = 0; i < 256; ++i) {
    const auto& e = PaletteEntries[static_cast<std::size_t>(i)];
    Gif.ColourTable[3 * i] = e[2];
    Gif.ColourTable[3 * i + 1] = e[1];
    Gif.ColourTable[3 * i + 2] = e[0];
  }
  Lookup.Build();
  Gif.PixelSource = PixelColourIndex;
  Gif.RowSource = RowColourIndices;
  WriteGifRegion(fileName, left, top, right, bottom);
}
