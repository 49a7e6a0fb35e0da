// Loading the photograph and the reduction-factor question, driven through
// the replay host's dialog answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/inputs.h"
#include "app/picture.h"
#include "app/texts.h"
#include "kernel/window.h"
#include "fixtures/make_jpeg.h"
#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/jpeg.h"
#include "platform/scripted/scripted_host.h"

namespace {

using platform::ScriptedHost;

std::string TempFile(const std::string& name, const Bytes& bytes) {
  const std::string path = ::testing::TempDir() + "venusfit_load_" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  return path;
}

// Runs `step` once on the first tick, against the dialog answers in `replay`.
int RunOnce(ScriptedHost& host, const std::function<void()>& step) {
  bool done = false;
  return RunProgram(host, [] {}, [&] {
    if (done || !Grundfenster.Active()) return;
    done = true;
    step();
  });
}

class PictureLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMeasurementInputs();
    ResetRunSettings();
    FillTexts();
    MeasurementInputs.ReductionFactorText = "2";
  }
  void TearDown() override { ResetMeasurementInputs(); }

  // Loads `path` as a JPEG and chooses the factor on a client area of w x h.
  int LoadJpeg(ScriptedHost& host, const std::string& path) {
    return RunOnce(host, [&] {
      MeasurementInputs.PictureName = std::filesystem::path(path).filename().string();
      DecidePictureKind();
      LoadPicture(path, MeasurementInputs.PictureWidth, MeasurementInputs.PictureHeight);
      ChooseReductionFactor();
    });
  }
};

TEST(PictureKind, JpegByNameInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"photo.jpeg", true}, {"PHOTO.JPG", true},  {"x.jpg.bmp", true}, {"Sonne.Jpg", true},
      {"photo.jpe", false}, {"photo.png", false}, {"photo.bmp", false}, {"jpg", false},
  };
  for (auto [name, jpeg] : cases) {
    EXPECT_EQ(PictureNameIsJpeg(name), jpeg) << name;
    MeasurementInputs.PictureName = name;
    DecidePictureKind();
    EXPECT_EQ(MeasurementInputs.PictureIsJpeg, jpeg) << name;
  }
}

TEST_F(PictureLoad, AsksForTheFactorOnlyWhenThePictureReachesTheClientSize) {
  const struct {
    int Width, Height;
    bool Asks;
  } cases[] = {{200, 150, true}, {199, 149, false}, {200, 149, true}, {199, 150, true}};
  for (const auto& c : cases) {
    const std::string path = TempFile("edge.jpg", MakeJpeg(c.Width, c.Height, 3, false));
    ScriptedHost host(c.Asks ? "answer 2\n" : "", "t", 200, 150);
    EXPECT_EQ(LoadJpeg(host, path), 0);
    EXPECT_EQ(host.Dialogs().size(), c.Asks ? 1u : 0u) << c.Width << " x " << c.Height;
    EXPECT_EQ(MeasurementInputs.ReductionFactor, c.Asks ? 2 : 1);
    EXPECT_EQ(MeasurementInputs.PictureWidth, c.Width);
    std::filesystem::remove(path);
  }
}

TEST_F(PictureLoad, RefusesFactorThreeAndDecodesAtTheChosenScale) {
  const std::string path = TempFile("big.jpg", MakeJpeg(3000, 2000, 3, false));
  ScriptedHost host("answer 3\nanswer 2\n", "t", 1600, 1000);
  EXPECT_EQ(LoadJpeg(host, path), 0);
  ASSERT_EQ(host.Dialogs().size(), 2u);
  EXPECT_EQ(host.Dialogs()[0].Prompt, "Factor of size reduction (1,2,4,8)");
  EXPECT_EQ(host.Dialogs()[0].Offered, "2");
  EXPECT_EQ(host.Dialogs()[1].Offered, "3");
  EXPECT_EQ(MeasurementInputs.ReductionFactor, 2);
  EXPECT_EQ(MeasurementInputs.ReductionFactorText, "2");
  EXPECT_EQ(MeasurementInputs.PictureWidth, 3000);
  EXPECT_EQ(MeasurementInputs.PictureHeight, 2000);
  const platform::TCanvas& decoded = MeasurementInputs.JpegPicture->Bitmap();
  EXPECT_EQ(decoded.Width(), 1500);
  EXPECT_EQ(decoded.Height(), 1000);

  // A small JPEG after it reports its own full size, not a reduced one.
  const std::string small = TempFile("small.jpg", MakeJpeg(640, 480, 3, false));
  ScriptedHost host2("answer 4\n", "t", 1600, 1000);
  MeasurementInputs.ReductionFactorText = "4";
  EXPECT_EQ(LoadJpeg(host2, path), 0);
  EXPECT_EQ(MeasurementInputs.ReductionFactor, 4);
  ScriptedHost host3("", "t", 1600, 1000);
  EXPECT_EQ(LoadJpeg(host3, small), 0);
  EXPECT_EQ(MeasurementInputs.PictureWidth, 640);
  EXPECT_EQ(MeasurementInputs.PictureHeight, 480);
  EXPECT_EQ(MeasurementInputs.ReductionFactor, 1);
  EXPECT_EQ(MeasurementInputs.JpegPicture->Scale(), platform::TJPEGScale::jsFullSize);
  std::filesystem::remove(path);
  std::filesystem::remove(small);
}

TEST_F(PictureLoad, RefusesAFactorAtWhichThePictureWouldBeTooLarge) {
  Bytes file = MakeJpeg(16, 16, 3, false);
  for (std::size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = file[i + 7] = 65000 >> 8;
      file[i + 6] = file[i + 8] = 65000 & 0xFF;
      break;
    }
  }
  const std::string path = TempFile("huge.jpg", file);
  ScriptedHost host("answer 1\nanswer 4\nanswer 8\n", "t", 800, 600);
  EXPECT_EQ(LoadJpeg(host, path), 0);
  EXPECT_EQ(host.Dialogs().size(), 3u);
  EXPECT_EQ(MeasurementInputs.ReductionFactor, 8);
  EXPECT_EQ(MeasurementInputs.JpegPicture->Width(), 8125);
  std::filesystem::remove(path);
}

TEST_F(PictureLoad, BmpIsNeverReducedAndAFailedLoadKeepsThePicture) {
  platform::TBitmap big;
  big.SetSize(300, 200);
  const std::string bmpPath = ::testing::TempDir() + "venusfit_load_big.bmp";
  big.SaveToFile(bmpPath);
  ScriptedHost host("", "t", 200, 150);
  EXPECT_EQ(RunOnce(host,
                    [&] {
                      MeasurementInputs.PictureName = "big.bmp";
                      DecidePictureKind();
                      LoadPicture(bmpPath, MeasurementInputs.PictureWidth, MeasurementInputs.PictureHeight);
                      ChooseReductionFactor();
                    }),
            0);
  EXPECT_TRUE(host.Dialogs().empty());
  EXPECT_EQ(MeasurementInputs.ReductionFactor, 1);
  EXPECT_EQ(MeasurementInputs.PictureWidth, 300);

  // A BMP under a JPEG name, and the reverse: refused, the old objects stay.
  const std::string jpegPath = TempFile("good.jpg", MakeJpeg(50, 40, 3, false));
  MeasurementInputs.PictureIsJpeg = true;
  int w = 0, h = 0;
  LoadPicture(jpegPath, w, h);
  const platform::TJPEGImage* jpeg = MeasurementInputs.JpegPicture.get();
  EXPECT_THROW(LoadPicture(bmpPath, w, h), platform::PictureError);
  EXPECT_EQ(MeasurementInputs.JpegPicture.get(), jpeg);
  EXPECT_EQ(MeasurementInputs.JpegPicture->Width(), 50);
  MeasurementInputs.PictureIsJpeg = false;
  EXPECT_THROW(LoadPicture(jpegPath, w, h), platform::PictureError);
  EXPECT_EQ(MeasurementInputs.BitmapPicture->Width(), 300);
  std::filesystem::remove(bmpPath);
  std::filesystem::remove(jpegPath);
}

}  // namespace
