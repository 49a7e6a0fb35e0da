// Faults of the disk while the results files are created and appended to:
// each is reported as an IoError naming the file, and every line written
// before it stays intact.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "angles/angles.h"
#include "fixtures/application.h"
#include "app/inputs.h"
#include "app/results.h"
#include "app/texts.h"
#include "fault_fixture.h"
#include "fixtures/measurements.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "platform/canvas.h"
#include "errors/errors.h"

namespace fs = std::filesystem;
using faults::ReadWhole;

namespace {

class ResultsFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWindow();
    // First: the palette asks the window's canvas which colours it shows.
    Screen.Resize(640, 480);
    AttachCanvas(Screen);
    FreshApplication();
    ResetPalette();
    FillTexts(App());
    ApplyRunSettingLetters(App());
    InitPalette();
    UseFolder(Folder.Path());
    SetFont("Courier", 10, 1);
    SetTextBackground(Kernel.Palette.Black);
    StoreDefaultInputs(App());
  }

  void TearDown() override { Kernel.Window.WindowCanvas = nullptr; }

  void UseFolder(const std::string& folder) {
    Dir = folder;
    App().RunSettings.ProgramDirectory = folder + "/";
  }

  static void Measurement() { SetDoubleExposureMeasurement(App()); }

  std::string In(const std::string& name) const { return Dir + "/" + name; }
  std::string Names(int which) const {
    return which == 0 ? App().ResultsFiles.PositionFileName : which == 1 ? App().ResultsFiles.ResultsFileName : App().ResultsFiles.PixelFileName;
  }
  std::array<std::string, 3> Contents() const {
    return {ReadWhole(In(App().ResultsFiles.PositionFileName)), ReadWhole(In(App().ResultsFiles.ResultsFileName)), ReadWhole(In(App().ResultsFiles.PixelFileName))};
  }
  std::string Files() const {
    return ReadWhole(In(App().ResultsFiles.PositionFileName)) + "|" + ReadWhole(In(App().ResultsFiles.ResultsFileName)) + "|" + ReadWhole(In(App().ResultsFiles.PixelFileName));
  }

  faults::TempFolder Folder;
  std::string Dir;
  platform::TCanvas Screen;
};

// Runs `action`, which must raise an IoError whose message names `path`.
template <class F>
void ExpectIoErrorNaming(F action, const std::string& path) {
  try {
    action();
    ADD_FAILURE() << "no error";
  } catch (const errors::IoError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

TEST_F(ResultsFaults, ReadOnlyProgramFolderAtSetUp) {
  // Results of an earlier run stay as they are, unrenamed.
  faults::WriteWhole(In("venus.txt"), "an earlier run\r\n");
  {
    faults::ReadOnly readOnly(Dir);
    ExpectIoErrorNaming([] { CreateResultsFiles(App()); }, In("venus.txt"));
  }
  EXPECT_EQ(ReadWhole(In("venus.txt")), "an earlier run\r\n");
  EXPECT_FALSE(fs::exists(In("venusResults.txt")));
  fs::remove(In("venus.txt"));
  {
    faults::ReadOnly readOnly(Dir);
    App().ResultsFiles.PositionFileName = "venus.txt";
    ExpectIoErrorNaming([] { CreateResultsFiles(App()); }, In("venus.txt"));
  }
  EXPECT_TRUE(fs::is_empty(Dir));
  // Asked again once the folder can be written: the set-up succeeds.
  App().ResultsFiles.PositionFileName = "venus.txt";
  CreateResultsFiles(App());
  EXPECT_TRUE(fs::exists(In("venusPixel.txt")));
}

// One results file changed between two evaluations: each change a row.
TEST_F(ResultsFaults, AResultsFileChangedBetweenEvaluations) {
  enum Change { Removed, MadeReadOnly, ReplacedByFolder, LinkToFullDevice };
  const char* names[] = {"removed", "made read-only", "replaced by a folder", "a link to /dev/full"};
  for (Change change : {Removed, MadeReadOnly, ReplacedByFolder, LinkToFullDevice}) {
    for (int which = 0; which < 3; ++which) {
      faults::TempFolder folder;
      UseFolder(folder.Path());
      App().ResultsFiles = ResultsFilesState{};
      StoreDefaultInputs(App());
      CreateResultsFiles(App());
      Measurement();
      EvaluateMeasurement(App());
      const std::string name = In(Names(which));
      SCOPED_TRACE(name + " " + names[change]);
      std::string before;
      {
        std::unique_ptr<faults::ReadOnly> readOnly;
        if (change == MadeReadOnly) {
          readOnly = std::make_unique<faults::ReadOnly>(name);
        } else {
          fs::remove(name);
          if (change == ReplacedByFolder) fs::create_directory(name);
          if (change == LinkToFullDevice) fs::create_symlink("/dev/full", name);
        }
        before = Files();
        ExpectIoErrorNaming([] { EvaluateMeasurement(App()); }, name);
        EXPECT_EQ(Files(), before);
      }
      EXPECT_EQ(fs::exists(name), change != Removed) << "a missing results file is never created again";
      // Put right, the next evaluation appends below the lines of the first.
      if (change != MadeReadOnly) {
        fs::remove_all(name);
        faults::WriteWhole(name, "restored\r\n");
      }
      const std::array<std::string, 3> restored = Contents();
      EvaluateMeasurement(App());
      const std::array<std::string, 3> appended = Contents();
      for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(faults::OnlyWholeLinesAdded(restored[k], appended[k])) << Names(k);
        EXPECT_GT(appended[k].size(), restored[k].size()) << Names(k);
      }
    }
  }
}

// A disk that fills up while the evaluations are appended: the evaluation
// that meets the full disk raises an IoError naming a results file, the
// files hold only whole lines, and once there is room again the next
// evaluation appends whole.
TEST_F(ResultsFaults, DiskFullWhileAppending) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  faults::TempFolder mountPoint;
  faults::SmallDisk disk(mountPoint.Path(), 64);
  ASSERT_TRUE(disk.Available());
  UseFolder(mountPoint.Path());
  CreateResultsFiles(App());
  Measurement();
  disk.Fill();
  std::array<std::string, 3> before = Contents();
  bool failed = false;
  // The files' last pages still have room; the fault comes when one of them
  // needs a new page.
  for (int i = 0; i < 200 && !failed; ++i) {
    try {
      EvaluateMeasurement(App());
    } catch (const errors::IoError& e) {
      failed = true;
      const std::string m = e.what();
      EXPECT_TRUE(m.find(In(App().ResultsFiles.PositionFileName)) != std::string::npos ||
                  m.find(In(App().ResultsFiles.ResultsFileName)) != std::string::npos || m.find(In(App().ResultsFiles.PixelFileName)) != std::string::npos)
          << m;
    }
    const std::array<std::string, 3> now = Contents();
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(faults::OnlyWholeLinesAdded(before[k], now[k])) << Names(k);
    before = now;
  }
  EXPECT_TRUE(failed) << "the disk never filled up";
  disk.Free();
  EvaluateMeasurement(App());
  const std::array<std::string, 3> after = Contents();
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(faults::OnlyWholeLinesAdded(before[k], after[k])) << Names(k);
    EXPECT_GT(after[k].size(), before[k].size()) << Names(k);
  }
}

// An evaluation is all or nothing: the disk is full when the second file
// needs room, after the first file has taken its lines. All three files are
// left exactly as before, and with room again the evaluation is whole.
TEST_F(ResultsFaults, AFullDiskInTheSecondFileLeavesAllThreeAsTheyWere) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  faults::TempFolder mountPoint;
  faults::SmallDisk disk(mountPoint.Path(), 64);
  ASSERT_TRUE(disk.Available());
  UseFolder(mountPoint.Path());
  CreateResultsFiles(App());
  Measurement();
  EvaluateMeasurement(App());
  // The results file ends on a page boundary, so its next line needs a new
  // page; the position file's last page still has room for its lines.
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::string results = ReadWhole(In(App().ResultsFiles.ResultsFileName));
  ASSERT_LT(results.size() + 10, page);
  const std::size_t pad = page - results.size();
  results += std::string(pad - 2, 'x') + "\r\n";
  faults::WriteWhole(In(App().ResultsFiles.ResultsFileName), results);
  ASSERT_LT(ReadWhole(In(App().ResultsFiles.PositionFileName)).size() + 400, page);
  disk.Fill();
  const std::array<std::string, 3> before = Contents();

  ExpectIoErrorNaming([] { EvaluateMeasurement(App()); }, In(App().ResultsFiles.ResultsFileName));
  EXPECT_EQ(Contents(), before);

  disk.Free();
  EvaluateMeasurement(App());
  const std::array<std::string, 3> after = Contents();
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(faults::OnlyWholeLinesAdded(before[k], after[k])) << Names(k);
    EXPECT_GT(after[k].size(), before[k].size()) << Names(k);
  }
}

}  // namespace
