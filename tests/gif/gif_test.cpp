// The GIF encoder checked byte for byte on small cases and, for everything
// else, against giflib's decoder.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imagefiles/capture.h"
#include "imagefiles/gif.h"
#include "kernel/palette.h"
#include "kernel/window.h"
#include "platform/canvas.h"
#include "errors/errors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The image the pixel source serves, placed at an origin on the "screen".
struct TestImage {
  // The origin is the screen position of the first pixel, so a region need not start at 0, 0.
  int Width = 0, Height = 0, OriginX = 0, OriginY = 0;
  Bytes Pixels;
  // Turns screen coordinates into an index into the rows stored one after the other. With width 4
  // and origin 10, 20 the point 11, 21 is pixel 1 * 4 + 1 = 5. The point must lie inside the
  // image; nothing is checked here.
  std::uint8_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y - OriginY) * Width + (x - OriginX)]; }
};
// The pixel source receives coordinates and nothing else, so the image it serves has to be global.
// Encode sets it; a test that calls WriteGifRegion itself must see that it is set.
TestImage Current;
std::uint8_t ImageSource(int x, int y) { return Current.At(x, y); }

// Gives each test a fresh encoder state with a known colour table and ImageSource as the source. A
// test may replace the source, since the next SetUp puts it back.
class GifTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGif();
    // 37 is odd, so 256 bytes in a row all differ. Swapped colour parts or a shifted table would
    // not compare equal.
    for (int i = 0; i < 768; ++i) Gif.ColourTable[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0xFF);
    Gif.PixelSource = ImageSource;
  }
};

// The image must be in Current before the encoder asks for pixels. Right and bottom are the last
// column and row inside the region, hence the - 1. Current keeps the image afterwards.
Bytes Encode(const TestImage& image) {
  Current = image;
  GifMemorySink sink;
  WriteGifRegionTo(sink, image.OriginX, image.OriginY, image.OriginX + image.Width - 1, image.OriginY + image.Height - 1);
  return sink.Bytes;
}

// Calls f once for each pixel, row by row from the left, so a generator with a seed gives the same
// image on each run. Only the low 8 bits of its result are kept.
TestImage Make(int w, int h, const std::function<int(int, int)>& f) {
  TestImage im{w, h, 0, 0, Bytes(static_cast<std::size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.Pixels[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(f(x, y));
  return im;
}

// Moves the caller's seed on, modulo 2^32, and returns the top 8 bits, 0 to 255. The low bits of
// such a generator repeat after short periods and would make poor noise.
std::uint32_t Lcg(std::uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 24;
}

// The bytes expected before the LZW data: 13 for signature and screen, 768 for the colour table,
// 11 for the image descriptor and the code size, 792 in all. Sides are stored low byte first. 0xF7
// announces a global table of 256 colours. The table is read from Gif, so it must already be set.
Bytes Header(int w, int h) {
  Bytes b = {'G', 'I', 'F', '8', '7', 'a', static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
             static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), 0xF7, 0, 0};
  b.insert(b.end(), Gif.ColourTable, Gif.ColourTable + 768);
  const Bytes d = {0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                   static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), 0, 8};
  b.insert(b.end(), d.begin(), d.end());
  return b;
}

// The LZW data and the sizes of its sub-blocks.
Bytes Data(const Bytes& file, std::vector<int>* blockSizes = nullptr) {
  Bytes data;
  // The first sub-block length follows the 792 bytes that Header describes. Each length byte is
  // followed by that many data bytes, and a length of 0 ends the chain.
  std::size_t p = 792;
  while (p < file.size() && file[p] != 0) {
    const int n = file[p];
    if (blockSizes) blockSizes->push_back(n);
    data.insert(data.end(), file.begin() + static_cast<long>(p) + 1, file.begin() + static_cast<long>(p) + 1 + n);
    p += 1 + static_cast<std::size_t>(n);
  }
  // p stands on the terminating 0 here, so exactly that byte and the trailer may remain.
  EXPECT_EQ(p + 2, file.size()) << "terminator and trailer end the file";
  return data;
}

// One LZW code and the number of bits it was read with.
struct Code {
  int Value, Width;
};

// Splits the data into codes, widening as a decoder does.
std::vector<Code> ReadCodes(const Bytes& data) {
  std::vector<Code> codes;
  std::size_t bit = 0;
  // With 8-bit pixels 256 is the clear code, 257 the end code and 258 the first free one, so codes
  // start at 9 bits.
  int width = 9, next = 258, limit = 512;
  for (;;) {
    int v = 0;
    for (int i = 0; i < width; ++i, ++bit) {
      const std::size_t byte = bit / 8;
      // Codes are packed from the lowest bit of each byte upwards. Bits past the end count as 0,
      // so a cut stream is not read beyond its data.
      if (byte < data.size() && (data[byte] >> (bit % 8)) & 1) v |= 1 << i;
    }
    codes.push_back({v, width});
    // The second condition ends the loop when the end code is absent.
    if (v == 257 || bit > data.size() * 8 + 16) break;
    if (v == 256) {
      // A clear empties the dictionary, so the counting starts over just as at the beginning of
      // the stream.
      width = 9, next = 258, limit = 512;
      continue;
    }
    // Each code other than a clear counts one dictionary entry. After 255 of them next is 513, so
    // the 256th is read with 10 bits; the later steps follow at 1025 and 2049. At 12 bits the
    // width stays until a clear.
    if (++next > limit && width < 12) {
      ++width;
      limit = width == 12 ? 4095 : limit * 2;
    }
  }
  return codes;
}

// When Ok is false, Error holds the reason and the other fields keep their defaults. Table is the
// flat list red, green, blue for each colour, laid out like Gif.ColourTable.
struct Decoded {
  bool Ok = false;
  std::string Error;
  int ScreenWidth = 0, ScreenHeight = 0, Width = 0, Height = 0;
  Bytes Pixels, Table;
};

// Points to the file's bytes without owning them, so they must outlive the decoder.
struct ReadState {
  const Bytes* Source;
  std::size_t Pos;
};

// giflib's read callback. It hands out no more than what is left and returns the count, so a file
// that ends too early becomes a giflib error and not a read past the end.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<ReadState*>(gif->UserData);
  const std::size_t left = s->Source->size() - s->Pos;
  const std::size_t k = std::min<std::size_t>(left, static_cast<std::size_t>(n));
  std::memcpy(out, s->Source->data() + s->Pos, k);
  s->Pos += k;
  return static_cast<int>(k);
}

// Reads the whole file in one go and accepts exactly one image. giflib owns the picture and its
// table until DGifCloseFile, so all that is needed is copied into the result first.
Decoded DecodeWithGiflib(const Bytes& file) {
  Decoded d;
  ReadState state{&file, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&state, ReadFromMemory, &err);
  if (!gif) {
    d.Error = GifErrorString(err);
    return d;
  }
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount != 1) {
    d.Error = GifErrorString(gif->Error);
  } else {
    const SavedImage& im = gif->SavedImages[0];
    d.ScreenWidth = gif->SWidth;
    d.ScreenHeight = gif->SHeight;
    d.Width = im.ImageDesc.Width;
    d.Height = im.ImageDesc.Height;
    d.Pixels.assign(im.RasterBits, im.RasterBits + static_cast<std::size_t>(d.Width) * d.Height);
    // Without a global table Table stays empty, and the comparison in ExpectRoundTrip fails.
    if (gif->SColorMap) {
      for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
        d.Table.push_back(gif->SColorMap->Colors[i].Red);
        d.Table.push_back(gif->SColorMap->Colors[i].Green);
        d.Table.push_back(gif->SColorMap->Colors[i].Blue);
      }
    }
    d.Ok = true;
  }
  DGifCloseFile(gif, &err);
  return d;
}

// Encodes, decodes and compares size, colour table and pixels, then checks how the data was cut
// into blocks. An ASSERT leaves only this function, so a caller's loop goes on with the next
// image; `what` tells the failures apart.
void ExpectRoundTrip(const TestImage& image, const std::string& what) {
  const Bytes file = Encode(image);
  const Decoded d = DecodeWithGiflib(file);
  ASSERT_TRUE(d.Ok) << what << ": " << d.Error;
  EXPECT_EQ(d.Width, image.Width) << what;
  EXPECT_EQ(d.Height, image.Height) << what;
  EXPECT_EQ(d.Table, Bytes(Gif.ColourTable, Gif.ColourTable + 768)) << what;
  ASSERT_EQ(d.Pixels.size(), image.Pixels.size()) << what;
  // Looking for the first difference gives a short message; comparing the vectors directly could
  // print over a million values.
  std::size_t firstDiff = 0;
  while (firstDiff < d.Pixels.size() && d.Pixels[firstDiff] == image.Pixels[firstDiff]) ++firstDiff;
  EXPECT_EQ(firstDiff, d.Pixels.size()) << what << ": first differing pixel " << firstDiff;
  std::vector<int> blocks;
  Data(file, &blocks);
  // All sub-blocks but the last must be full. Writing i + 1 < size keeps the unsigned arithmetic
  // from wrapping when there are no blocks.
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) ASSERT_EQ(blocks[i], 255) << what << ": sub-block " << i;
}

TEST_F(GifTest, SmallFlatImagesGiveTheKnownBytes) {
  // Codes 256, 5, 258, 259, 258, 257 at 9 bits; the rows of 4 x 2 form one stream.
  for (auto [w, h] : {std::pair{8, 1}, std::pair{4, 2}}) {
    Bytes expected = Header(w, h);
    // The codes stand for 1, 2, 3 and 2 pixels, 8 together. With the clear and end codes that is 6
    // * 9 = 54 bits, so 7 data bytes, the first number here. The block terminator and the trailer
    // close the file.
    const Bytes tail = {0x07, 0x00, 0x0B, 0x08, 0x1C, 0x28, 0x30, 0x20, 0x00, 0x3B};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Encode(Make(w, h, [](int, int) { return 5; })), expected) << w << " x " << h;
  }
}

TEST_F(GifTest, DataOfExactly255BytesMakeOneFullSubBlock) {
  // 224 pixels with no repeated pair: 226 codes of 9 bits, 2034 bits.
  const Bytes file = Encode(Make(224, 1, [](int x, int) { return x; }));
  // 2034 bits need 255 bytes, as 254 hold only 2032. The terminator must follow this block at
  // once, with no second, empty block between.
  ASSERT_EQ(file.size(), 792u + 1 + 255 + 2);
  EXPECT_EQ(file[792], 255);
  EXPECT_EQ(file[file.size() - 2], 0x00);
  EXPECT_EQ(file[file.size() - 1], 0x3B);
  EXPECT_TRUE(DecodeWithGiflib(file).Ok);
}

TEST_F(GifTest, LargeRegionIsCutAndEveryPixelAskedOnceInOrder) {
  // Static because the pixel source is a plain function, so its lambda cannot capture a local. It
  // is cleared in case the test runs more than once in a process.
  static std::vector<std::pair<int, int>> calls;
  calls.clear();
  Gif.PixelSource = [](int x, int y) -> std::uint8_t {
    calls.emplace_back(x, y);
    return static_cast<std::uint8_t>(x ^ y);
  };
  GifMemorySink sink;
  WriteGifRegionTo(sink, 10, 20, 10 + 1400 - 1, 20 + 1100 - 1);
  const Bytes& f = sink.Bytes;
  ASSERT_GT(f.size(), 792u);
  // The cut size must stand in both places: at 6 to 9 for the screen and at 786 to 789 for the
  // image.
  EXPECT_EQ(f[6] | (f[7] << 8), 1280);
  EXPECT_EQ(f[8] | (f[9] << 8), 1024);
  EXPECT_EQ(f[786] | (f[787] << 8), 1280);
  EXPECT_EQ(f[788] | (f[789] << 8), 1024);
  ASSERT_EQ(calls.size(), 1280u * 1024u);
  // A single flag, with the loop ending at the first wrong call, avoids over a million separate
  // checks.
  bool inOrder = true;
  for (std::size_t i = 0; i < calls.size() && inOrder; ++i) {
    inOrder = calls[i] == std::pair<int, int>(10 + static_cast<int>(i % 1280), 20 + static_cast<int>(i / 1280));
  }
  EXPECT_TRUE(inOrder);
  const Decoded d = DecodeWithGiflib(f);
  ASSERT_TRUE(d.Ok) << d.Error;
  // The last pixel kept is the one at screen position 1289, 1043. Its value is 0x509 ^ 0x413 =
  // 0x11A, cut to 0x1A.
  EXPECT_EQ(d.Pixels[1279 + 1023 * 1280], static_cast<std::uint8_t>((10 + 1279) ^ (20 + 1023)));
}

TEST_F(GifTest, NoisyImageFillsTheDictionaryClearsAndStartsAgainAt9Bits) {
  std::uint32_t seed = 7;
  const TestImage noisy = Make(1280, 1024, [&](int, int) { return static_cast<int>(Lcg(seed)); });
  const Bytes file = Encode(noisy);
  const std::vector<Code> codes = ReadCodes(Data(file));
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes.front().Value, 256);
  EXPECT_EQ(codes.back().Value, 257);
  // The first clear after the start comes after the codes 258..4095 were assigned.
  std::size_t clear = 0;
  // Starts at 1 to pass over the clear that opens the stream. That leaves 0 free to mean that none
  // was found.
  for (std::size_t i = 1; i < codes.size(); ++i) {
    if (codes[i].Value == 256) {
      clear = i;
      break;
    }
  }
  ASSERT_NE(clear, 0u) << "no clear code in a noisy 1280 x 1024 image";
  // The opening clear is followed by 3838 codes, one for each entry from 258 to 4095, so the next
  // clear has index 3839.
  EXPECT_EQ(clear, 1u + (4095 - 258 + 1));
  // The clear itself is still written with 12 bits; only the code after it goes back to 9.
  EXPECT_EQ(codes[clear].Width, 12);
  EXPECT_EQ(codes[clear - 1].Width, 12);
  EXPECT_EQ(codes[clear + 1].Width, 9);
  EXPECT_EQ(codes[255].Width, 9);   // written as code 512 is assigned
  EXPECT_EQ(codes[256].Width, 10);  // next code 513: 10 bits
  ExpectRoundTrip(noisy, "noisy 1280 x 1024");
}

TEST_F(GifTest, GiflibReadsBackEveryImage) {
  // All random images draw from this one seed in turn, so adding or moving one changes the noise
  // in those after it.
  std::uint32_t seed = 12345;
  std::vector<std::pair<std::string, TestImage>> images;
  // Pixel counts around every width change and the clear (one code per pixel
  // for pairs that never repeat: random over 256 values, mostly).
  for (int n : {1, 2, 3, 253, 254, 255, 256, 257, 766, 767, 768, 769, 1790, 1791, 1792, 1793, 3836, 3837, 3838,
                3839, 3840, 7676, 7677, 7678}) {
    images.push_back({"random row " + std::to_string(n), Make(n > 1280 ? 1280 : n, (n + 1279) / 1280, [&](int, int) {
                        return static_cast<int>(Lcg(seed));
                      })});
  }
  for (auto [w, h] : {std::pair{1, 1}, {1, 700}, {13, 7}, {31, 33}, {640, 480}, {1280, 1024}, {1000, 3}}) {
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    images.push_back({"flat " + size, Make(w, h, [](int, int) { return 200; })});
    images.push_back({"random " + size, Make(w, h, [&](int, int) { return static_cast<int>(Lcg(seed)); })});
    // The lowest bit gives 0 or 255, the two ends of the index range.
    images.push_back({"two colours " + size, Make(w, h, [&](int, int) { return static_cast<int>(Lcg(seed) & 1) * 255; })});
    // Stripes three pixels wide in 16 colours, so the pattern repeats every 48 pixels.
    images.push_back({"stripes " + size, Make(w, h, [](int x, int) { return (x / 3) % 16; })});
    images.push_back({"diagonal " + size, Make(w, h, [](int x, int y) { return (x + y) & 0xFF; })});
    images.push_back({"screen " + size, Make(w, h, [&](int x, int y) {
                        // Mostly index 255 with drawn lines in 0..15 and sparse noise.
                        if ((x * x + y * y) % 97 == 0) return 12;
                        if (y % 40 == 0) return 0;
                        // Six of the 256 possible draws are multiples of 50, so about one pixel in
                        // 43 becomes noise. The second draw picks its colour.
                        return (Lcg(seed) % 50 == 0) ? static_cast<int>(Lcg(seed) % 16) : 255;
                      })});
  }
  for (const auto& [what, image] : images) ExpectRoundTrip(image, what);
}

TEST_F(GifTest, FileErrorsNameTheFile) {
  Current = Make(8, 8, [](int, int) { return 1; });
  const std::string missingDir = "/nonexistent-venusfit-dir/x.gif";
  // The first name fails when the file is opened. /dev/full opens on Linux but refuses the data
  // for lack of space, so errors in writing are covered too.
  for (const std::string& name : {missingDir, std::string("/dev/full")}) {
    try {
      WriteGifRegion(name, 0, 0, 7, 7);
      // Reached only when no exception came. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << name << " written";
    } catch (const errors::IoError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST_F(GifTest, FileHoldsTheEncodedBytes) {
  const TestImage image = Make(100, 50, [](int x, int y) { return (x * y) % 7; });
  // Encode also leaves the image in Current, where WriteGifRegion finds it below.
  const Bytes inMemory = Encode(image);
  const std::string path = ::testing::TempDir() + "venusfit_gif_test.gif";
  { std::ofstream(path) << "an older, longer file that must be replaced entirely ........................"; }
  WriteGifRegion(path, 0, 0, 99, 49);
  std::ifstream in(path, std::ios::binary);
  const Bytes onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(onDisk, inMemory);
  std::filesystem::remove(path);
}

// Screen capture: palette indices of drawn pixels, 255 for the rest.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGif();
    ResetPalette();
    InitPalette();
    Screen.Resize(0, 0);
    // Larger than 1280 x 1024, so that a full capture has to be cut.
    Screen.Resize(1400, 1100, platform::RGB(10, 20, 30));
    // The global state now points into this fixture. TearDown takes the pointer back before Screen
    // is destroyed.
    Kernel.Window.WindowCanvas = &Screen;
  }
  void TearDown() override { Kernel.Window.WindowCanvas = nullptr; }
  platform::TCanvas Screen;
};

TEST_F(CaptureTest, PixelColourIndexIsTheFirstMatchingEntryOr255) {
  // Duplicate colours: the first index wins, and 255 never matches itself.
  Kernel.Palette.ColourTable[40] = Kernel.Palette.ColourTable[3];
  Kernel.Palette.ColourTable[255] = platform::RGB(1, 2, 3);
  Kernel.Palette.ColourTable[254] = platform::RGB(4, 5, 6);
  // Each pair is a colour and the index expected for it. The last colour differs from the
  // background by 1 in blue and was not put into the table, so it must give 255.
  const std::vector<std::pair<platform::Colour, int>> cases = {
      {Kernel.Palette.ColourTable[0], 0}, {Kernel.Palette.ColourTable[12], 12}, {Kernel.Palette.ColourTable[3], 3},           {platform::RGB(4, 5, 6), 254},
      {platform::RGB(1, 2, 3), 255}, {platform::RGB(10, 20, 31), 255}};
  // Case i becomes the pixel at x = i in row 0, where both lookups below find it.
  for (std::size_t i = 0; i < cases.size(); ++i) Screen.SetPixel(static_cast<int>(i), 0, cases[i].first);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(PixelColourIndex(static_cast<int>(i), 0), cases[i].second) << "case " << i;
  }
  // The fast row lookup SaveRegionGif uses gives the same indices.
  const std::string path = ::testing::TempDir() + "venusfit_capture_index.gif";
  SaveRegionGif(path, 0, 0, static_cast<int>(cases.size()) - 1, 0);
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Decoded d = DecodeWithGiflib(file);
  ASSERT_TRUE(d.Ok) << d.Error;
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(d.Pixels[i], cases[i].second) << "case " << i;
  std::filesystem::remove(path);
}

TEST_F(CaptureTest, RowLookupAgreesWithTheSearchForAFullTableOfColours) {
  // 255 distinct colours (with a few repeats) in the table; the screen shows
  // every one of them and colours next to them.
  std::uint32_t seed = 5;
  for (int i = 0; i < 256; ++i) Kernel.Palette.ColourTable[static_cast<std::size_t>(i)] = (Lcg(seed) << 16) | (Lcg(seed) << 8) | Lcg(seed);
  Kernel.Palette.ColourTable[200] = Kernel.Palette.ColourTable[7];
  Kernel.Palette.ColourTable[254] = Kernel.Palette.ColourTable[253];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 600; ++x) {
      // Walks through the table over and over. 600 is no multiple of 256, so each row starts 88
      // entries further on than the one above.
      const platform::Colour c = Kernel.Palette.ColourTable[static_cast<std::size_t>((x + y * 600) % 256)];
      // Columns 256 to 511 have the lowest colour bit flipped, which gives near misses; the others
      // show the table's colours exactly.
      Screen.SetPixel(x, y, (x / 256) % 2 ? c ^ 1u : c);
    }
  }
  const std::string path = ::testing::TempDir() + "venusfit_capture_table.gif";
  SaveRegionGif(path, 0, 0, 599, 15);
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Decoded d = DecodeWithGiflib(file);
  ASSERT_TRUE(d.Ok) << d.Error;
  int mismatches = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 600; ++x) mismatches += d.Pixels[static_cast<std::size_t>(y) * 600 + x] != PixelColourIndex(x, y);
  EXPECT_EQ(mismatches, 0);
  // Column 200 of row 0 shows entry 200, which was made equal to entry 7, so the lower index must
  // win.
  EXPECT_EQ(PixelColourIndex(200, 0), 7);
  std::filesystem::remove(path);
}

TEST_F(CaptureTest, SaveRegionGifKeepsDrawnColoursAndCutsTo1280x1024) {
  std::uint32_t seed = 99;
  for (int y = 0; y < Screen.Height(); ++y) {
    for (int x = 0; x < Screen.Width(); ++x) {
      const int v = static_cast<int>(Lcg(seed));
      Screen.SetPixel(x, y, platform::RGB(v, 255 - v, (x + y) & 0xFF));  // a "photograph"
    }
  }
  for (int x = 0; x < 1400; ++x) Screen.SetPixel(x, 500, Kernel.Palette.ColourTable[12]);
  // Drawn after the horizontal line, so the pixel where they cross has colour 15.
  for (int y = 0; y < 1100; ++y) Screen.SetPixel(700, y, Kernel.Palette.ColourTable[15]);
  const std::string path = ::testing::TempDir() + "venusfit_capture.gif";
  SaveRegionGif(path, 0, 0, 1399, 1099);
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Decoded d = DecodeWithGiflib(file);
  ASSERT_TRUE(d.Ok) << d.Error;
  ASSERT_EQ(d.Width, 1280);
  ASSERT_EQ(d.Height, 1024);
  // The expected picture comes from the pixel-by-pixel search, again checking the row lookup, this
  // time on a full screen.
  Bytes expected(1280u * 1024u);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1280; ++x) expected[static_cast<std::size_t>(y) * 1280 + x] = PixelColourIndex(x, y);
  // Compared with == inside EXPECT_TRUE, so that a failure does not print both pictures.
  EXPECT_TRUE(d.Pixels == expected);
  // One pixel of each line, away from the crossing, is checked against a fixed number. This would
  // catch both lookups being wrong in the same way.
  EXPECT_EQ(d.Pixels[500 * 1280 + 3], 12);
  EXPECT_EQ(d.Pixels[3 * 1280 + 700], 15);
  // The table comes from PaletteEntries (blue, green, red, 0 each).
  for (int i = 0; i < 256; ++i) {
    const auto& e = Kernel.Palette.PaletteEntries[static_cast<std::size_t>(i)];
    ASSERT_EQ(d.Table[3 * i], e[2]);
    ASSERT_EQ(d.Table[3 * i + 1], e[1]);
    ASSERT_EQ(d.Table[3 * i + 2], e[0]);
  }
  std::filesystem::remove(path);
}

}  // namespace
