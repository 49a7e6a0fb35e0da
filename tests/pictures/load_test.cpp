// Loading the photograph and the reduction-factor question, driven through
// the replay host's dialog answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "fixtures/application.h"
#include "app/inputs.h"
#include "app/picture.h"
#include "app/texts.h"
#include "kernel/program.h"
#include "kernel/window.h"
#include "fixtures/make_jpeg.h"
#include "fixtures/make_pictures.h"
#include "pictures/bitmap.h"
#include "errors/errors.h"
#include "pictures/jpeg.h"
#include "platform/scripted/scripted_host.h"

namespace {

using platform::ScriptedHost;

// Returns once the stream has closed, so the loader sees the whole file. Callers delete it
// themselves.
std::string TempFile(const std::string& name, const Bytes& bytes) {
  const std::string path = ::testing::TempDir() + "venusfit_load_" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  return path;
}

// Runs `step` once on the first tick, against the dialog answers in `replay`.
int RunOnce(ScriptedHost& host, const std::function<void()>& step) {
  // Ticks that come before the window is active are passed over. The flag is set before step()
  // runs, so a step that throws or causes another tick is not started again. The result is the
  // program's exit code, 0 after a run without a reported error.
  bool done = false;
  return RunProgram(host, [] {}, [&] {
    if (done || !Grundfenster.Active()) return;
    done = true;
    step();
  });
}

// The tests work on the one shared App(), so it is renewed before and after each of them;
// otherwise a picture or factor from one test would reach the next.
class PictureLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshApplication();
    FillTexts(App());
    // This text is the answer the factor question offers first.
    App().MeasurementInputs.ReductionFactorText = "2";
  }
  void TearDown() override { FreshApplication(); }

  // Loads `path` as a JPEG and chooses the factor on a client area of w x h.
  int LoadJpeg(ScriptedHost& host, const std::string& path) { return Load(host, path); }
  // Loads `path` as its name says and chooses the factor.
  int Load(ScriptedHost& host, const std::string& path) {
    // The order matters: the kind is decided from the name, loading follows that kind and fills in
    // width and height, and the factor question depends on this size.
    return RunOnce(host, [&] {
      App().MeasurementInputs.PictureName = std::filesystem::path(path).filename().string();
      DecidePictureKind(App());
      LoadPicture(App(), path, App().MeasurementInputs.PictureWidth, App().MeasurementInputs.PictureHeight);
      ChooseReductionFactor(App());
    });
  }
};

TEST(PictureKind, JpegByNameInAnyCase) {
  // The extension counts anywhere in the name, as x.jpg.bmp shows, but needs its dot, so plain
  // "jpg" does not match.
  const std::pair<const char*, bool> cases[] = {
      {"photo.jpeg", true}, {"PHOTO.JPG", true},  {"x.jpg.bmp", true}, {"Sonne.Jpg", true},
      {"photo.jpe", false}, {"photo.png", false}, {"photo.bmp", false}, {"jpg", false},
  };
  for (auto [name, jpeg] : cases) EXPECT_EQ(PictureNameIsJpeg(name), jpeg) << name;
}

// Names ending in .bmp, .jpg or .jpeg keep the name rule; any other is read
// by content, and the kind in use stays until the file is loaded.
TEST(PictureKind, OtherNamesAreReadByContent) {
  const struct {
    const char* Name;
    bool ByContent, Jpeg;
  } cases[] = {
      {"photo.jpeg", false, true}, {"PHOTO.JPG", false, true}, {"x.jpg.bmp", false, true},
      {"photo.BMP", false, false}, {"photo.png", true, false},  {"photo.jpe", true, false},
      {"x.jpg.TIF", true, false},  {"sun.fits", true, false},   {"jpg", true, false},
  };
  for (const auto& c : cases) {
    // Reset in every round, so a true value can only come from DecidePictureKind. For names read
    // by content the false must survive.
    App().MeasurementInputs.PictureIsJpeg = false;
    App().MeasurementInputs.PictureName = c.Name;
    DecidePictureKind(App());
    EXPECT_EQ(PictureNameGivesFormat(c.Name), !c.ByContent) << c.Name;
    EXPECT_EQ(App().MeasurementInputs.PictureByContent, c.ByContent) << c.Name;
    EXPECT_EQ(App().MeasurementInputs.PictureIsJpeg, c.Jpeg) << c.Name;
  }
}

TEST_F(PictureLoad, AsksForTheFactorOnlyWhenThePictureReachesTheClientSize) {
  // Reaching one side of the 200 x 150 client area is enough to be asked; 199 x 149 is the largest
  // size that stays below both.
  const struct {
    int Width, Height;
    bool Asks;
  } cases[] = {{200, 150, true}, {199, 149, false}, {200, 149, true}, {199, 150, true}};
  for (const auto& c : cases) {
    const std::string path = TempFile("edge.jpg", MakeJpeg(c.Width, c.Height, 3, false));
    // The script is empty where no question is expected, and the number of dialogs is checked as
    // well.
    ScriptedHost host(c.Asks ? "answer 2\n" : "", "t", 200, 150);
    EXPECT_EQ(LoadJpeg(host, path), 0);
    EXPECT_EQ(host.Dialogs().size(), c.Asks ? 1u : 0u) << c.Width << " x " << c.Height;
    EXPECT_EQ(App().MeasurementInputs.ReductionFactor, c.Asks ? 2 : 1);
    EXPECT_EQ(App().MeasurementInputs.PictureWidth, c.Width);
    std::filesystem::remove(path);
  }
}

TEST_F(PictureLoad, RefusesFactorThreeAndDecodesAtTheChosenScale) {
  const std::string path = TempFile("big.jpg", MakeJpeg(3000, 2000, 3, false));
  // 3 is not among the allowed factors, so the question comes a second time and offers the refused
  // text again.
  ScriptedHost host("answer 3\nanswer 2\n", "t", 1600, 1000);
  EXPECT_EQ(LoadJpeg(host, path), 0);
  ASSERT_EQ(host.Dialogs().size(), 2u);
  EXPECT_EQ(host.Dialogs()[0].Prompt, "Factor of size reduction (1,2,4,8)");
  EXPECT_EQ(host.Dialogs()[0].Offered, "2");
  EXPECT_EQ(host.Dialogs()[1].Offered, "3");
  EXPECT_EQ(App().MeasurementInputs.ReductionFactor, 2);
  EXPECT_EQ(App().MeasurementInputs.ReductionFactorText, "2");
  // The stored size remains that of the full photograph; only the decoded canvas shrinks, here to
  // 1500 x 1000.
  EXPECT_EQ(App().MeasurementInputs.PictureWidth, 3000);
  EXPECT_EQ(App().MeasurementInputs.PictureHeight, 2000);
  const platform::TCanvas& decoded = App().MeasurementInputs.JpegPicture->Bitmap();
  EXPECT_EQ(decoded.Width(), 1500);
  EXPECT_EQ(decoded.Height(), 1000);

  // A small JPEG after it reports its own full size, not a reduced one.
  const std::string small = TempFile("small.jpg", MakeJpeg(640, 480, 3, false));
  ScriptedHost host2("answer 4\n", "t", 1600, 1000);
  App().MeasurementInputs.ReductionFactorText = "4";
  EXPECT_EQ(LoadJpeg(host2, path), 0);
  EXPECT_EQ(App().MeasurementInputs.ReductionFactor, 4);
  // 640 x 480 is below the 1600 x 1000 client area, so nothing is asked and the factor 4 left by
  // the previous load must return to 1.
  ScriptedHost host3("", "t", 1600, 1000);
  EXPECT_EQ(LoadJpeg(host3, small), 0);
  EXPECT_EQ(App().MeasurementInputs.PictureWidth, 640);
  EXPECT_EQ(App().MeasurementInputs.PictureHeight, 480);
  EXPECT_EQ(App().MeasurementInputs.ReductionFactor, 1);
  EXPECT_EQ(App().MeasurementInputs.JpegPicture->Scale(), pictures::TJPEGScale::jsFullSize);
  std::filesystem::remove(path);
  std::filesystem::remove(small);
}

TEST_F(PictureLoad, RefusesAFactorAtWhichThePictureWouldBeTooLarge) {
  Bytes file = MakeJpeg(16, 16, 3, false);
  // Writes 65000 x 65000 into the baseline frame header and leaves the data alone: height at i +
  // 5, width at i + 7, high byte first.
  for (std::size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = file[i + 7] = 65000 >> 8;
      file[i + 6] = file[i + 8] = 65000 & 0xFF;
      break;
    }
  }
  const std::string path = TempFile("huge.jpg", file);
  // Factors 1 and 4 would leave sides of 65000 and 16250 and are asked again; 8 gives 8125 and is
  // taken. That makes three dialogs.
  ScriptedHost host("answer 1\nanswer 4\nanswer 8\n", "t", 800, 600);
  // The 16 x 16 pixels of data run out at the chosen factor: reported.
  EXPECT_EQ(LoadJpeg(host, path), 1);
  EXPECT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Dialogs().size(), 3u);
  // The chosen factor stays in place even though decoding with it then failed.
  EXPECT_EQ(App().MeasurementInputs.ReductionFactor, 8);
  EXPECT_EQ(App().MeasurementInputs.JpegPicture->Width(), 8125);
  std::filesystem::remove(path);
}

TEST_F(PictureLoad, BmpIsNeverReducedAndAFailedLoadKeepsThePicture) {
  pictures::TBitmap big;
  // Larger than the 200 x 150 client area on both sides, so a JPEG of this size would bring up the
  // question.
  big.SetSize(300, 200);
  const std::string bmpPath = ::testing::TempDir() + "venusfit_load_big.bmp";
  big.SaveToFile(bmpPath);
  ScriptedHost host("", "t", 200, 150);
  EXPECT_EQ(RunOnce(host,
                    [&] {
                      App().MeasurementInputs.PictureName = "big.bmp";
                      DecidePictureKind(App());
                      LoadPicture(App(), bmpPath, App().MeasurementInputs.PictureWidth, App().MeasurementInputs.PictureHeight);
                      ChooseReductionFactor(App());
                    }),
            0);
  EXPECT_TRUE(host.Dialogs().empty());
  EXPECT_EQ(App().MeasurementInputs.ReductionFactor, 1);
  EXPECT_EQ(App().MeasurementInputs.PictureWidth, 300);

  // A BMP under a JPEG name, and the reverse: refused, the old objects stay.
  const std::string jpegPath = TempFile("good.jpg", MakeJpeg(50, 40, 3, false));
  // Sets the kind directly, without going through the name, so that each file can be offered to
  // the wrong reader.
  App().MeasurementInputs.PictureIsJpeg = true;
  int w = 0, h = 0;
  LoadPicture(App(), jpegPath, w, h);
  // Kept to compare identity: a failed load must leave this very object in place, not an equal
  // copy.
  const pictures::TJPEGImage* jpeg = App().MeasurementInputs.JpegPicture.get();
  EXPECT_THROW(LoadPicture(App(), bmpPath, w, h), errors::PictureError);
  EXPECT_EQ(App().MeasurementInputs.JpegPicture.get(), jpeg);
  EXPECT_EQ(App().MeasurementInputs.JpegPicture->Width(), 50);
  App().MeasurementInputs.PictureIsJpeg = false;
  EXPECT_THROW(LoadPicture(App(), jpegPath, w, h), errors::PictureError);
  // This is still the bitmap from the first half of the test; the refused JPEG has not replaced
  // it.
  EXPECT_EQ(App().MeasurementInputs.BitmapPicture->Width(), 300);
  std::filesystem::remove(bmpPath);
  std::filesystem::remove(jpegPath);
}

// PNG, TIFF and FITS photographs, found by content, are shown by the JPEG
// object and reduced like a JPEG when larger than the window.
TEST_F(PictureLoad, OtherFormatsByContentAskForTheFactorLikeAJpeg) {
  const pictures::Samples sun = pictures::Sun(300, 200, 3, 16);
  std::vector<double> grey;
  // Takes the first of the three channels of every pixel, as this FITS picture has a single plane.
  for (int i = 0; i < 300 * 200; ++i) grey.push_back(sun.Values[static_cast<std::size_t>(i) * 3]);
  pictures::FitsOptions fits;
  // A FITS reader adds this offset to each stored value, which lets 0..65535 fit signed 16-bit
  // integers.
  fits.Bzero = 32768;
  const struct {
    const char* Name;
    Bytes File;
    const char* Format;
  } cases[] = {
      {"sun.tif", pictures::WriteTiff(sun), "TIFF"},
      {"sun.PNG", pictures::WritePng(sun), "PNG"},
      {"sun.fits", pictures::WriteFits(grey, 300, 200, fits), "FITS"},
      {"sun.jpe", MakeJpeg(300, 200, 3, false), "JPEG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = TempFile(c.Name, c.File);
    App().MeasurementInputs.ReductionFactorText = "2";
    ScriptedHost host("answer 2\n", "t", 200, 150);
    EXPECT_EQ(Load(host, path), 0);
    EXPECT_EQ(host.Dialogs().size(), 1u);
    // The flag also becomes true for TIFF, PNG and FITS, since it selects the object that shows
    // the picture. The actual format is found in Photograph.Info().
    EXPECT_TRUE(App().MeasurementInputs.PictureIsJpeg);
    EXPECT_EQ(App().MeasurementInputs.Photograph.Info().Format, c.Format);
    EXPECT_EQ(App().MeasurementInputs.PictureWidth, 300);
    EXPECT_EQ(App().MeasurementInputs.ReductionFactor, 2);
    const platform::TCanvas& shown = App().MeasurementInputs.JpegPicture->Bitmap();
    // Half of 300 x 200, so the factor reduces the other formats too.
    EXPECT_EQ(shown.Width(), 150);
    EXPECT_EQ(shown.Height(), 100);
    std::filesystem::remove(path);
  }
}

TEST_F(PictureLoad, DamagedPhotographByContentKeepsThePictureInUse) {
  const std::string good = TempFile("good.jpg", MakeJpeg(50, 40, 3, false));
  ScriptedHost host("", "t", 200, 150);
  // The picture loaded here is the state that both failures below must leave untouched.
  ASSERT_EQ(LoadJpeg(host, good), 0);
  const pictures::TJPEGImage* shown = App().MeasurementInputs.JpegPicture.get();

  Bytes png = pictures::WritePng(pictures::Noise(64, 64, 3, 16));
  // A PNG ends with a 12-byte end chunk after the 4-byte checksum of the data chunk, so 30 bytes
  // from the end lies before both.
  png[png.size() - 30] ^= 0xFF;  // inside the compressed data: the header reads well
  const std::string bad = TempFile("bad.png", png);
  App().MeasurementInputs.PictureName = "bad.png";
  DecidePictureKind(App());
  int w = 0, h = 0;
  // The header is valid, so the error appears only while the data is read. The picture, its kind
  // and its format must not have been exchanged by then.
  EXPECT_THROW(LoadPicture(App(), bad, w, h), errors::PictureError);
  EXPECT_TRUE(App().MeasurementInputs.PictureIsJpeg);
  EXPECT_EQ(App().MeasurementInputs.JpegPicture.get(), shown);
  EXPECT_EQ(App().MeasurementInputs.Photograph.Info().Format, "JPEG");

  // A PNG under a BMP name is read as BMP, as the name says, and refused.
  const std::string misnamed = TempFile("png.bmp", pictures::WritePng(pictures::Noise(8, 8, 3, 8)));
  App().MeasurementInputs.PictureName = "png.bmp";
  DecidePictureKind(App());
  EXPECT_THROW(LoadPicture(App(), misnamed, w, h), errors::PictureError);
  // A failed BMP load must not touch the description of the photograph in use either.
  EXPECT_EQ(App().MeasurementInputs.Photograph.Info().Format, "JPEG");
  for (const std::string& path : {good, bad, misnamed}) std::filesystem::remove(path);
}

}  // namespace
