/*
 * Turns BMP bytes into 0x00BBGGRR pixels and writes such pixels out as 32-bit files. The BmpFile
 * constructor parses and checks the header, masks, colour table and pixel data, so it must finish
 * before Decode, which relies on those checks. RLE data passes through one routine twice, first to
 * check it and later to draw it. BmpDecoder holds the file's bytes beside the BmpFile that points
 * into them, and decodes anew for each display or luminance picture. SaveBmp works apart from all
 * this: it asks a callback for rows, bottom one first, and gathers them into large writes.
 */
#include "imageio/bmp.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include "imageio/raster.h"
#include "imageio/srgb.h"
#include "errors/errors.h"

namespace imageio {

namespace {

using errors::PictureError;

// Built byte by byte, lowest first, so `p` needs no alignment: 34 12 gives 0x1234.
std::uint32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
// Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 would
// not fit a signed int.
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

// 0x00BBGGRR, the display's layout.
constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// Where one colour lies in a 16- or 32-bit pixel. Zero bits mean that the pixel has no such
// colour, and it reads as 0.
struct BitField {
  std::uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
};

// A mask must be one run of bits; its value is scaled to 0..255.
bool MakeBitField(std::uint32_t mask, BitField& f) {
  f.Mask = mask;
  if (mask == 0) return true;
  // Zero was dealt with above: it would give a shift of 32, which is undefined for a 32-bit value.
  f.Shift = std::countr_zero(mask);
  const std::uint32_t v = mask >> f.Shift;
  // Adding 1 to an unbroken run of ones clears all of them. Mask 0x07E0 gives v = 0x3F, and 0x3F &
  // 0x40 is 0; mask 0x0500 gives v = 5, and 5 & 6 is 4, so it is refused. A full 32-bit mask wraps
  // to 0 and passes.
  if ((v & (v + 1)) != 0) return false;
  f.Bits = std::popcount(v);
  return true;
}

inline std::uint32_t FieldValue(std::uint32_t px, const BitField& f) {
  if (f.Bits == 0) return 0;
  const std::uint32_t v = (px & f.Mask) >> f.Shift;
  // Wide fields keep their top eight bits: ten bits of 1023 become 1023 >> 2 = 255.
  if (f.Bits >= 8) return v >> (f.Bits - 8);
  const std::uint32_t max = (1u << f.Bits) - 1;
  // Half of `max` is added to round to nearest. With five bits, 16 becomes (4080 + 15) / 31 = 132,
  // and 31 becomes exactly 255.
  return (v * 255 + max / 2) / max;
}

// The header, checked against the file's size; Decode then cannot fail.
class BmpFile {
 public:
  BmpFile(const std::uint8_t* data, std::size_t size, const std::string& name);

  int Width() const { return static_cast<int>(Width_); }
  int Height() const { return static_cast<int>(Height_); }
  bool Grey() const;
  // Writes the pixels into `out` (Width x Height, top row first); without
  // `out` only walks the RLE data to check it.
  void Decode(std::uint32_t* out) const;

 private:
  [[noreturn]] void Fail(const std::string& what) const { throw PictureError(Name_, what); }
  void ReadUncompressed(std::uint32_t* out) const;
  void ReadRle(std::uint32_t* out) const;
  // Maps a row as stored to its place in the top-first output. In a bottom-up picture of height 3,
  // stored row 0 lands in output row 2. `fileRow` must be below Height_.
  std::uint32_t* OutRow(std::uint32_t* out, long long fileRow) const {
    return out + static_cast<std::size_t>(TopDown_ ? fileRow : Height_ - 1 - fileRow) * static_cast<std::size_t>(Width_);
  }

  // Borrowed, not copied: the bytes must outlive this object.
  const std::uint8_t* D_;
  std::size_t N_;
  std::string Name_;

  long long Width_ = 0, Height_ = 0;
  bool TopDown_ = false;
  int Bpp_ = 0;
  std::uint32_t Compression_ = BI_RGB;
  std::size_t PixelOffset_ = 0;
  // Full size and zeroed whatever the file holds, so an index of up to eight bits stays inside it
  // even when the file's table is shorter.
  std::uint32_t Palette_[256] = {};
  std::uint32_t PaletteCount_ = 0;
  BitField Red_, Green_, Blue_;
};

BmpFile::BmpFile(const std::uint8_t* data, std::size_t size, const std::string& name)
    : D_(data), N_(size), Name_(name) {
  // The 14-byte file header and the 4-byte size field after it must be there before either is
  // read.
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
  // The core header has unsigned 16-bit dimensions, three-byte table entries and no compression
  // field, so such a picture is bottom-up and uncompressed.
  if (headerSize == 12) {
    Width_ = U16(h + 4);
    Height_ = U16(h + 6);
    Bpp_ = static_cast<int>(U16(h + 10));
    paletteEntrySize = 3;
  } else {
    Width_ = I32(h + 4);
    // Held in 64 bits because the lowest 32-bit height, -2147483648, has no positive 32-bit
    // counterpart. A negative height marks rows stored top first.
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
  // Compression and depth must agree: ReadRle chooses nibbles or bytes by the compression alone,
  // and the colour table is loaded by the depth alone.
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

  // First byte after the headers and any separate masks. The colour table starts here, and the
  // pixel data may not start before it.
  std::size_t headersEnd = 14 + headerSize;
  if (Compression_ == BI_BITFIELDS || Compression_ == BI_ALPHABITFIELDS) {
    // One address serves both layouts: headers of 52 bytes and more hold the masks at offset 40,
    // and a 40-byte header has them right behind it. A fourth mask is stepped over, not used.
    const std::uint8_t* m = h + 40;
    if (headerSize == 40) {
      // The masks follow a plain info header.
      headersEnd += Compression_ == BI_BITFIELDS ? 12 : 16;
      if (headersEnd > N_) Fail("bit fields past the end of the file");
    }
    const std::uint32_t limit = Bpp_ == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const std::uint32_t r = U32(m), g = U32(m + 4), b = U32(m + 8);
    // One or two colours may have an empty mask, but not all three. For 16-bit pixels a mask may
    // not reach above bit 15, where U16 delivers nothing.
    if ((r | g | b) == 0 || r > limit || g > limit || b > limit || !MakeBitField(r, Red_) ||
        !MakeBitField(g, Green_) || !MakeBitField(b, Blue_)) {
      Fail("invalid bit fields");
    }
  } else if (Bpp_ == 16) {
    // Without masks, 16 bits hold five per colour, and the top bit is ignored.
    MakeBitField(0x7C00, Red_);
    MakeBitField(0x03E0, Green_);
    MakeBitField(0x001F, Blue_);
  } else if (Bpp_ == 32) {
    MakeBitField(0x00FF0000, Red_);
    MakeBitField(0x0000FF00, Green_);
    MakeBitField(0x000000FF, Blue_);
  }

  if (Bpp_ <= 8) {
    // A count of 0 in the header means a full table: at 4 bits that is 16 entries, or 64 bytes. A
    // stated 300 at 8 bits is cut to 256; the surplus does no harm, since the pixels are found by
    // their own offset.
    const std::uint32_t full = 1u << Bpp_;
    // Entries past 2^bpp cannot be referenced; missing ones show black.
    const std::uint32_t count = (colourCount == 0 || colourCount > full) ? full : colourCount;
    if (headersEnd + static_cast<std::size_t>(count) * paletteEntrySize > N_) Fail("colour table past the end of the file");
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = D_ + headersEnd + i * paletteEntrySize;
      Palette_[i] = Rgb(e[2], e[1], e[0]);
    }
    PaletteCount_ = count;
  }

  PixelOffset_ = U32(D_ + 10);
  if (PixelOffset_ < headersEnd) Fail("pixel data offset " + std::to_string(PixelOffset_) + " inside the header");
  // From here on at least one byte follows the offset, so the unsigned N_ - PixelOffset_ cannot
  // wrap.
  if (PixelOffset_ >= N_) Fail("pixel data offset " + std::to_string(PixelOffset_) + " past the end of the file");

  if (Compression_ == BI_RLE8 || Compression_ == BI_RLE4) {
    // A walk without output, so that bad RLE data raises its error here and not in Decode.
    ReadRle(nullptr);
  } else {
    // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 words, 16 bytes. The last row must have its padding too.
    const unsigned long long stride = ((static_cast<unsigned long long>(Width_) * Bpp_ + 31) / 32) * 4;
    const unsigned long long need = stride * static_cast<unsigned long long>(Height_);
    if (need > N_ - PixelOffset_) {
      Fail("pixel data truncated (" + std::to_string(N_ - PixelOffset_) + " of " + std::to_string(need) + " bytes)");
    }
  }
}

// A picture with a colour table of greys only; every other depth is colour.
bool BmpFile::Grey() const {
  if (Bpp_ > 8) return false;
  // Judged by the table, not by the pixels: a single coloured entry makes the picture colour even
  // if no pixel uses it.
  for (std::uint32_t i = 0; i < PaletteCount_; ++i) {
    const std::uint32_t c = Palette_[i];
    if ((c & 0xFF) != ((c >> 8) & 0xFF) || (c & 0xFF) != ((c >> 16) & 0xFF)) return false;
  }
  return true;
}

void BmpFile::Decode(std::uint32_t* out) const {
  if (Compression_ == BI_RLE8 || Compression_ == BI_RLE4) {
    // Pixels the data skips keep colour 0 of the table.
    std::fill(out, out + static_cast<std::size_t>(Width_) * static_cast<std::size_t>(Height_), Palette_[0]);
    ReadRle(out);
  } else {
    ReadUncompressed(out);
  }
}

void BmpFile::ReadUncompressed(std::uint32_t* out) const {
  // Must match the constructor's stride, since that calculation proved that all rows lie inside
  // the file.
  const std::size_t stride = ((static_cast<std::size_t>(Width_) * Bpp_ + 31) / 32) * 4;
  const int w = static_cast<int>(Width_);
  for (long long y = 0; y < Height_; ++y) {
    const std::uint8_t* s = D_ + PixelOffset_ + static_cast<std::size_t>(y) * stride;
    std::uint32_t* o = OutRow(out, y);
    switch (Bpp_) {
      case 1:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        for (int x = 0; x < w; ++x) o[x] = Palette_[(s[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case 4:
        for (int x = 0; x < w; ++x) o[x] = Palette_[(s[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
        break;
      case 8:
        for (int x = 0; x < w; ++x) o[x] = Palette_[s[x]];
        break;
      case 24:
        for (int x = 0; x < w; ++x, s += 3) o[x] = Rgb(s[2], s[1], s[0]);
        break;
      case 16:
        for (int x = 0; x < w; ++x, s += 2) {
          const std::uint32_t px = U16(s);
          o[x] = Rgb(FieldValue(px, Red_), FieldValue(px, Green_), FieldValue(px, Blue_));
        }
        break;
      case 32:
        // With these masks the bytes already lie as B, G, R and one unused, so the field
        // arithmetic can be skipped for the same result.
        if (Red_.Mask == 0x00FF0000 && Green_.Mask == 0x0000FF00 && Blue_.Mask == 0x000000FF) {
          for (int x = 0; x < w; ++x, s += 4) o[x] = Rgb(s[2], s[1], s[0]);
        } else {
          for (int x = 0; x < w; ++x, s += 4) {
            const std::uint32_t px = U32(s);
            o[x] = Rgb(FieldValue(px, Red_), FieldValue(px, Green_), FieldValue(px, Blue_));
          }
        }
        break;
    }
  }
}

// Runs and absolute runs must stay inside their row, deltas and line ends
// inside the picture.
void BmpFile::ReadRle(std::uint32_t* out) const {
  // (x, y) is the next pixel to draw, with y counted in stored rows, and `p` the next byte to
  // read. `p` never passes N_, which keeps each N_ - p below from wrapping.
  const bool rle4 = Compression_ == BI_RLE4;
  const long long w = Width_, hgt = Height_;
  std::size_t p = PixelOffset_;
  long long x = 0, y = 0;
  auto put = [&](long long px, int index) {
    if (out) OutRow(out, y)[px] = Palette_[index & 0xFF];
  };
  for (;;) {
    if (N_ - p < 2) {
      // Some writers leave out the end-of-picture mark after the last row.
      if (y == hgt || (y == hgt - 1 && x == w)) return;
      Fail("RLE data truncated");
    }
    // A first byte above 0 is a run length and the second its colour. In RLE4 the two nibbles
    // alternate: 05 3A draws 3 A 3 A 3. A first byte of 0 makes the second a command.
    const int a = D_[p], b = D_[p + 1];
    p += 2;
    if (a > 0) {
      if (y >= hgt) Fail("RLE run past the end of the picture");
      if (x + a > w) Fail("RLE run past the end of a row");
      if (out)
        for (int i = 0; i < a; ++i) put(x + i, rle4 ? ((i & 1) ? (b & 0xF) : (b >> 4)) : b);
      x += a;
      continue;
    }
    switch (b) {
      case 0:
        // A line may end before it is full; the rest keeps the colour Decode filled in. After the
        // last line y equals the height, which is valid as long as nothing more is drawn.
        if (y >= hgt) Fail("RLE line end past the end of the picture");
        x = 0;
        ++y;
        break;
      case 1:
        return;
      case 2: {
        if (N_ - p < 2) Fail("RLE data truncated");
        // Both steps are unsigned, so a delta moves only right and on to later stored rows.
        x += D_[p];
        y += D_[p + 1];
        p += 2;
        if (x > w) Fail("RLE delta past the end of a row");
        // Just past the last row is allowed at x = 0 only, the same position a final line end
        // leaves.
        if (y > hgt || (y == hgt && x > 0)) Fail("RLE delta past the end of the picture");
        break;
      }
      default: {
        // Here `b` is 3 to 255 literal pixels, padded to an even number of bytes. Five pixels take
        // 3 bytes in RLE4, padded to 4, and 5 bytes in RLE8, padded to 6.
        const std::size_t bytes = rle4 ? (b + 1) / 2 : b;
        const std::size_t padded = (bytes + 1) & ~static_cast<std::size_t>(1);
        if (y >= hgt) Fail("RLE run past the end of the picture");
        if (x + b > w) Fail("RLE run past the end of a row");
        if (N_ - p < bytes) Fail("RLE data truncated");
        if (out) {
          for (int i = 0; i < b; ++i) {
            const int v = rle4 ? ((i & 1) ? (D_[p + i / 2] & 0xF) : (D_[p + i / 2] >> 4)) : D_[p + i];
            put(x + i, v);
          }
        }
        x += b;
        // The padding byte may be absent at the very end of the file, so the step is limited to
        // what is left.
        p += std::min(padded, N_ - p);
        break;
      }
    }
  }
}

// Gives BmpFile a valid pointer for an empty file, where the vector's data() may be null. The size
// passed is still 0, so the constructor refuses it.
const std::uint8_t EmptyFile[1] = {0};

class BmpDecoder : public Decoder {
 public:
  BmpDecoder(FileBytes bytes, const std::string& name)
      : Bytes_(std::move(bytes)), File_(Bytes_->empty() ? EmptyFile : Bytes_->data(), Bytes_->size(), name) {
    Info_.Format = "BMP";
    // Every depth is decoded to eight bits per colour, whatever the file stored.
    Info_.SourceBits = 8;
    Info_.Colour = !File_.Grey();
  }

  int Width() const override { return File_.Width(); }
  int Height() const override { return File_.Height(); }
  const Metadata& Info() const override { return Info_; }

  DisplayImage Display(int factor) override {
    DisplayImage full;
    full.Width = File_.Width();
    full.Height = File_.Height();
    full.Pixels.resize(static_cast<std::size_t>(full.Width) * full.Height);
    File_.Decode(full.Pixels.data());
    return factor == 1 ? full : ReduceDisplay(full, factor);
  }

  Channel Luminance() override {
    const DisplayImage rgb = Display(1);
    Channel c;
    c.Width = rgb.Width;
    c.Height = rgb.Height;
    c.Samples.resize(rgb.Pixels.size());
    // Red is the lowest byte of a pixel. An empty Table_ selects the built-in sRGB path; otherwise
    // each colour goes through the table before weighting.
    for (std::size_t i = 0; i < rgb.Pixels.size(); ++i) {
      const std::uint32_t p = rgb.Pixels[i];
      c.Samples[i] = Table_.empty() ? Luminance16(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF)
                                    : Luma(Table_[p & 0xFF], Table_[(p >> 8) & 0xFF], Table_[(p >> 16) & 0xFF]);
    }
    return c;
  }

  bool UseCurve(const TransferCurve& curve) override {
    // A refused curve leaves the earlier one in force.
    if (curve.Type == TransferCurve::Kind::Profile || curve.Type == TransferCurve::Kind::Table) return false;
    Info_.Curve = curve;
    // Cleared first, so that going back to sRGB also drops an earlier table. Display does not use
    // the curve.
    Table_.clear();
    if (curve.Type != TransferCurve::Kind::Srgb) Table_ = TransferTable(curve, 8);
    return true;
  }

 private:
  // Declared before File_, which points into these bytes and so has to be built after them.
  FileBytes Bytes_;
  BmpFile File_;
  Metadata Info_;
  std::vector<std::uint16_t> Table_;  // in place of the sRGB curve, when not empty
};

}  // namespace

bool SniffBmp(const std::uint8_t* data, std::size_t size) { return size >= 2 && data[0] == 'B' && data[1] == 'M'; }

std::unique_ptr<Decoder> OpenBmp(FileBytes bytes, const std::string& name) {
  return std::make_unique<BmpDecoder>(std::move(bytes), name);
}

namespace {

// Writes everything or raises IoError.
void WriteAll(int fd, const std::string& fileName, const std::uint8_t* data, std::size_t count) {
  // write may accept only part of the data, so the loop goes on from where it stopped; a call
  // interrupted by a signal is repeated.
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errors::IoError(fileName, errno, "cannot write");
    }
    // Zero bytes written sets no errno and would otherwise repeat for ever.
    if (n == 0) throw errors::IoError(fileName, EIO, "cannot write");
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

// 0x00BBGGRR to the file's B, G, R, 0 bytes (0x00RRGGBB read little-endian).
inline std::uint32_t FilePixel(std::uint32_t c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

// A plain loop: the compiler vectorises it as well as hand-written SSE2 did
// (bench_pictures SaveBmpAlternating).
void ConvertRow(const std::uint32_t* s, std::uint8_t* o, int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = FilePixel(s[x]);
    // memcpy because the target may be unaligned: in the first chunk the rows start at byte 54.
    std::memcpy(o + 4 * x, &p, 4);
  }
}

}  // namespace

// 32 bits per pixel, the colour format of the display the picture comes from;
// rows need no padding, and every common viewer reads it.
void SaveBmp(const std::string& fileName, int width, int height, const BmpRows& rows) {
  if (width <= 0 || height <= 0) throw errors::IoError(fileName, "cannot write an empty picture");
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const unsigned long long imageBytes = static_cast<unsigned long long>(stride) * height;
  // The header's size field has 32 bits and counts the 54 header bytes as well.
  if (imageBytes + 54 > 0xFFFFFFFFull) throw errors::IoError(fileName, "picture too large for a BMP file");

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
  if (fd < 0) throw errors::IoError(fileName, errno, "cannot create");
  try {
    // Few large writes: each write costs far more than converting its bytes.
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, (2 * 1024 * 1024) / stride);
    // The buffers belong to this save; every byte of them is written before use.
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(sizeof head + rowsPerChunk * stride);
    // Room for two rows: `row` may still point into one half while the callback fills the other
    // with `next`.
    auto scratch = std::make_unique_for_overwrite<std::uint32_t[]>(2 * static_cast<std::size_t>(width));
    std::uint8_t* const chunk = buffer.get();
    // The header travels with the first chunk; later chunks start at offset 0 with rows alone.
    std::memcpy(chunk, head, sizeof head);
    std::size_t used = sizeof head;
    std::size_t filled = 0;
    // Rows are read bottom-up, against the hardware prefetcher's direction:
    // the next one is asked for, and fetched, while this one is converted.
    // Row y fills the half (y + 1) % 2 of the scratch, so that the row
    // being converted and the one fetched ahead never share it.
    const std::uint32_t* row = rows(height - 1, scratch.get() + (height % 2 ? width : 0));
    for (int y = height - 1; y >= 0; --y) {
      const std::uint32_t* next = nullptr;
      if (y > 0) {
        next = rows(y - 1, scratch.get() + (y % 2 ? width : 0));
        const char* ahead = reinterpret_cast<const char*>(next);
        for (std::size_t b = 0; b < stride; b += 64) __builtin_prefetch(ahead + b);
      }
      ConvertRow(row, chunk + used, width);
      used += stride;
      // Written when full, and at row 0 for whatever remains. At width 1000 a row has 4000 bytes,
      // so a chunk takes 524 rows.
      if (++filled == rowsPerChunk || y == 0) {
        WriteAll(fd, fileName, chunk, used);
        filled = 0;
        used = 0;
      }
      row = next;
    }
  } catch (...) {
    ::close(fd);
    // Passes on errors from the callback as well as from writing; the descriptor is closed, and
    // the partly written file stays.
    throw;
  }
  // Closing can report a write error that came late. It stands outside the try block, so a failure
  // here does not close the descriptor twice.
  if (::close(fd) != 0) throw errors::IoError(fileName, errno, "cannot close");
}

}  // namespace imageio
