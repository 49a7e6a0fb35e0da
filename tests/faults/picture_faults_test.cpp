// Damaged photographs and failing picture saves: each is reported (a
// PictureError or IoError naming the file and what is wrong), nothing
// crashes, and the picture objects stay usable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/picture.h"
#include "fault_fixture.h"
#include "fixtures/make_jpeg.h"
#include "imagefiles/capture.h"
#include "kernel/input.h"
#include "kernel/palette.h"
#include "kernel/window.h"
#include "pictures/bitmap.h"
#include "platform/canvas.h"
#include "errors/errors.h"
#include "pictures/jpeg.h"

namespace fs = std::filesystem;
using faults::ReadWhole;
using faults::WriteWhole;

namespace {

std::string Sample() { return ReadWhole(std::string(VENUSFIT_SOURCE_DIR) + "/examples/Ostel0800.jpg"); }

// Gets the bytes by saving a 40 x 30 bitmap as made.bmp in the given folder and reading it back,
// then removes the file so the folder holds nothing extra. Both gradients stay below 256 (39 * 6 =
// 234, 29 * 8 = 232), so a pixel's colour tells its place: (5, 5) is RGB(30, 40, 99).
std::string SmallBmp(const std::string& folder) {
  pictures::TBitmap b;
  b.SetSize(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) b.Canvas.SetPixel(x, y, platform::RGB(x * 6, y * 8, 99));
  const std::string path = folder + "/made.bmp";
  b.SaveToFile(path);
  std::string bytes = ReadWhole(path);
  fs::remove(path);
  return bytes;
}

// A small progressive JPEG made with libjpeg.
std::string ProgressiveJpeg() {
  const Bytes jpeg = MakeJpeg(32, 32, 3, true);
  return std::string(jpeg.begin(), jpeg.end());
}

// Overwrites four bytes in place, lowest first, as BMP stores its numbers: 60000 (0xEA60) becomes
// 60 EA 00 00. The string must already reach at + 4, since operator[] does not extend it.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// The JPEG's frame header (SOF0/SOF2) claims width x height.
std::string WithJpegSize(std::string jpeg, int width, int height) {
  // Starts behind the two-byte start marker and takes the first FF C0 or FF C2 pair. The bound
  // keeps i + 8, the last byte written below, inside the string.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto m = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
      // After the marker come two length bytes and one precision byte, then the height before the
      // width, each high byte first: 60000 is written as EA 60. The compressed data is left as it
      // was, so only the claimed size grows.
      jpeg[i + 5] = static_cast<char>(height >> 8);
      jpeg[i + 6] = static_cast<char>(height);
      jpeg[i + 7] = static_cast<char>(width >> 8);
      jpeg[i + 8] = static_cast<char>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}


// Loads as the program does, JPEG or BMP by the name, and decodes at the
// first reduction factor at which the picture fits.
void LoadAsTheProgramDoes(const std::string& path) {
  if (PictureNameIsJpeg(path)) {
    pictures::TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    // Tries 1, 2 and 4 and settles on 8 without asking whether that fits, so a picture too large
    // even then still goes on to Decode.
    int factor = 1;
    while (factor < 8 && !jpeg.FitsAtFactor(factor)) factor *= 2;
    jpeg.SetScale(pictures::ScaleOfFactor(factor));
    // Reading the header is not enough: a file cut inside its image data can get through
    // LoadFromFile, and its damage shows only here. The scale has to be set before.
    jpeg.Decode();
  } else {
    pictures::TBitmap bitmap;
    bitmap.LoadFromFile(path);
  }
}

TEST(PictureFaults, DamagedPhotographsAreRefusedWithTheirReason) {
  faults::TempFolder folder;
  const std::string jpeg = Sample();
  const std::string bmp = SmallBmp(folder.Path());
  // Makes sure that the cuts at 300 bytes and at half the length really shorten the file; substr
  // past the end would return it whole.
  ASSERT_GT(jpeg.size(), 10000u);
  std::string hugeBmp = bmp;
  // Offsets 18 and 22 hold the width and height: 14 bytes of file header and the 4-byte size field
  // of the info header come first. The pixel data still belongs to 40 x 30.
  Put32(hugeBmp, 18, 60000);
  Put32(hugeBmp, 22, 60000);

  struct Case {
    // The ending chooses the loader, so photo-jpeg.bmp reaches the bitmap reader with JPEG bytes.
    std::string Name;
    std::string Bytes;
    std::string Reason;  // part of the message
  };
  // The BMP cuts move through the format: 10 bytes end inside the 14-byte file header, 30 inside
  // the 40-byte info header, and 54 leave both headers whole with no pixel behind them.
  const std::vector<Case> cases = {
      {"empty.jpg", "", "not a readable JPEG"},
      {"empty.bmp", "", "too short"},
      {"cut2.jpg", jpeg.substr(0, 2), "not a readable JPEG"},
      {"cut300.jpg", jpeg.substr(0, 300), ""},
      {"cuthalf.jpg", jpeg.substr(0, jpeg.size() / 2), ""},
      {"cutend.jpg", jpeg.substr(0, jpeg.size() - 2), ""},
      {"cut10.bmp", bmp.substr(0, 10), "too short"},
      {"cut30.bmp", bmp.substr(0, 30), "header truncated"},
      {"cut54.bmp", bmp.substr(0, 54), "pixel data offset"},
      {"cuthalf.bmp", bmp.substr(0, bmp.size() / 2), "pixel data truncated"},
      {"cutend.bmp", bmp.substr(0, bmp.size() - 1), "pixel data truncated"},
      {"photo-jpeg.bmp", jpeg, "not a BMP file"},
      {"picture-bmp.jpg", bmp, "not a readable JPEG"},
      {"notes.jpg", "Venus transit, 8 June 2004\r\nclear sky\r\n", "not a readable JPEG"},
      {"huge.bmp", hugeBmp, "too large"},
      {"huge.jpg", WithJpegSize(jpeg, 60000, 60000), ""},
      // Its header alone would have the decoder take gigabytes.
      {"huge-progressive.jpg", WithJpegSize(ProgressiveJpeg(), 60000, 60000), "needs more than 512 MB to decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = folder / c.Name;
    WriteWhole(path, c.Bytes);
    // Only a PictureError counts as a refusal. An exception of another type leaves the loop, fails
    // the test and keeps the later rows from running.
    try {
      LoadAsTheProgramDoes(path);
      ADD_FAILURE() << "loaded";
    } catch (const errors::PictureError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(path), std::string::npos) << m;
      EXPECT_NE(m.find(c.Reason), std::string::npos) << m;
    }
  }
}

TEST(PictureFaults, APhotographVanishingBetweenDialogAndLoading) {
  faults::TempFolder folder;
  for (const std::string name : {"gone.jpg", "gone.bmp"}) {
    const std::string path = folder / name;
    WriteWhole(path, name == std::string("gone.jpg") ? Sample() : SmallBmp(folder.Path()));
    // The availability check passes while the file exists; removing it afterwards means the loader
    // itself must notice the loss.
    ASSERT_TRUE(FileAvailable(path));
    fs::remove(path);
    try {
      LoadAsTheProgramDoes(path);
      ADD_FAILURE() << "loaded";
    } catch (const errors::IoError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(path), std::string::npos) << m;
      EXPECT_NE(m.find("No such file"), std::string::npos) << m;
    }
  }
}

// A refused picture leaves the one loaded before it alone.
TEST(PictureFaults, ARefusedPictureKeepsThePreviousOne) {
  faults::TempFolder folder;
  const std::string good = folder / "good.bmp";
  WriteWhole(good, SmallBmp(folder.Path()));
  // 60 bytes keep the 54 header bytes and a few of pixel data, so the size is readable and the
  // refusal comes late, when a careless loader might already have replaced the old picture.
  WriteWhole(folder / "bad.bmp", SmallBmp(folder.Path()).substr(0, 60));
  pictures::TBitmap bitmap;
  bitmap.LoadFromFile(good);
  EXPECT_THROW(bitmap.LoadFromFile(folder / "bad.bmp"), errors::PictureError);
  EXPECT_EQ(bitmap.Width(), 40);
  EXPECT_EQ(bitmap.Canvas.GetPixel(5, 5), platform::RGB(30, 40, 99));

  WriteWhole(folder / "good.jpg", Sample());
  WriteWhole(folder / "bad.jpg", "no JPEG");
  pictures::TJPEGImage jpeg;
  jpeg.LoadFromFile(folder / "good.jpg");
  const int width = jpeg.FullWidth();
  EXPECT_THROW(jpeg.LoadFromFile(folder / "bad.jpg"), errors::PictureError);
  EXPECT_EQ(jpeg.FullWidth(), width);
}

// Saving the evaluation picture (BMP) and a screen picture (GIF) into a
// folder that refuses them: each row a fault, both pictures.
class SaveFaults : public ::testing::Test {
 protected:
  // The canvas is attached before InitPalette, which asks it for the colours it shows, and the red
  // line is drawn last because it needs the palette.
  void SetUp() override {
    ResetWindow();
    Screen.Resize(320, 200, platform::clBlack);
    AttachCanvas(Screen);
    ResetPalette();
    InitPalette();
    for (int x = 0; x < 320; ++x) Screen.SetPixel(x, 100, ShownColour(Kernel.Palette.LightRed));
    // With a null buffer getcwd allocates the string itself, so it is copied and freed here.
    char* cwd = getcwd(nullptr, 0);
    Cwd = cwd;
    free(cwd);
  }
  void TearDown() override {
    // The current folder belongs to the whole process, so it is restored here even when an ASSERT
    // left the test early.
    EXPECT_EQ(chdir(Cwd.c_str()), 0);
    // The window must not keep pointing at Screen, which is destroyed with the fixture.
    Kernel.Window.WindowCanvas = nullptr;
  }

  platform::TCanvas Screen;
  std::string Cwd;
};

TEST_F(SaveFaults, ThePictureSavesReportEveryFault) {
  enum Fault { ReadOnlyFolder, LinkToFullDevice, FullDisk };
  // Indexed by Fault, so the order must match the enum.
  const char* faultNames[] = {"current folder read-only", "a link to /dev/full", "disk full"};
  struct Picture {
    const char* Name;
    std::function<void(const std::string&)> Save;
  };
  const Picture pictures[] = {
      {"venus.bmp", [](const std::string& n) { SaveRegionBmp(n, 0, 0, ScreenMaxX(), ScreenMaxY()); }},
      {"Ergebnis01.gif", [](const std::string& n) { SaveRegionGif(n, 0, 0, ScreenMaxX(), ScreenMaxY()); }},
  };
  for (Fault fault : {ReadOnlyFolder, LinkToFullDevice, FullDisk}) {
    for (const Picture& picture : pictures) {
      SCOPED_TRACE(std::string(picture.Name) + ", " + faultNames[fault]);
      // Leaves out only the disk rows; GTEST_SKIP would end the other faults too.
      if (fault == FullDisk && geteuid() != 0) continue;  // mounting needs root
      faults::TempFolder folder;
      // Declared after folder, both guards are destroyed before it, also on an early return.
      std::unique_ptr<faults::ReadOnly> readOnly;
      std::unique_ptr<faults::SmallDisk> disk;
      WriteWhole(folder / "venus.txt", "results stay\r\n");
      if (fault == ReadOnlyFolder) readOnly = std::make_unique<faults::ReadOnly>(folder.Path());
      // Opening the name follows the link and succeeds; it is the writing that fails for want of
      // space.
      if (fault == LinkToFullDevice) fs::create_symlink("/dev/full", folder / picture.Name);
      if (fault == FullDisk) {
        // Mounting over the folder hides what it held, so venus.txt is written again on the new
        // disk, before Fill takes the room.
        fs::remove(folder / "venus.txt");
        disk = std::make_unique<faults::SmallDisk>(folder.Path(), 512);
        ASSERT_TRUE(disk->Available());
        WriteWhole(folder / "venus.txt", "results stay\r\n");
        disk->Fill();
      }
      ASSERT_EQ(chdir(folder.Path().c_str()), 0);
      try {
        // The bare name is resolved against the current folder, hence the chdir before each save.
        picture.Save(picture.Name);
        ADD_FAILURE() << "saved";
      } catch (const errors::IoError& e) {
        EXPECT_NE(std::string(e.what()).find(picture.Name), std::string::npos) << e.what();
      }
      EXPECT_EQ(ReadWhole(folder / "venus.txt"), "results stay\r\n");
      ASSERT_EQ(chdir(Cwd.c_str()), 0);
      // With room again the same save succeeds.
      readOnly.reset();
      if (disk) disk->Free();
      // Otherwise the second save would follow the link to the full device again.
      if (fault == LinkToFullDevice) fs::remove(folder / picture.Name);
      ASSERT_EQ(chdir(folder.Path().c_str()), 0);
      picture.Save(picture.Name);
      EXPECT_GT(fs::file_size(picture.Name), 100u);
      // Leaves the folder before the guards are destroyed at the end of the pass: a mounted file
      // system stays busy while it is a process's current folder.
      ASSERT_EQ(chdir(Cwd.c_str()), 0);
    }
  }
}

}  // namespace
