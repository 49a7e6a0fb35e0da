#include "imagefiles/capture.h"

#include <algorithm>
#include <vector>

#include "imagefiles/gif.h"
#include "kernel/palette.h"
#include "kernel/window.h"
#include "pictures/bitmap.h"

namespace {

const platform::TCanvas& WindowPixels() {
  static const platform::TCanvas none;
  return Kernel.Window.WindowCanvas ? *Kernel.Window.WindowCanvas : none;
}

// Colour -> first palette index, for the colours of entries 0..254, built
// once per saved picture. The hash is chosen so that no two of these colours
// share a slot; a lookup is then one multiply, one load and one compare, with
// no branch for the photograph's many colours that are not in the table.
struct ColourIndexMap {
  static constexpr int MaxBits = 16;
  std::vector<platform::Colour> Colours;
  std::vector<std::uint8_t> Indices;  // 255 in empty slots
  std::uint32_t Multiplier = 0;
  int Shift = 32;
  bool Perfect = false;

  static std::uint32_t Hash(platform::Colour c, std::uint32_t multiplier, int shift) {
    return (c * multiplier) >> shift;
  }

  void Build() {
    Perfect = false;
    std::uint32_t seed = 0x9E3779B1u;
    for (int bits = 10; bits <= MaxBits && !Perfect; bits += 2) {
      const std::size_t size = std::size_t{1} << bits;
      for (int attempt = 0; attempt < 64 && !Perfect; ++attempt) {
        const std::uint32_t multiplier = seed | 1u;
        seed = seed * 1664525u + 1013904223u;
        Colours.assign(size, 0);
        Indices.assign(size, 255);
        Perfect = true;
        for (int i = 0; i < 255 && Perfect; ++i) {
          const platform::Colour c = Kernel.Palette.ColourTable[static_cast<std::size_t>(i)];
          const std::uint32_t s = Hash(c, multiplier, 32 - bits);
          if (Indices[s] == 255) {
            Colours[s] = c;
            Indices[s] = static_cast<std::uint8_t>(i);
          } else if (Colours[s] != c) {
            Perfect = false;  // two colours in one slot: try another multiplier
          }  // an equal colour keeps its first index
        }
        if (Perfect) {
          Multiplier = multiplier;
          Shift = 32 - bits;
        }
      }
    }
  }

  std::uint8_t Find(platform::Colour c) const {
    const std::uint32_t s = Hash(c, Multiplier, Shift);
    // An empty slot holds index 255, so a chance match there is still right.
    return Colours[s] == c ? Indices[s] : std::uint8_t{255};
  }
};

// The row form of PixelColourIndex that SaveRegionGif installs, with the
// map of the picture being saved.
void RowColourIndices(const void* context, int x, int y, int n, std::uint8_t* out) {
  const ColourIndexMap& lookup = *static_cast<const ColourIndexMap*>(context);
  const platform::TCanvas& canvas = WindowPixels();
  const bool inside = y >= 0 && y < canvas.Height() && x >= 0 && x + n <= canvas.Width();
  if (!lookup.Perfect || !inside) {
    for (int i = 0; i < n; ++i) out[i] = PixelColourIndex(x + i, y);
    return;
  }
  const platform::Colour* row = canvas.Row(y) + x;
  for (int i = 0; i < n; ++i) out[i] = lookup.Find(row[i]);
}

}  // namespace

std::uint8_t PixelColourIndex(int x, int y) {
  const platform::Colour c = WindowPixels().GetPixel(x, y);
  for (int i = 0; i < 255; ++i) {
    if (Kernel.Palette.ColourTable[static_cast<std::size_t>(i)] == c) return static_cast<std::uint8_t>(i);
  }
  return 255;
}

void SaveRegionBmp(const std::string& fileName, int left, int top, int right, int bottom) {
  // Written straight from the window canvas: the same pixels a copy into a
  // bitmap would hold, without the copy.
  pictures::SaveCanvasBmp(fileName, WindowPixels(), left, top, right - left + 1, bottom - top + 1);
}

void SaveRegionGif(const std::string& fileName, int left, int top, int right, int bottom) {
  for (int i = 0; i < 256; ++i) {
    const auto& e = Kernel.Palette.PaletteEntries[static_cast<std::size_t>(i)];
    Gif.ColourTable[3 * i] = e[2];
    Gif.ColourTable[3 * i + 1] = e[1];
    Gif.ColourTable[3 * i + 2] = e[0];
  }
  ColourIndexMap lookup;
  lookup.Build();
  Gif.PixelSource = PixelColourIndex;
  // The row form and its map serve this picture only; a later caller that
  // installs its own pixel source must not meet them.
  struct RowSourceGuard {
    explicit RowSourceGuard(const ColourIndexMap& map) {
      Gif.RowSource = RowColourIndices;
      Gif.RowContext = &map;
    }
    ~RowSourceGuard() {
      Gif.RowSource = nullptr;
      Gif.RowContext = nullptr;
    }
  } guard(lookup);
  WriteGifRegion(fileName, left, top, right, bottom);
}
