// JPEG pictures: sizes at every scale, pixels equal to djpeg's for the same
// file and scale, and damaged or unsupported files refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "errors/errors.h"
#include "pictures/jpeg.h"
#include "fixtures/make_jpeg.h"

namespace {

using pictures::TJPEGImage;
using pictures::TJPEGScale;

// The longer prefix keeps these files apart from those of the BMP tests in the same directory.
std::string TempPath(const std::string& name) { return ::testing::TempDir() + "venusfit_jpeg_" + name; }

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before djpeg or the loader opens it.
void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

// An empty Pixels means that no reference picture could be made; the caller checks for that before
// comparing.
struct Ppm {
  int Width = 0, Height = 0;
  std::vector<platform::Colour> Pixels;
};

// djpeg's picture of the file at 1/factor (PPM, or PGM for greyscale).
Ppm Djpeg(const std::string& jpegPath, int factor) {
  const std::string out = jpegPath + ".pnm";
  // The output lands beside the input, and the quotes keep a path with spaces in one piece for the
  // shell.
  const std::string cmd = "djpeg -scale 1/" + std::to_string(factor) + " -outfile '" + out + "' '" + jpegPath + "'";
  Ppm p;
  // A missing djpeg or a file it rejects gives a non-zero status, and the empty result then fails
  // the caller's ASSERT.
  if (std::system(cmd.c_str()) != 0) return p;
  std::ifstream in(out, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> p.Width >> p.Height >> max;
  // Exactly one whitespace byte separates the header from the pixels, and >> leaves it unread.
  // Without this call the data would be one byte too long and fail the size check.
  in.get();
  const int channels = magic == "P6" ? 3 : 1;
  const Bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (raw.size() != static_cast<std::size_t>(p.Width) * p.Height * channels) return Ppm{};
  for (std::size_t i = 0; i < raw.size(); i += channels) {
    // A grey value is repeated in all three channels, so PGM and PPM references compare with a
    // canvas in the same way.
    p.Pixels.push_back(channels == 3 ? platform::RGB(raw[i], raw[i + 1], raw[i + 2])
                                     : platform::RGB(raw[i], raw[i], raw[i]));
  }
  std::filesystem::remove(out);
  return p;
}

std::vector<platform::Colour> Pixels(const platform::TCanvas& c) {
  std::vector<platform::Colour> p;
  for (int y = 0; y < c.Height(); ++y) p.insert(p.end(), c.Row(y), c.Row(y) + c.Width());
  return p;
}

// Loading and decoding are separate steps, and decode chooses whether the second is tried. Damage
// in the compressed data may only come to light there.
std::string Refusal(const Bytes& file, bool decode) {
  TJPEGImage jpeg;
  try {
    jpeg.LoadFromMemory(file.data(), file.size(), "x.jpg");
    if (decode) jpeg.Decode();
  } catch (const errors::PictureError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(Jpeg, SizesAtEveryScaleRoundUp) {
  const Bytes file = MakeJpeg(1001, 667, 3, false);
  TJPEGImage jpeg;
  jpeg.LoadFromMemory(file.data(), file.size());
  EXPECT_EQ(jpeg.Width(), 1001);
  EXPECT_EQ(jpeg.Height(), 667);
  // Each side is divided and rounded up: 1001 / 8 = 125.1 gives 126, and 667 / 4 = 166.75 gives
  // 167.
  const struct {
    TJPEGScale Scale;
    int Width, Height;
  } cases[] = {{TJPEGScale::jsEighth, 126, 84},
               {TJPEGScale::jsQuarter, 251, 167},
               {TJPEGScale::jsHalf, 501, 334},
               {TJPEGScale::jsFullSize, 1001, 667}};
  for (const auto& c : cases) {
    jpeg.SetScale(c.Scale);
    // Changing the scale drops pixels decoded in the previous round. The new size is nevertheless
    // known at once, before Bitmap() decodes at the new scale.
    EXPECT_FALSE(jpeg.Decoded());
    EXPECT_EQ(jpeg.Width(), c.Width);
    EXPECT_EQ(jpeg.Height(), c.Height);
    const platform::TCanvas& pixels = jpeg.Bitmap();
    EXPECT_EQ(pixels.Width(), c.Width);
    EXPECT_EQ(pixels.Height(), c.Height);
    // The full size does not follow the scale.
    EXPECT_EQ(jpeg.FullWidth(), 1001);
  }
}

TEST(Jpeg, PixelsEqualDjpegAtTheSameScale) {
  const struct {
    std::string Name;
    Bytes File;
    // These numbers serve twice, as djpeg's 1/n argument and, through ScaleOfFactor, as the scale
    // of the image object.
    std::vector<int> Factors;
  } files[] = {
      {"baseline", MakeJpeg(1001, 667, 3, false), {1, 2, 4, 8}},
      {"greyscale", MakeJpeg(333, 221, 1, false), {1, 2}},
      {"progressive", MakeJpeg(517, 389, 3, true), {2, 8}},
  };
  for (const auto& f : files) {
    const std::string path = TempPath(f.Name + ".jpg");
    WriteFile(path, f.File);
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    EXPECT_EQ(jpeg.Grayscale(), f.Name == "greyscale");
    for (int factor : f.Factors) {
      const Ppm reference = Djpeg(path, factor);
      // An absent reference is a failure here and not a skipped check, so the test needs djpeg on
      // the machine.
      ASSERT_FALSE(reference.Pixels.empty()) << "djpeg failed on " << f.Name;
      jpeg.SetScale(pictures::ScaleOfFactor(factor));
      const platform::TCanvas& pixels = jpeg.Bitmap();
      EXPECT_EQ(pixels.Width(), reference.Width) << f.Name << " 1/" << factor;
      EXPECT_EQ(pixels.Height(), reference.Height) << f.Name << " 1/" << factor;
      // Equality is exact, with no tolerance for rounding, at full size as well as at the reduced
      // scales.
      EXPECT_TRUE(Pixels(pixels) == reference.Pixels) << f.Name << " 1/" << factor;
    }
    std::filesystem::remove(path);
  }
}

// Offset of the frame header's height field.
std::size_t FrameSizeOffset(const Bytes& b) {
  // Starts behind the two-byte start marker and looks for FF C0 (baseline) or FF C2 (progressive).
  // Marker, length and precision take five bytes, so height is at i + 5 and width at i + 7; the
  // loop bound keeps all four size bytes inside the file. The search goes byte by byte, so the
  // same pair in an earlier segment would be found first.
  for (std::size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) return i + 5;
  }
  // No frame header can start at 0, so 0 means not found and callers assert against it.
  return 0;
}

TEST(Jpeg, RefusesWhatItCannotShow) {
  const Bytes good = MakeJpeg(64, 48, 3, false);
  const Bytes cmyk = MakeJpeg(64, 48, 4, false);
  // Half of the file is gone, so this case also asks for decoding, where the missing data is
  // noticed.
  const Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const Bytes headerOnly(good.begin(), good.begin() + 40);
  const Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0};
  Bytes zeroWidth = good;
  const std::size_t sof = FrameSizeOffset(zeroWidth);
  ASSERT_NE(sof, 0u);
  // The width lies two bytes after the height.
  zeroWidth[sof + 2] = zeroWidth[sof + 3] = 0;
  const struct {
    Bytes File;
    bool Decode;
    std::string Message;
  } cases[] = {
      {Bytes{}, false, "not a readable JPEG file"},
      {bmp, false, "not a readable JPEG file"},
      {headerOnly, false, "not a readable JPEG file"},
      {zeroWidth, false, "not a readable JPEG file"},
      {cmyk, false, "CMYK JPEG pictures are not supported"},
      {truncated, true, "Premature end of JPEG file"},
      {good, true, "accepted"},
  };
  for (const auto& c : cases) {
    const std::string message = Refusal(c.File, c.Decode);
    EXPECT_NE(message.find(c.Message), std::string::npos) << c.Message << ": " << message;
    if (c.Message != "accepted") {
      EXPECT_EQ(message.rfind("x.jpg", 0), 0u) << message;
    }
  }
}

TEST(Jpeg, ExtraneousBytesBeforeAMarkerAreTolerated) {
  const Bytes clean = MakeJpeg(120, 80, 3, false);
  Bytes dirty = clean;
  ASSERT_EQ(dirty[dirty.size() - 2], 0xFF);
  // Unlike missing data, surplus bytes must not lead to a refusal, and the decoded pixels have to
  // equal those of the clean file.
  dirty.insert(dirty.end() - 2, {0x12, 0x34, 0x56});  // before the end-of-image marker
  TJPEGImage a, b;
  a.LoadFromMemory(clean.data(), clean.size());
  b.LoadFromMemory(dirty.data(), dirty.size());
  EXPECT_TRUE(Pixels(a.Bitmap()) == Pixels(b.Bitmap()));
}

TEST(Jpeg, HugeHeaderIsRefusedBeforeDecodingButFitsAtAnEighth) {
  Bytes file = MakeJpeg(16, 16, 3, false);
  const std::size_t sof = FrameSizeOffset(file);
  ASSERT_NE(sof, 0u);
  // JPEG stores sizes high byte first: 65000 is written as 253, 232.
  file[sof] = 65000 >> 8, file[sof + 1] = 65000 & 0xFF;
  file[sof + 2] = 65000 >> 8, file[sof + 3] = 65000 & 0xFF;
  TJPEGImage jpeg;
  // Loading succeeds although the data covers just 16 x 16 pixels, because the size comes from the
  // header.
  jpeg.LoadFromMemory(file.data(), file.size(), "huge.jpg");
  EXPECT_EQ(jpeg.Width(), 65000);
  EXPECT_EQ(jpeg.Height(), 65000);
  // Halving gives 32500 x 32500, over a billion pixels, and a quarter still 264 million; at an
  // eighth 66 million remain.
  EXPECT_FALSE(jpeg.FitsAtFactor(1));
  EXPECT_FALSE(jpeg.FitsAtFactor(2));
  EXPECT_FALSE(jpeg.FitsAtFactor(4));
  EXPECT_TRUE(jpeg.FitsAtFactor(8));  // 8125 x 8125
  try {
    jpeg.Decode();
    ADD_FAILURE() << "decoded";
  } catch (const errors::PictureError& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(jpeg.Decoded());

  // Progressive: the library would keep the coefficients of all 4.2 gigapixels
  // even at an eighth; refused instead of taking that memory.
  Bytes progressive = MakeJpeg(16, 16, 3, true);
  const std::size_t psof = FrameSizeOffset(progressive);
  ASSERT_NE(psof, 0u);
  progressive[psof] = progressive[psof + 2] = 65000 >> 8;
  progressive[psof + 1] = progressive[psof + 3] = 65000 & 0xFF;
  TJPEGImage p;
  p.LoadFromMemory(progressive.data(), progressive.size(), "huge.jpg");
  // At an eighth the picture size itself would fit, so the refusal expected below has to come from
  // the memory estimate.
  p.SetScale(TJPEGScale::jsEighth);
  try {
    p.Decode();
    ADD_FAILURE() << "decoded";
  } catch (const errors::PictureError& e) {
    EXPECT_NE(std::string(e.what()).find("needs more than 512 MB to decode"), std::string::npos) << e.what();
  }
}

TEST(Jpeg, FailedLoadKeepsThePictureAndDrawPlacesIt) {
  const Bytes good = MakeJpeg(40, 30, 3, false);
  TJPEGImage jpeg;
  jpeg.LoadFromMemory(good.data(), good.size());
  const Bytes bad = {1, 2, 3};
  EXPECT_THROW(jpeg.LoadFromMemory(bad.data(), bad.size()), errors::PictureError);
  EXPECT_THROW(jpeg.LoadFromFile("/nonexistent-venusfit/x.jpg"), errors::IoError);
  EXPECT_EQ(jpeg.Width(), 40);
  platform::TCanvas screen(100, 100, platform::clWhite);
  // The 40 x 30 picture covers x 50..89 and y 60..89. The checks take its first and last pixel and
  // one pixel just outside at each end.
  jpeg.Draw(screen, 50, 60);
  EXPECT_EQ(screen.GetPixel(49, 60), platform::clWhite);
  EXPECT_EQ(screen.GetPixel(50, 60), jpeg.Bitmap().GetPixel(0, 0));
  EXPECT_EQ(screen.GetPixel(89, 89), jpeg.Bitmap().GetPixel(39, 29));
  EXPECT_EQ(screen.GetPixel(90, 90), platform::clWhite);
}

}  // namespace
