// BMP pictures: every supported variant made here byte by byte, round trips
// through the writer, and malformed files refused with their reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imagefiles/capture.h"
#include "kernel/window.h"
#include "pictures/bitmap.h"
#include "platform/canvas.h"
#include "errors/errors.h"

namespace {

using platform::Colour;
using platform::RGB;
using Bytes = std::vector<std::uint8_t>;

// Stores the low 16 bits of v little-endian, the byte order of BMP fields. The two bytes must
// already exist, since nothing here grows the vector; higher bits of v are dropped by the casts,
// which lets Put32 pass its value whole.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Two little-endian halves, low half first: 0x12345678 becomes 78 56 34 12. It overwrites four
// bytes, so patching a 16-bit header field with it also replaces the field that follows.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}
// Grows the file by two bytes and then fills them through Put16, so appended and patched fields
// share one byte order.
void Add16(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 2);
  Put16(b, b.size() - 2, v);
}
void Add32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  Put32(b, b.size() - 4, v);
}

// At 24 bits a row of 5 pixels takes 15 bytes and is padded to 16; at 1 bit it takes 5 bits and is
// padded to 4 bytes.
constexpr int W = 5, H = 3;  // odd width: every row needs padding

// What each variant is expected to show.
Colour PaletteColour(int i) { return RGB(i * 37 & 0xFF, 255 - (i * 11 & 0xFF), i * 5 & 0xFF); }
// The 3 * y term shifts each row against the one below it, so a picture read upside down does not
// match. With 2 colours, row 0 is 1 0 1 0 1 and row 1 is 0 1 0 1 0; with 10 colours, (4, 2) gives
// 11 % 10 = 1.
int IndexAt(int x, int y, int colours) { return (x + 3 * y + 1) % colours; }
// Every channel stays within 0..255 for the 5 x 3 picture: red reaches 200, green 187, and blue
// falls to 173. The channels follow different formulas, so swapped channels or rows change the
// result.
Colour TrueColourAt(int x, int y) { return RGB(x * 50, y * 90 + 7, 255 - x * 20 - y); }

// The test tables fill this aggregate by position and leave trailing fields at their defaults, so
// the order of the fields matters. The defaults describe an uncompressed, bottom-up 24-bit picture
// with a 40-byte header.
struct Variant {
  std::string Name;
  int HeaderSize = 40;
  int Bpp = 24;
  // MakeBmp writes plain pixels for 0 and masked pixels for 3; the run-length codes 1 and 2 are
  // produced by MakeRle instead.
  std::uint32_t Compression = 0;
  // Stored as a negative height. The 12-byte header is written with a positive height whatever
  // this says, so leave it false there.
  bool TopDown = false;
  std::uint32_t Masks[3] = {0, 0, 0};  // red, green, blue; used with compression 3
  std::uint32_t ColourCount = 0;       // the header's count of table entries (0: all)
};

// The pixel value stored for (x, y) in bit-field formats, and its expected colour.
std::uint32_t Pack(std::uint32_t mask, int value8) {
  // A zero mask has no set bit, and the search for the lowest one below would never find an end.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // This is the largest value the channel can hold, provided the mask is one unbroken run of bits:
  // 0x07E0 shifts down by 5 to 63.
  const std::uint32_t max = mask >> shift;
  // Scales 0..255 down to the width of the field, rounding down: 200 in a 5-bit field becomes 200
  // * 31 / 255 = 24. The product fits 32 bits for fields up to 24 bits wide.
  return ((static_cast<std::uint32_t>(value8) * max / 255) << shift) & mask;
}
// Reverse of Pack, used to work out which colour a reader should show once the field has lost
// precision.
int Unpack(std::uint32_t px, std::uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const std::uint32_t max = mask >> shift;
  // Adding max / 2 rounds to the nearest value. The 24 that Pack made from 200 comes back as (24 *
  // 255 + 15) / 31 = 197, so 197 is expected and not 200.
  return static_cast<int>((((px & mask) >> shift) * 255 + max / 2) / max);
}

// Pairs a file with the pixels it must decode to. Expected is indexed y * W + x, the same order in
// which Pixels reads a canvas.
struct Fixture {
  Bytes File;
  std::vector<Colour> Expected;  // top row first
};

// Builds the file front to back: file header, picture header, masks, colour table, rows. The two
// fields that depend on later parts, the pixel offset and the file size, start as zero and are
// patched once known.
Fixture MakeBmp(const Variant& v) {
  Fixture f;
  f.Expected.resize(W * H);
  // A count of 0 stands for the full table, 1 << Bpp entries, so 16 at 4 bits. Above 8 bits no
  // table is written.
  const int colours = v.Bpp <= 8 ? (v.ColourCount ? static_cast<int>(v.ColourCount) : 1 << v.Bpp) : 0;
  Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Add32(b, static_cast<std::uint32_t>(v.HeaderSize));
  // The 12-byte header has 16-bit sizes and no fields for compression or colour count, so a
  // variant using it relies on neither.
  if (v.HeaderSize == 12) {
    Add16(b, W), Add16(b, H), Add16(b, 1), Add16(b, static_cast<std::uint32_t>(v.Bpp));
  } else {
    // A top-down picture stores -3 as the height, which the cast turns into 0xFFFFFFFD.
    Add32(b, W), Add32(b, static_cast<std::uint32_t>(v.TopDown ? -H : H)), Add16(b, 1);
    Add16(b, static_cast<std::uint32_t>(v.Bpp)), Add32(b, v.Compression), Add32(b, 0), Add32(b, 2835), Add32(b, 2835);
    Add32(b, v.ColourCount), Add32(b, 0);
    // Longer headers hold the masks themselves, directly after the first 40 bytes. The resize then
    // fills the rest with zeros, so that the colour table starts exactly where the header size
    // says it does.
    if (v.HeaderSize > 40) {
      for (std::uint32_t m : v.Masks) Add32(b, m);
      b.resize(14 + static_cast<std::size_t>(v.HeaderSize), 0);
    } else if (v.Compression == 3) {
      // With a 40-byte header the masks follow the header instead of lying in it. They still start
      // at file offset 54, the place RefusesMalformedFiles patches.
      for (std::uint32_t m : v.Masks) Add32(b, m);
    }
  }
  for (int i = 0; i < colours; ++i) {
    const Colour c = PaletteColour(i);
    b.push_back(static_cast<std::uint8_t>(platform::BlueOf(c)));
    b.push_back(static_cast<std::uint8_t>(platform::GreenOf(c)));
    b.push_back(static_cast<std::uint8_t>(platform::RedOf(c)));
    // Table entries are blue, green, red plus a zero byte; with the 12-byte header they are only
    // three bytes long, and a fourth would shift every later entry.
    if (v.HeaderSize != 12) b.push_back(0);
  }
  // The vector ends where the pixels will begin, so its size is the offset. With 10 colours and a
  // 40-byte header that is 14 + 40 + 40 = 94.
  Put32(b, 10, static_cast<std::uint32_t>(b.size()));
  // Rounds the row up to whole 32-bit words: at 24 bits (120 + 31) / 32 * 4 = 16 bytes, at 1 bit
  // (5 + 31) / 32 * 4 = 4 bytes.
  const std::size_t stride = (static_cast<std::size_t>(W) * v.Bpp + 31) / 32 * 4;
  for (int row = 0; row < H; ++row) {
    // Rows go bottom first unless the picture is top-down, so the first stored row is y = 2.
    // Expected is filled by y and stays top row first either way.
    const int y = v.TopDown ? row : H - 1 - row;
    // Starting from zeros gives clean padding and lets the packed pixels below be joined in with
    // |=.
    Bytes line(stride, 0);
    for (int x = 0; x < W; ++x) {
      Colour& expected = f.Expected[static_cast<std::size_t>(y) * W + x];
      if (v.Bpp <= 8) {
        const int i = IndexAt(x, y, colours);
        expected = PaletteColour(i);
        const int bit = x * v.Bpp;
        // The leftmost pixel takes the highest bits of a byte. At 4 bits, x = 0 shifts by 4 and x
        // = 1 by 0; at 1 bit, x = 4 shifts by 3.
        line[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(i << (8 - v.Bpp - bit % 8));
      } else if (v.Bpp == 24) {
        const Colour c = TrueColourAt(x, y);
        expected = c;
        line[3 * x] = static_cast<std::uint8_t>(platform::BlueOf(c));
        line[3 * x + 1] = static_cast<std::uint8_t>(platform::GreenOf(c));
        line[3 * x + 2] = static_cast<std::uint8_t>(platform::RedOf(c));
      } else {
        std::uint32_t masks[3] = {v.Masks[0], v.Masks[1], v.Masks[2]};
        // An uncompressed file carries no usable masks, so the fixed layouts apply: 5-5-5 at 16
        // bits and 8-8-8 at 32 bits.
        if (v.Compression == 0) {
          masks[0] = v.Bpp == 16 ? 0x7C00 : 0xFF0000;
          masks[1] = v.Bpp == 16 ? 0x03E0 : 0x00FF00;
          masks[2] = v.Bpp == 16 ? 0x001F : 0x0000FF;
        }
        const Colour c = TrueColourAt(x, y);
        std::uint32_t px = Pack(masks[0], platform::RedOf(c)) | Pack(masks[1], platform::GreenOf(c)) |
                           Pack(masks[2], platform::BlueOf(c));
        // No mask covers these bits, so the expected colour stays the same; a reader that let the
        // top byte into the colour would fail the comparison.
        if (v.Bpp == 32 && v.Compression == 0) px |= 0xAB000000u;  // unused byte, ignored
        expected = RGB(Unpack(px, masks[0]), Unpack(px, masks[1]), Unpack(px, masks[2]));
        // Low byte first. At 16 bits the pixel x = 3 fills bytes 6 and 7.
        for (int k = 0; k < v.Bpp / 8; ++k) line[static_cast<std::size_t>(x * v.Bpp / 8 + k)] = static_cast<std::uint8_t>(px >> (8 * k));
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  f.File = std::move(b);
  return f;
}

// An 8-bit or 4-bit RLE file around the given data, 16 palette colours.
Bytes MakeRle(int bpp, const Bytes& data, int width = W, int height = H) {
  // The headers and the table always take 14 + 40 + 64 = 118 bytes, and the data follows
  // unchecked, which lets tests pass in broken streams.
  Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Add32(b, 40), Add32(b, static_cast<std::uint32_t>(width)), Add32(b, static_cast<std::uint32_t>(height)), Add16(b, 1);
  // Compression is 1 for 8-bit runs and 2 for 4-bit runs, and the header also records the length
  // of the data.
  Add16(b, static_cast<std::uint32_t>(bpp)), Add32(b, bpp == 8 ? 1 : 2), Add32(b, static_cast<std::uint32_t>(data.size()));
  Add32(b, 0), Add32(b, 0), Add32(b, 16), Add32(b, 0);
  for (int i = 0; i < 16; ++i) {
    const Colour c = PaletteColour(i);
    b.insert(b.end(), {static_cast<std::uint8_t>(platform::BlueOf(c)), static_cast<std::uint8_t>(platform::GreenOf(c)),
                       static_cast<std::uint8_t>(platform::RedOf(c)), 0});
  }
  Put32(b, 10, static_cast<std::uint32_t>(b.size()));
  b.insert(b.end(), data.begin(), data.end());
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

// Copies row by row through Row(y), so nothing is assumed about how one row follows another in
// memory.
std::vector<Colour> Pixels(const platform::TCanvas& c) {
  std::vector<Colour> p;
  for (int y = 0; y < c.Height(); ++y) p.insert(p.end(), c.Row(y), c.Row(y) + c.Width());
  return p;
}

// Turns a load into a string the case tables can compare. Only PictureError is caught; an
// exception of another type leaves the function and fails the test. The name passed in must appear
// at the front of the message.
std::string Refusal(const Bytes& file) {
  pictures::TBitmap bmp;
  try {
    bmp.LoadFromMemory(file.data(), file.size(), "x.bmp");
  } catch (const errors::PictureError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(Bmp, ReadsEveryVariant) {
  const std::vector<Variant> variants = {
      {"core 1 bit", 12, 1},
      {"core 4 bits", 12, 4},
      {"core 8 bits", 12, 8},
      {"core 24 bits", 12, 24},
      {"info 1 bit", 40, 1},
      {"info 4 bits, 10 colours", 40, 4, 0, false, {}, 10},
      {"info 8 bits", 40, 8},
      {"info 8 bits top-down", 40, 8, 0, true},
      {"info 16 bits 5-5-5", 40, 16},
      {"info 16 bits 5-6-5 bit fields", 40, 16, 3, false, {0xF800, 0x07E0, 0x001F}},
      {"info 24 bits", 40, 24},
      {"info 24 bits top-down", 40, 24, 0, true},
      {"info 32 bits", 40, 32},
      {"info 32 bits R-G-B-X bit fields", 40, 32, 3, false, {0x000000FF, 0x0000FF00, 0x00FF0000}},
      {"v3 56 16 bits 4-4-4 bit fields", 56, 16, 3, false, {0x0F00, 0x00F0, 0x000F}},
      {"v4 16 bits 5-6-5 top-down", 108, 16, 3, true, {0xF800, 0x07E0, 0x001F}},
      {"v4 32 bits 10-10-10 bit fields", 108, 32, 3, false, {0x3FF00000, 0x000FFC00, 0x000003FF}},
      {"v5 24 bits", 124, 24},
      {"v5 8 bits", 124, 8},
      {"v5 32 bits", 124, 32, 3, false, {0x00FF0000, 0x0000FF00, 0x000000FF}},
  };
  for (const Variant& v : variants) {
    const Fixture f = MakeBmp(v);
    pictures::TBitmap bmp;
    // ASSERT ends the whole test at the first variant that does not load or has the wrong size,
    // because comparing its pixels would tell nothing; a pixel mismatch alone lets the remaining
    // variants run.
    ASSERT_NO_THROW(bmp.LoadFromMemory(f.File.data(), f.File.size())) << v.Name;
    ASSERT_EQ(bmp.Width(), W) << v.Name;
    ASSERT_EQ(bmp.Height(), H) << v.Name;
    EXPECT_EQ(Pixels(bmp.Canvas), f.Expected) << v.Name;
  }
}

TEST(Bmp, ReadsRunLengthEncodedPictures) {
  // Bottom row first. RLE8: a run, an absolute run (padded), end of line;
  // a delta that skips pixels (they keep colour 0); the last row, end.
  const Bytes data8 = {2, 7, 0, 3, 1, 2, 9, 0, 0, 0,  // bottom row: 7 7 1 2 9
                       0, 2, 2, 1,                    // delta: right 2, up 1 -> (2, 2)
                       3, 4, 0, 1};                   // top row: x 2..4 = 4, end of picture
  // Listed top row first, the reverse of the data. The delta leaves from the start of the middle
  // row, so that row and the first two pixels of the top row are never written.
  const std::vector<int> expected8 = {0, 0, 4, 4, 4,  //
                                      0, 0, 0, 0, 0,  //
                                      7, 7, 1, 2, 9};
  // RLE4: runs alternate two colours, absolute runs hold nibbles.
  const Bytes data4 = {5, 0x12, 0, 0,           // bottom row: 1 2 1 2 1
                       0, 5, 0x34, 0x56, 0x70, 0, 0, 0,  // middle row: 3 4 5 6 7 (3 bytes, padded to 4)
                       4, 0xAA, 1, 0xB0, 0, 1};  // top row: A A A A B, end
  // High nibble first: count 5 with 0x12 gives 1 2 1 2 1. The absolute run of 5 uses 34 56 7 and
  // ignores the last nibble.
  const std::vector<int> expected4 = {10, 10, 10, 10, 11,  //
                                      3, 4, 5, 6, 7,       //
                                      1, 2, 1, 2, 1};
  for (auto [bpp, data, expected] : {std::tuple{8, data8, expected8}, std::tuple{4, data4, expected4}}) {
    const Bytes file = MakeRle(bpp, data);
    pictures::TBitmap bmp;
    ASSERT_NO_THROW(bmp.LoadFromMemory(file.data(), file.size())) << bpp;
    std::vector<Colour> want;
    // Skipped pixels must show table entry 0, which is RGB(0, 255, 0) here, so a canvas left black
    // or white would not match.
    for (int i : expected) want.push_back(PaletteColour(i));
    EXPECT_EQ(Pixels(bmp.Canvas), want) << "RLE" << bpp;
  }
  // Without the end-of-picture mark after the last row's line end.
  const Bytes noEnd = MakeRle(8, {5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 0});
  EXPECT_EQ(Refusal(noEnd), "accepted");
}

TEST(Bmp, RefusesMalformedFiles) {
  const Bytes good24 = MakeBmp({"24", 40, 24}).File;
  const Bytes good8 = MakeBmp({"8", 40, 8}).File;
  const Bytes fields = MakeBmp({"f", 40, 16, 3, false, {0xF800, 0x07E0, 0x001F}}).File;
  // Takes the file by value, so each case patches its own copy and the good files can be reused.
  auto with32 = [](Bytes b, std::size_t at, std::uint32_t v) {
    Put32(b, at, v);
    return b;
  };
  auto cut = [](Bytes b, std::size_t size) {
    b.resize(size);
    return b;
  };
  // Offsets patched here: 10 pixel offset, 14 header size, 18 width, 22 height, 28 bit count, 30
  // compression, 46 colour count, 54 first mask. 0xFFFFFFFB reads as -5 and 0xFFFFFC18 as -1000.
  // Height 0x80000000 is the lowest 32-bit integer, whose negation does not fit 32 bits, and must
  // still end as "too large". A width of 1000 needs 3000 bytes a row, while the file holds 48 in
  // total.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {Bytes{'B', 'M', 1, 2}, "file too short"},
      {with32(good24, 0, 0x12345678), "bad signature"},
      {with32(good24, 14, 20), "unsupported BMP header size 20"},
      {cut(good24, 40), "BMP header truncated"},
      {with32(good24, 18, 0), "width is 0"},
      {with32(good24, 18, 0xFFFFFFFB), "width is -5"},
      {with32(good24, 22, 0), "height is 0"},
      {with32(good24, 18, 40000), "too large"},
      {with32(with32(good24, 18, 20000), 22, 20000), "too large"},
      {with32(with32(good24, 18, 20000), 22, 0x80000000u), "too large"},
      {with32(good24, 18, 1000), "pixel data truncated"},
      {with32(good24, 22, 0xFFFFFC18), "pixel data truncated"},  // top-down, 1000 rows
      {cut(good24, good24.size() - 1), "pixel data truncated"},
      {with32(good24, 10, static_cast<std::uint32_t>(good24.size())), "past the end of the file"},
      {with32(good24, 10, 0xFFFFFFF0u), "past the end of the file"},
      {with32(good24, 10, 20), "inside the header"},
      {with32(good24, 28, 7), "unsupported bit count 7"},
      {with32(good24, 30, 4), "unsupported compression 4"},
      {with32(good24, 30, 1), "RLE8 compression with 24 bits"},
      {with32(good24, 30, 3), "bit fields with 24 bits"},
      {cut(good8, 14 + 40 + 100), "colour table past the end"},
      {with32(good8, 46, 0x7FFFFFFF), "accepted"},  // more entries than 8 bits can use: the first 256 count
      {cut(fields, 14 + 40 + 6), "bit fields past the end"},
      {with32(fields, 54, 0x0F0F), "invalid bit fields"},
      {with32(with32(with32(fields, 54, 0), 58, 0), 62, 0), "invalid bit fields"},
      {with32(fields, 54, 0x1F0000), "invalid bit fields"},  // past 16 bits
      {MakeRle(8, {6, 1, 0, 1}), "RLE run past the end of a row"},
      {MakeRle(8, {3, 1, 0, 3, 1, 2, 3, 0}), "RLE run past the end of a row"},
      {MakeRle(4, {0, 6, 0x12, 0x34, 0x56, 0}), "RLE run past the end of a row"},
      {MakeRle(8, {0, 0, 0, 0, 0, 0, 1, 1}), "RLE run past the end of the picture"},
      {MakeRle(8, {0, 0, 0, 0, 0, 0, 0, 0}), "RLE line end past the end of the picture"},
      {MakeRle(8, {0, 2, 6, 0}), "RLE delta past the end of a row"},
      {MakeRle(8, {0, 2, 1, 3}), "RLE delta past the end of the picture"},
      {MakeRle(8, {5, 1, 0, 0, 2, 2}), "RLE data truncated"},
      {MakeRle(8, {0, 2, 1}), "RLE data truncated"},
      {MakeRle(8, {0, 5, 1, 2}), "RLE data truncated"},
      {with32(MakeRle(8, {0, 1}), 22, 0xFFFFFFFD), "top-down picture with RLE"},
      {with32(MakeRle(8, {0, 1}), 28, 4 | 1u << 16), "RLE8 compression with 4 bits"},  // bits 4, RLE8
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string message = Refusal(cases[i].first);
    // The table holds just the telling part of each message, so a substring search is enough; the
    // index in the output identifies the case.
    EXPECT_NE(message.find(cases[i].second), std::string::npos) << "case " << i << ": " << message;
    if (cases[i].second != "accepted") {
      // A reverse search limited to position 0 is a starts-with test: each refusal must lead with
      // the name given to the loader.
      EXPECT_EQ(message.rfind("x.bmp: ", 0), 0u) << "case " << i << ": " << message;
    }
  }
}

TEST(Bmp, FailedLoadKeepsThePicture) {
  const Fixture f = MakeBmp({"24", 40, 24});
  pictures::TBitmap bmp;
  bmp.LoadFromMemory(f.File.data(), f.File.size());
  const Bytes bad = {'B', 'M', 0, 0};
  // The same object is loaded twice. A malformed buffer and a missing file raise different error
  // types, and after both the earlier picture must still be there.
  EXPECT_THROW(bmp.LoadFromMemory(bad.data(), bad.size()), errors::PictureError);
  EXPECT_EQ(Pixels(bmp.Canvas), f.Expected);
  EXPECT_THROW(bmp.LoadFromFile("/nonexistent-venusfit/x.bmp"), errors::IoError);
  EXPECT_EQ(bmp.Width(), W);
}

std::string TempPath(const std::string& name) { return ::testing::TempDir() + "venusfit_" + name; }

TEST(Bmp, WriterRoundTripsAndWritesAPlain32BitFile) {
  std::uint32_t seed = 1;
  for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {3, 2}, {5, 7}, {640, 3}, {33, 480}}) {
    pictures::TBitmap out;
    out.SetSize(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A fixed seed repeats the same noise on each run. The unsigned product wraps modulo 2^32,
        // which is well defined.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, one byte per channel, with the top byte zero.
        out.Canvas.SetPixel(x, y, seed >> 8);
      }
    const std::string path = TempPath("roundtrip.bmp");
    out.SaveToFile(path);
    pictures::TBitmap in;
    in.LoadFromFile(path);
    EXPECT_EQ(Pixels(in.Canvas), Pixels(out.Canvas)) << w << " x " << h;

    std::ifstream file(path, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 54 bytes of headers, no colour table and rows that need no padding: a 1 x 1 picture takes 58
    // bytes. ASSERT guards the fixed indexes read below.
    ASSERT_EQ(bytes.size(), 54 + 4u * w * h);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // Three bytes of the size field are enough, as the largest picture here, 33 x 480, makes 63414
    // bytes.
    EXPECT_EQ(bytes[2] | bytes[3] << 8 | bytes[4] << 16, static_cast<int>(bytes.size()));
    EXPECT_EQ(bytes[14], 40);
    EXPECT_EQ(bytes[28], 32);
    EXPECT_EQ(bytes[54 + 3], 0);  // the unused byte of the bottom left pixel
    EXPECT_EQ(bytes[30], 0);  // uncompressed
    std::filesystem::remove(path);
  }
}

TEST(Bmp, WriteFailuresNameTheFile) {
  pictures::TBitmap bmp;
  bmp.SetSize(300, 300);
  // The first path fails on opening, as its directory does not exist. On Linux /dev/full opens
  // normally and refuses the data, so errors from writing have to be noticed too.
  for (const std::string name : {"/nonexistent-venusfit/x.bmp", "/dev/full"}) {
    try {
      bmp.SaveToFile(name);
      // Reached only when the save reports no error at all.
      ADD_FAILURE() << name;
    } catch (const errors::IoError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(Bmp, SaveRegionBmpCopiesTheRegionUnstretched) {
  platform::TCanvas screen(1366, 800, platform::clWhite);
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 1366; ++x) screen.SetPixel(x, y, RGB(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF));
  // SaveRegionBmp has no canvas parameter and reads the window's canvas from this shared pointer.
  // It points to a local object, so it is cleared again before that object goes away.
  Kernel.Window.WindowCanvas = &screen;
  const std::string path = TempPath("region.bmp");
  {
    // The inner block closes the stream, so all 5,000,000 bytes are on disk before the save. The
    // new file needs 4,128,822, and a leftover tail would show in the size check at the end.
    std::ofstream old(path);
    old << std::string(5'000'000, 'x');  // an older, larger file is replaced
  }
  // The corners are inclusive: 0..1343 by 0..767 gives 1344 x 768 pixels.
  SaveRegionBmp(path, 0, 0, 1343, 767);
  Kernel.Window.WindowCanvas = nullptr;
  pictures::TBitmap in;
  in.LoadFromFile(path);
  ASSERT_EQ(in.Width(), 1344);
  ASSERT_EQ(in.Height(), 768);
  platform::TCanvas expected(1344, 768);
  expected.CopyRect(0, 0, 1344, 768, screen, 0, 0, 1344, 768);
  // Compared as a plain condition, so a mismatch does not print over a million pixels.
  EXPECT_TRUE(Pixels(in.Canvas) == Pixels(expected));
  EXPECT_EQ(std::filesystem::file_size(path), 54u + 1344u * 4u * 768u);
  std::filesystem::remove(path);
}

// Two limits apply together: no side above 32768 and no more than 100 million pixels. 32768 x 3051
// is 99,975,168 and fits; 10000 x 10001 is 100,010,000 and does not. A zero side is refused as
// well.
TEST(Bmp, SizeLimits) {
  EXPECT_TRUE(imageio::PictureSizeFits(32768, 3051));
  EXPECT_FALSE(imageio::PictureSizeFits(32769, 1));
  EXPECT_FALSE(imageio::PictureSizeFits(1, 32769));
  EXPECT_TRUE(imageio::PictureSizeFits(10000, 10000));
  EXPECT_FALSE(imageio::PictureSizeFits(10000, 10001));
  EXPECT_FALSE(imageio::PictureSizeFits(0, 10));
}

}  // namespace
