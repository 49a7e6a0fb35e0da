// Photographs as data: the format found from the content, the display
// picture and the full-resolution channel in linear light, decoded only when
// asked for and shared by copies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/make_jpeg.h"
#include "imageio/photograph.h"
#include "imageio/srgb.h"
#include "pictures/bitmap.h"
#include "errors/errors.h"

namespace {

namespace fs = std::filesystem;
using imageio::Photograph;

std::string TempPath(const std::string& name) { return ::testing::TempDir() + "venusfit_imageio_" + name; }

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A BMP written by the program's own writer from 0x00BBGGRR pixels.
Bytes MakeBmp(int width, int height, const std::vector<platform::Colour>& pixels) {
  pictures::TBitmap b;
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.Canvas.SetPixel(x, y, pixels[static_cast<std::size_t>(y) * width + x]);
  const std::string path = TempPath("made.bmp");
  b.SaveToFile(path);
  Bytes bytes = ReadFile(path);
  fs::remove(path);
  return bytes;
}

// The sRGB curve in closed form, to 16 bits.
std::uint16_t Linear16(double encoded) {
  const double l = encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
  return static_cast<std::uint16_t>(std::lround(l * 65535));
}

TEST(Photograph, FormatComesFromTheContentNotTheName) {
  const Bytes jpeg = MakeJpeg(40, 30, 3, false);
  const Bytes bmp = MakeBmp(2, 2, {0, 0, 0, 0});
  const struct {
    std::string Name;
    Bytes File;
    std::string Format;  // empty: refused
  } cases[] = {
      {"photo.bmp", jpeg, "JPEG"},
      {"picture.jpg", bmp, "BMP"},
      {"noname", jpeg, "JPEG"},
      {"notes.jpg", {'V', 'e', 'n', 'u', 's', '\n'}, ""},
      {"empty.bmp", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = TempPath(c.Name);
    WriteFile(path, c.File);
    try {
      const Photograph p = Photograph::Load(path);
      EXPECT_EQ(p.Info().Format, c.Format);
      EXPECT_EQ(p.Name(), path);
    } catch (const errors::PictureError& e) {
      EXPECT_EQ(c.Format, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(path + ": not a picture of a known format (BMP, JPEG"), std::string::npos)
          << e.what();
    }
    fs::remove(path);
  }
  // Read as a named format, a file is that format or refused.
  EXPECT_EQ(Photograph::FromMemoryAs(bmp, "x.bmp", "BMP").Width(), 2);
  EXPECT_THROW(Photograph::FromMemoryAs(jpeg, "x.bmp", "BMP"), errors::PictureError);
  EXPECT_THROW(Photograph::FromMemoryAs(bmp, "x.jpg", "JPEG"), errors::PictureError);
}

TEST(Photograph, OnlyRegularFilesAreRead) {
  const std::string folder = TempPath("folder");
  const std::string pipe = TempPath("pipe");
  fs::create_directory(folder);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  for (const std::string& path : {folder, pipe, TempPath("missing.jpg")}) {
    try {
      Photograph::Load(path);
      ADD_FAILURE() << path << " read";
    } catch (const errors::IoError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  fs::remove(folder);
  fs::remove(pipe);
}

// The channel of a JPEG is its luma at full size with the sRGB curve undone:
// djpeg -grayscale gives the luma. Released, a channel's memory takes the
// thread's next one: the same picture again, a smaller one written over a
// larger one's samples, or a larger one that needs fresh memory, each the
// same as djpeg's.
TEST(Photograph, JpegChannelIsTheLinearisedLumaAndDecodedOnlyOnDemand) {
  const struct {
    std::string Name;
    Bytes File;
    bool Colour;
  } files[] = {
      {"greyscale", MakeJpeg(120, 77, 1, false), false},
      {"baseline", MakeJpeg(301, 203, 3, false), true},
      {"progressive", MakeJpeg(97, 131, 3, true), true},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    const std::string path = TempPath(f.Name + ".jpg");
    WriteFile(path, f.File);
    const std::string pgm = path + ".pgm";
    ASSERT_EQ(std::system(("djpeg -grayscale -outfile '" + pgm + "' '" + path + "'").c_str()), 0);
    const Bytes reference = ReadFile(pgm);

    const Photograph p = Photograph::Load(path);
    EXPECT_EQ(p.Info().Format, "JPEG");
    EXPECT_EQ(p.Info().SourceBits, 8);
    EXPECT_EQ(p.Info().Colour, f.Colour);
    EXPECT_FALSE(p.LuminanceDecoded());
    p.Display(2);
    EXPECT_FALSE(p.LuminanceDecoded());

    const Photograph copy = p;
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "after the last picture" : "in its own released memory");
      const imageio::Channel& c = copy.Luminance();
      EXPECT_TRUE(p.LuminanceDecoded());
      EXPECT_EQ(&p.Luminance(), &c);
      ASSERT_EQ(c.Width, p.Width());
      ASSERT_EQ(c.Height, p.Height());
      const std::size_t n = static_cast<std::size_t>(c.Width) * c.Height;
      ASSERT_EQ(c.Samples.size(), n);
      ASSERT_GE(reference.size(), n);
      const std::uint8_t* luma = reference.data() + reference.size() - n;  // after the PGM header
      int differing = 0;
      for (std::size_t i = 0; i < n; ++i) differing += c.Samples[i] != Linear16(luma[i] / 255.0);
      EXPECT_EQ(differing, 0);
      p.ReleaseLuminance();
      EXPECT_FALSE(copy.LuminanceDecoded());
    }
    fs::remove(path);
    fs::remove(pgm);
  }
}

TEST(Photograph, BmpChannelIsRec709LuminanceOfLinearLight) {
  using platform::RGB;
  const std::vector<platform::Colour> colours = {RGB(0, 0, 0),     RGB(255, 255, 255), RGB(128, 128, 128),
                                                 RGB(255, 0, 0),   RGB(0, 255, 0),     RGB(0, 0, 255),
                                                 RGB(200, 150, 90), RGB(10, 20, 30)};
  const Photograph p = Photograph::FromMemory(MakeBmp(4, 2, colours), "colours.bmp");
  EXPECT_EQ(p.Info().Format, "BMP");
  EXPECT_TRUE(p.Info().Colour);
  const imageio::Channel& c = p.Luminance();
  ASSERT_EQ(c.Samples.size(), colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const double r = platform::RedOf(colours[i]) / 255.0, g = platform::GreenOf(colours[i]) / 255.0,
                 b = platform::BlueOf(colours[i]) / 255.0;
    const double y = 0.2126 * Linear16(r) + 0.7152 * Linear16(g) + 0.0722 * Linear16(b);
    EXPECT_NEAR(c.Samples[i], y, 1.0) << i;
  }
  EXPECT_EQ(c.Samples[0], 0);
  EXPECT_EQ(c.Samples[1], 65535);
  EXPECT_EQ(c.Samples[2], Linear16(128 / 255.0));  // grey is its level's linear value exactly
  EXPECT_EQ(c.Samples[3], 13933);                   // 0.2126 of full scale
}

TEST(Photograph, ReducedDisplayIsTheMeanOfEachBlock) {
  imageio::DisplayImage full;
  full.Width = 3;
  full.Height = 3;
  // Red rises along x, green along y; blue constant.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) full.Pixels.push_back(platform::RGB(x * 100, y * 50, 7));
  const imageio::DisplayImage half = imageio::ReduceDisplay(full, 2);
  ASSERT_EQ(half.Width, 2);
  ASSERT_EQ(half.Height, 2);
  EXPECT_EQ(half.Pixels[0], platform::RGB(50, 25, 7));
  EXPECT_EQ(half.Pixels[1], platform::RGB(200, 25, 7));  // the right column alone
  EXPECT_EQ(half.Pixels[2], platform::RGB(50, 100, 7));
  EXPECT_EQ(half.Pixels[3], platform::RGB(200, 100, 7));

  const Photograph p = Photograph::FromMemory(MakeBmp(3, 3, full.Pixels), "grid.bmp");
  EXPECT_EQ(p.Display(2).Pixels, half.Pixels);
  EXPECT_EQ(p.Display(1).Pixels, full.Pixels);
  EXPECT_THROW(p.Display(3), errors::PictureError);
}

// A header announcing 65000 x 65000 pixels opens (it fits at an eighth) but
// its full-resolution channel is refused before memory is taken.
TEST(Photograph, HugeChannelIsRefusedBeforeDecoding) {
  Bytes file = MakeJpeg(16, 16, 3, false);
  for (std::size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = file[i + 7] = 65000 >> 8;
      file[i + 6] = file[i + 8] = 65000 & 0xFF;
      break;
    }
  }
  const Photograph p = Photograph::FromMemory(file, "huge.jpg");
  EXPECT_EQ(p.Width(), 65000);
  EXPECT_TRUE(p.FitsAtFactor(8));
  EXPECT_FALSE(p.FitsAtFactor(4));
  try {
    p.Luminance();
    ADD_FAILURE() << "decoded";
  } catch (const errors::PictureError& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(p.LuminanceDecoded());
  // A damaged file's channel is refused the same way, and can be asked again.
  const Bytes good = MakeJpeg(64, 48, 3, false);
  const Photograph cut = Photograph::FromMemory(Bytes(good.begin(), good.begin() + good.size() / 2), "cut.jpg");
  EXPECT_THROW(cut.Luminance(), errors::PictureError);
  EXPECT_THROW(cut.Luminance(), errors::PictureError);
  EXPECT_THROW(Photograph().Luminance(), errors::PictureError);
}

}  // namespace
