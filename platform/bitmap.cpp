#include "platform/bitmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/errors.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {

bool PictureSizeFits(long long width, long long height) {
  return width > 0 && height > 0 && width <= MaxPictureSide && height <= MaxPictureSide &&
         width * height <= MaxPicturePixels;
}

void CheckPictureSize(long long width, long long height, const std::string& what) {
  if (PictureSizeFits(width, height)) return;
  throw PictureError(what + ": picture of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is too large (at most " + std::to_string(MaxPictureSide) + " pixels a side and " +
                     std::to_string(MaxPicturePixels / 1'000'000) + " megapixels)");
}

namespace {

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

struct Channel {
  std::uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
};

// A mask must be one run of bits; its value is scaled to 0..255.
bool MakeChannel(std::uint32_t mask, Channel& ch) {
  ch.Mask = mask;
  if (mask == 0) return true;
  ch.Shift = std::countr_zero(mask);
  const std::uint32_t v = mask >> ch.Shift;
  if ((v & (v + 1)) != 0) return false;
  ch.Bits = std::popcount(v);
  return true;
}

inline std::uint32_t ChannelValue(std::uint32_t px, const Channel& ch) {
  if (ch.Bits == 0) return 0;
  const std::uint32_t v = (px & ch.Mask) >> ch.Shift;
  if (ch.Bits >= 8) return v >> (ch.Bits - 8);
  const std::uint32_t max = (1u << ch.Bits) - 1;
  return (v * 255 + max / 2) / max;
}

class Decoder {
 public:
  Decoder(const std::uint8_t* data, std::size_t size, const std::string& name) : D_(data), N_(size), Name_(name) {}

  TCanvas Decode();

 private:
  [[noreturn]] void Fail(const std::string& what) const { throw PictureError(Name_ + ": " + what); }

  void ReadUncompressed(TCanvas& out) const;
  void ReadRle(TCanvas& out) const;
  Colour* OutRow(TCanvas& out, long long fileRow) const {
    return out.Row(static_cast<int>(TopDown_ ? fileRow : Height_ - 1 - fileRow));
  }

  const std::uint8_t* D_;
  std::size_t N_;
  std::string Name_;

  long long Width_ = 0, Height_ = 0;
  bool TopDown_ = false;
  int Bpp_ = 0;
  std::uint32_t Compression_ = BI_RGB;
  std::size_t PixelOffset_ = 0;
  Colour Palette_[256] = {};
  Channel Red_, Green_, Blue_;
};

TCanvas Decoder::Decode() {
  if (N_ < 18) Fail("file too short for a BMP header");
  if (D_[0] != 'B' || D_[1] != 'M') Fail("not a BMP file (bad signature)");
  const std::uint32_t headerSize = U32(D_ + 14);
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124) {
    Fail("unsupported BMP header size " + std::to_string(headerSize));
  }
  if (14 + static_cast<std::size_t>(headerSize) > N_) Fail("BMP header truncated");
  const std::uint8_t* h = D_ + 14;
  std::uint32_t colourCount = 0;
  std::size_t paletteEntrySize = 4;
  if (headerSize == 12) {
    Width_ = U16(h + 4);
    Height_ = U16(h + 6);
    Bpp_ = static_cast<int>(U16(h + 10));
    paletteEntrySize = 3;
  } else {
    Width_ = I32(h + 4);
    const long long rawHeight = I32(h + 8);
    TopDown_ = rawHeight < 0;
    Height_ = TopDown_ ? -rawHeight : rawHeight;
    Bpp_ = static_cast<int>(U16(h + 14));
    Compression_ = U32(h + 16);
    colourCount = U32(h + 32);
  }
  if (Width_ <= 0) Fail("width is " + std::to_string(Width_));
  if (Height_ == 0) Fail("height is 0");
  CheckPictureSize(Width_, Height_, Name_);

  const bool bppOk = headerSize == 12 ? (Bpp_ == 1 || Bpp_ == 4 || Bpp_ == 8 || Bpp_ == 24)
                                      : (Bpp_ == 1 || Bpp_ == 4 || Bpp_ == 8 || Bpp_ == 16 || Bpp_ == 24 || Bpp_ == 32);
  if (!bppOk) Fail("unsupported bit count " + std::to_string(Bpp_));
  switch (Compression_) {
    case BI_RGB:
      break;
    case BI_RLE8:
      if (Bpp_ != 8) Fail("RLE8 compression with " + std::to_string(Bpp_) + " bits per pixel");
      break;
    case BI_RLE4:
      if (Bpp_ != 4) Fail("RLE4 compression with " + std::to_string(Bpp_) + " bits per pixel");
      break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
      if (Bpp_ != 16 && Bpp_ != 32) Fail("bit fields with " + std::to_string(Bpp_) + " bits per pixel");
      break;
    default:
      Fail("unsupported compression " + std::to_string(Compression_));
  }
  if (TopDown_ && (Compression_ == BI_RLE8 || Compression_ == BI_RLE4)) Fail("top-down picture with RLE compression");

  std::size_t headersEnd = 14 + headerSize;
  if (Compression_ == BI_BITFIELDS || Compression_ == BI_ALPHABITFIELDS) {
    const std::uint8_t* m = h + 40;
    if (headerSize == 40) {
      // The masks follow a plain info header.
      headersEnd += Compression_ == BI_BITFIELDS ? 12 : 16;
      if (headersEnd > N_) Fail("bit fields past the end of the file");
    }
    const std::uint32_t limit = Bpp_ == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const std::uint32_t r = U32(m), g = U32(m + 4), b = U32(m + 8);
    if ((r | g | b) == 0 || r > limit || g > limit || b > limit || !MakeChannel(r, Red_) || !MakeChannel(g, Green_) ||
        !MakeChannel(b, Blue_)) {
      Fail("invalid bit fields");
    }
  } else if (Bpp_ == 16) {
    MakeChannel(0x7C00, Red_);
    MakeChannel(0x03E0, Green_);
    MakeChannel(0x001F, Blue_);
  } else if (Bpp_ == 32) {
    MakeChannel(0x00FF0000, Red_);
    MakeChannel(0x0000FF00, Green_);
    MakeChannel(0x000000FF, Blue_);
  }

  if (Bpp_ <= 8) {
    const std::uint32_t full = 1u << Bpp_;
    // Entries past 2^bpp cannot be referenced; missing ones show black.
    const std::uint32_t count = (colourCount == 0 || colourCount > full) ? full : colourCount;
    if (headersEnd + static_cast<std::size_t>(count) * paletteEntrySize > N_) Fail("colour table past the end of the file");
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = D_ + headersEnd + i * paletteEntrySize;
      Palette_[i] = RGB(e[2], e[1], e[0]);
    }
  }

  PixelOffset_ = U32(D_ + 10);
  if (PixelOffset_ < headersEnd) Fail("pixel data offset " + std::to_string(PixelOffset_) + " inside the header");
  if (PixelOffset_ >= N_) Fail("pixel data offset " + std::to_string(PixelOffset_) + " past the end of the file");

  TCanvas out;
  if (Compression_ == BI_RLE8 || Compression_ == BI_RLE4) {
    out.Resize(static_cast<int>(Width_), static_cast<int>(Height_), Palette_[0]);
    ReadRle(out);
  } else {
    const unsigned long long stride = ((static_cast<unsigned long long>(Width_) * Bpp_ + 31) / 32) * 4;
    const unsigned long long need = stride * static_cast<unsigned long long>(Height_);
    if (need > N_ - PixelOffset_) {
      Fail("pixel data truncated (" + std::to_string(N_ - PixelOffset_) + " of " + std::to_string(need) + " bytes)");
    }
    out.Resize(static_cast<int>(Width_), static_cast<int>(Height_), clBlack);
    ReadUncompressed(out);
  }
  return out;
}

void Decoder::ReadUncompressed(TCanvas& out) const {
  out.Touch();
  const std::size_t stride = ((static_cast<std::size_t>(Width_) * Bpp_ + 31) / 32) * 4;
  const int w = static_cast<int>(Width_);
  for (long long y = 0; y < Height_; ++y) {
    const std::uint8_t* s = D_ + PixelOffset_ + static_cast<std::size_t>(y) * stride;
    Colour* o = OutRow(out, y);
    switch (Bpp_) {
      case 1:
        for (int x = 0; x < w; ++x) o[x] = Palette_[(s[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case 4:
        for (int x = 0; x < w; ++x) o[x] = Palette_[(s[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
        break;
      case 8:
        for (int x = 0; x < w; ++x) o[x] = Palette_[s[x]];
        break;
      case 24:
        for (int x = 0; x < w; ++x, s += 3) o[x] = RGB(s[2], s[1], s[0]);
        break;
      case 16:
        for (int x = 0; x < w; ++x, s += 2) {
          const std::uint32_t px = U16(s);
          o[x] = RGB(ChannelValue(px, Red_), ChannelValue(px, Green_), ChannelValue(px, Blue_));
        }
        break;
      case 32:
        if (Red_.Mask == 0x00FF0000 && Green_.Mask == 0x0000FF00 && Blue_.Mask == 0x000000FF) {
          for (int x = 0; x < w; ++x, s += 4) o[x] = RGB(s[2], s[1], s[0]);
        } else {
          for (int x = 0; x < w; ++x, s += 4) {
            const std::uint32_t px = U32(s);
            o[x] = RGB(ChannelValue(px, Red_), ChannelValue(px, Green_), ChannelValue(px, Blue_));
          }
        }
        break;
    }
  }
}

// Runs and absolute runs must stay inside their row, deltas and line ends
// inside the picture; pixels the data skips keep colour 0 of the table.
void Decoder::ReadRle(TCanvas& out) const {
  out.Touch();
  const bool rle4 = Compression_ == BI_RLE4;
  const long long w = Width_, hgt = Height_;
  std::size_t p = PixelOffset_;
  long long x = 0, y = 0;
  auto put = [&](long long px, int index) { OutRow(out, y)[px] = Palette_[index & 0xFF]; };
  for (;;) {
    if (N_ - p < 2) {
      // Some writers leave out the end-of-picture mark after the last row.
      if (y == hgt || (y == hgt - 1 && x == w)) return;
      Fail("RLE data truncated");
    }
    const int a = D_[p], b = D_[p + 1];
    p += 2;
    if (a > 0) {
      if (y >= hgt) Fail("RLE run past the end of the picture");
      if (x + a > w) Fail("RLE run past the end of a row");
      for (int i = 0; i < a; ++i) put(x + i, rle4 ? ((i & 1) ? (b & 0xF) : (b >> 4)) : b);
      x += a;
      continue;
    }
    switch (b) {
      case 0:
        if (y >= hgt) Fail("RLE line end past the end of the picture");
        x = 0;
        ++y;
        break;
      case 1:
        return;
      case 2: {
        if (N_ - p < 2) Fail("RLE data truncated");
        x += D_[p];
        y += D_[p + 1];
        p += 2;
        if (x > w) Fail("RLE delta past the end of a row");
        if (y > hgt || (y == hgt && x > 0)) Fail("RLE delta past the end of the picture");
        break;
      }
      default: {
        const std::size_t bytes = rle4 ? (b + 1) / 2 : b;
        const std::size_t padded = (bytes + 1) & ~static_cast<std::size_t>(1);
        if (y >= hgt) Fail("RLE run past the end of the picture");
        if (x + b > w) Fail("RLE run past the end of a row");
        if (N_ - p < bytes) Fail("RLE data truncated");
        for (int i = 0; i < b; ++i) {
          const int v = rle4 ? ((i & 1) ? (D_[p + i / 2] & 0xF) : (D_[p + i / 2] >> 4)) : D_[p + i];
          put(x + i, v);
        }
        x += b;
        p += std::min(padded, N_ - p);
        break;
      }
    }
  }
}

// Read-only view of a whole file.
class MappedFile {
 public:
  explicit MappedFile(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError(IoMessage(fileName, errno, "cannot open"));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      throw IoError(IoMessage(fileName, err, "cannot read"));
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      throw IoError(IoMessage(fileName, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "cannot read"));
    }
    Size_ = static_cast<std::size_t>(st.st_size);
    if (Size_ > 0) {
      void* p = ::mmap(nullptr, Size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (p == MAP_FAILED) {
        const int err = errno;
        ::close(fd);
        throw IoError(IoMessage(fileName, err, "cannot read"));
      }
      Data_ = static_cast<const std::uint8_t*>(p);
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (Data_) ::munmap(const_cast<std::uint8_t*>(Data_), Size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const std::uint8_t* Data() const { return Data_; }
  std::size_t Size() const { return Size_; }

 private:
  const std::uint8_t* Data_ = nullptr;
  std::size_t Size_ = 0;
};

static const std::uint8_t EmptyFile[1] = {0};

// Writes everything or raises IoError.
void WriteAll(int fd, const std::string& fileName, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(IoMessage(fileName, errno, "cannot write"));
    }
    if (n == 0) throw IoError(IoMessage(fileName, EIO, "cannot write"));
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

void TBitmap::LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& name) {
  TCanvas decoded = Decoder(data ? data : EmptyFile, data ? size : 0, name).Decode();
  // Pen, brush and font belong to the object, not to the picture.
  const TPen pen = Canvas.Pen;
  const TBrush brush = Canvas.Brush;
  const TFont font = Canvas.Font;
  Canvas = std::move(decoded);
  Canvas.Pen = pen;
  Canvas.Brush = brush;
  Canvas.Font = font;
}

void TBitmap::LoadFromFile(const std::string& fileName) {
  MappedFile file(fileName);
  LoadFromMemory(file.Data(), file.Size(), fileName);
}

void TBitmap::SaveToFile(const std::string& fileName) const {
  SaveCanvasBmp(fileName, Canvas, 0, 0, Canvas.Width(), Canvas.Height());
}

namespace {

// 0x00BBGGRR to the file's B, G, R, 0 bytes (0x00RRGGBB read little-endian).
inline std::uint32_t FilePixel(Colour c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

void ConvertRow(const Colour* s, std::uint8_t* o, int width) {
  int x = 0;
#ifdef __SSE2__
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i mid = _mm_set1_epi32(0xFF00);
  for (; x + 4 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    const __m128i r = _mm_slli_epi32(_mm_and_si128(v, low), 16);
    const __m128i g = _mm_and_si128(v, mid);
    const __m128i b = _mm_and_si128(_mm_srli_epi32(v, 16), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x), _mm_or_si128(_mm_or_si128(r, g), b));
  }
#endif
  for (; x < width; ++x) {
    const std::uint32_t p = FilePixel(s[x]);
    std::memcpy(o + 4 * x, &p, 4);
  }
}

}  // namespace

// 32 bits per pixel, the colour format of the display the picture comes from;
// rows need no padding, and every common viewer reads it.
void SaveCanvasBmp(const std::string& fileName, const TCanvas& canvas, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) throw IoError(fileName + ": cannot write an empty picture");
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const unsigned long long imageBytes = static_cast<unsigned long long>(stride) * height;
  if (imageBytes + 54 > 0xFFFFFFFFull) throw IoError(fileName + ": picture too large for a BMP file");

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
  if (fd < 0) throw IoError(IoMessage(fileName, errno, "cannot create"));
  try {
    // Few large writes: each write costs far more than converting its bytes.
    // The buffer is kept between calls, so its pages are not faulted in anew
    // for every screen saved.
    static std::vector<std::uint8_t> chunk;
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, (2 * 1024 * 1024) / stride);
    chunk.resize(sizeof head + rowsPerChunk * stride);
    std::memcpy(chunk.data(), head, sizeof head);
    std::size_t used = sizeof head;
    const bool inside = left >= 0 && top >= 0 && left + width <= canvas.Width() && top + height <= canvas.Height();
    std::size_t filled = 0;
    for (int row = height - 1; row >= 0; --row) {
      std::uint8_t* o = chunk.data() + used;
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
        WriteAll(fd, fileName, chunk.data(), used);
        filled = 0;
        used = 0;
      }
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw IoError(IoMessage(fileName, errno, "cannot close"));
}

}  // namespace platform
