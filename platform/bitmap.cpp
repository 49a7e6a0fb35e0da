#include "platform/bitmap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "errors/errors.h"

namespace platform {

using errors::IoError;

namespace {

// Writes everything or raises IoError.
void WriteAll(int fd, const std::string& fileName, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(fileName, errno, "cannot write");
    }
    if (n == 0) throw IoError(fileName, EIO, "cannot write");
    data += n;
    count -= static_cast<std::size_t>(n);
  }
}

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace

void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0 || (width > 0 && height > 0 && !PictureSizeFits(width, height))) {
    CheckPictureSize(width, height, "bitmap");
  }
  Canvas.Resize(0, 0);
  Canvas.Resize(width, height, clWhite);
}

void TBitmap::Assign(imageio::DisplayImage&& picture) {
  // Pen, brush and font belong to the object, not to the picture.
  Canvas.Adopt(picture.Width, picture.Height, std::move(picture.Pixels));
}

void TBitmap::LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& name) {
  std::vector<std::uint8_t> bytes(data, data + (data ? size : 0));
  Assign(imageio::Photograph::FromMemoryAs(std::move(bytes), name, "BMP").Display(1));
}

void TBitmap::LoadFromFile(const std::string& fileName) {
  Assign(imageio::Photograph::LoadAs(fileName, "BMP").Display(1));
}

void TBitmap::SaveToFile(const std::string& fileName) const {
  SaveCanvasBmp(fileName, Canvas, 0, 0, Canvas.Width(), Canvas.Height());
}

namespace {

// 0x00BBGGRR to the file's B, G, R, 0 bytes (0x00RRGGBB read little-endian).
inline std::uint32_t FilePixel(Colour c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

// A plain loop: the compiler vectorises it as well as hand-written SSE2 did
// (bench_pictures SaveBmpAlternating).
void ConvertRow(const Colour* s, std::uint8_t* o, int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = FilePixel(s[x]);
    std::memcpy(o + 4 * x, &p, 4);
  }
}

}  // namespace

// 32 bits per pixel, the colour format of the display the picture comes from;
// rows need no padding, and every common viewer reads it.
void SaveCanvasBmp(const std::string& fileName, const TCanvas& canvas, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) throw IoError(fileName, "cannot write an empty picture");
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const unsigned long long imageBytes = static_cast<unsigned long long>(stride) * height;
  if (imageBytes + 54 > 0xFFFFFFFFull) throw IoError(fileName, "picture too large for a BMP file");

  std::uint8_t head[54] = {'B', 'M'};
  Put32(head + 2, static_cast<std::uint32_t>(54 + imageBytes));
  Put32(head + 10, 54);
  Put32(head + 14, 40);
  Put32(head + 18, static_cast<std::uint32_t>(width));
  Put32(head + 22, static_cast<std::uint32_t>(height));  // positive: bottom-up rows
  Put16(head + 26, 1);
  Put16(head + 28, 32);
  Put32(head + 30, 0);  // uncompressed
  Put32(head + 34, static_cast<std::uint32_t>(imageBytes));
  Put32(head + 38, 3780);  // 96 dpi
  Put32(head + 42, 3780);

  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw IoError(fileName, errno, "cannot create");
  try {
    // Few large writes: each write costs far more than converting its bytes.
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, (2 * 1024 * 1024) / stride);
    // The buffer belongs to this save; every byte of it is written before use.
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(sizeof head + rowsPerChunk * stride);
    std::uint8_t* const chunk = buffer.get();
    std::memcpy(chunk, head, sizeof head);
    std::size_t used = sizeof head;
    const bool inside = left >= 0 && top >= 0 && left + width <= canvas.Width() && top + height <= canvas.Height();
    std::size_t filled = 0;
    for (int row = height - 1; row >= 0; --row) {
      std::uint8_t* o = chunk + used;
      if (inside) {
        // Rows are read bottom-up, against the hardware prefetcher's
        // direction: fetch the next one ahead.
        if (row > 0) {
          const char* next = reinterpret_cast<const char*>(canvas.Row(top + row - 1) + left);
          for (std::size_t b = 0; b < stride; b += 64) __builtin_prefetch(next + b);
        }
        ConvertRow(canvas.Row(top + row) + left, o, width);
      } else {
        for (int x = 0; x < width; ++x) {
          const std::uint32_t p = FilePixel(canvas.GetPixel(left + x, top + row));
          std::memcpy(o + 4 * x, &p, 4);
        }
      }
      used += stride;
      if (++filled == rowsPerChunk || row == 0) {
        WriteAll(fd, fileName, chunk, used);
        filled = 0;
        used = 0;
      }
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw IoError(fileName, errno, "cannot close");
}

}  // namespace platform
