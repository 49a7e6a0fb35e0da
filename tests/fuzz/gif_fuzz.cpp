// The GIF encoder fed random sizes, colour tables and pixels; giflib decodes
// what it wrote, which must give back the same size, table and pixels.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagefiles/gif.h"

namespace {

// The pixels: the fuzzer's bytes repeated, masked to few colours when asked
// so that long strings and a full dictionary come up.
struct Pattern {
  const std::uint8_t* Bytes = nullptr;
  std::size_t Count = 0;
  std::uint8_t Mask = 0xFF;
  int Width = 1;
  int OriginX = 0, OriginY = 0;
  std::uint8_t At(int x, int y) const {
    if (Count == 0) return 0;
    const std::size_t i = static_cast<std::size_t>(y - OriginY) * static_cast<std::size_t>(Width) +
                          static_cast<std::size_t>(x - OriginX);
    return Bytes[i % Count] & Mask;
  }
} Pixels;

std::uint8_t PixelAt(int x, int y) { return Pixels.At(x, y); }
void RowAt(const void*, int x, int y, int n, std::uint8_t* out) {
  for (int i = 0; i < n; ++i) out[i] = Pixels.At(x + i, y);
}

struct Reader {
  const std::vector<std::uint8_t>* Bytes;
  std::size_t Pos = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int count) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), r->Bytes->size() - r->Pos);
  std::memcpy(out, r->Bytes->data() + r->Pos, n);
  r->Pos += n;
  return static_cast<int>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // Mostly small sizes, so that many run; now and then sizes past the
  // 1280 x 1024 limit. Zero is allowed too.
  auto side = [](std::uint8_t value, std::uint8_t size, int large) {
    return (size & 0x0F) == 0x0F ? large + 2 * value : (size & 2) ? value : value % 48;
  };
  const int width = side(data[0], data[1], 1000);
  const int height = side(data[2], data[3], 800);
  static const std::uint8_t masks[4] = {0x01, 0x03, 0x0F, 0xFF};
  const bool rows = data[4] & 0x80;
  const int originX = static_cast<std::int8_t>(data[5]);
  const int originY = static_cast<std::int8_t>(data[6]);
  Pixels.Mask = masks[data[4] & 3];
  data += 8;
  size -= 8;

  ResetGif();
  for (int i = 0; i < 768; ++i) Gif.ColourTable[i] = size ? data[(i * 7) % size] : static_cast<std::uint8_t>(i);
  Pixels.Bytes = data;
  Pixels.Count = size;
  Pixels.Width = std::min(width, GifMaxWidth);
  Pixels.OriginX = originX;
  Pixels.OriginY = originY;
  Gif.PixelSource = PixelAt;
  Gif.RowSource = rows ? RowAt : nullptr;

  GifMemorySink sink;
  const int right = originX + width - 1, bottom = originY + height - 1;
  WriteGifRegionTo(sink, originX, originY, right, bottom);
  const int w = std::clamp(width, 0, GifMaxWidth), h = std::clamp(height, 0, GifMaxHeight);

  Reader reader{&sink.Bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadBytes, &error);
  if (!gif) std::abort();
  const int slurped = DGifSlurp(gif);
  // giflib refuses an image without pixels; anything else must decode.
  if (w == 0 || h == 0) {
    DGifCloseFile(gif, &error);
    return 0;
  }
  if (slurped != GIF_OK || gif->ImageCount != 1 || gif->SWidth != w || gif->SHeight != h) std::abort();
  const ColorMapObject* map = gif->SColorMap;
  if (!map || map->ColorCount != 256) std::abort();
  for (int i = 0; i < 256; ++i) {
    const GifColorType& c = map->Colors[i];
    if (c.Red != Gif.ColourTable[3 * i] || c.Green != Gif.ColourTable[3 * i + 1] || c.Blue != Gif.ColourTable[3 * i + 2])
      std::abort();
  }
  const SavedImage& image = gif->SavedImages[0];
  if (image.ImageDesc.Width != w || image.ImageDesc.Height != h || image.ImageDesc.Interlace) std::abort();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (image.RasterBits[static_cast<std::size_t>(y) * w + x] != Pixels.At(originX + x, originY + y)) std::abort();
  DGifCloseFile(gif, &error);
  return 0;
}
