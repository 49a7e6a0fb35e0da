// Faults met by the whole program, driven by replays: each is reported
// (an error the host shows), the program goes on or ends cleanly, and every
// results line written before the fault is still on the disk.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/application.h"
#include "pictures/bitmap.h"
#include "platform/replay.h"
#include "fault_fixture.h"
#include "replay_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReplayRun;
using e2e::RunReplay;
using faults::ReadWhole;

const char* const ResultsQuestion = "Name of the file in which the results will be written";
const char* const OpenDialogTitle = "open image file";
const char* const ResultsFiles[3] = {"venus.txt", "venusResults.txt", "venusPixel.txt"};
// Header lines of the three files.
const int HeaderLines[3] = {2, 0, 5};

std::string DemoReplay() { return ReadWhole(std::string(VENUSFIT_SOURCE_DIR) + "/examples/demo.replay"); }

// The demo's answers and keys without its closing F9: one whole measurement.
std::string Measurement() {
  std::string replay = DemoReplay();
  replay.erase(replay.rfind("key F9"));
  return replay;
}
// The same without the answer to the results file question.
std::string MeasurementAfterSetUp() {
  std::string replay = Measurement();
  replay.erase(replay.find("\nok\n") + 1, 3);
  return replay;
}
// Esc, the sample again, and its circles confirmed where they start.
const char* const SecondMeasurement =
    "key Escape\nopen Ostel0800.jpg\nok\nok\nok\nok\nok\nok\nok\nok\n"
    "key Return\nkey Return\nkey PageDown 7\nkey Return\nkey Right 2\nkey Return\n";

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

std::array<std::string, 3> ResultsIn(const std::string& folder) {
  return {ReadWhole(folder + "/" + ResultsFiles[0]), ReadWhole(folder + "/" + ResultsFiles[1]),
          ReadWhole(folder + "/" + ResultsFiles[2])};
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string AllErrors(const ReplayRun& run) {
  std::string all;
  for (const std::string& e : run.Errors) all += e + "\n";
  return all;
}

void CopySample(const std::string& folder) {
  fs::copy_file(std::string(VENUSFIT_SOURCE_DIR) + "/examples/Ostel0800.jpg", folder + "/Ostel0800.jpg");
}

TEST(ProgramFaults, ReadOnlyProgramFolderAtSetUpIsReportedAndAskedAgain) {
  faults::TempFolder folder;
  CopySample(folder.Path());
  faults::ReadOnly readOnly(folder.Path());
  const ReplayRun run = RunReplay(folder.Path(), "ok\ncancel\n");
  EXPECT_EQ(run.Status, 1) << run.Failure;
  ASSERT_EQ(run.Errors.size(), 1u);
  EXPECT_TRUE(Contains(run.Errors[0], folder / "venus.txt")) << run.Errors[0];
  EXPECT_TRUE(Contains(run.Errors[0], "Read-only") || Contains(run.Errors[0], "Permission")) << run.Errors[0];
  EXPECT_EQ(std::count(run.Prompts.begin(), run.Prompts.end(), ResultsQuestion), 2);
  EXPECT_FALSE(fs::exists(folder / "venus.txt"));
}

// Between the first and the second evaluation one results file changes; the
// second evaluation is refused with the file named, Return offers it again,
// and once the file is back it appends one whole evaluation below the first.
TEST(ProgramFaults, AResultsFileChangedBetweenTwoEvaluations) {
  enum Change { Removed, MadeReadOnly, ReplacedByFolder, LinkToFullDevice };
  struct Row {
    Change What;
    int File;
    const char* Name;
  };
  const Row rows[] = {{Removed, 0, "removed"},
                      {MadeReadOnly, 1, "made read-only"},
                      {ReplacedByFolder, 2, "replaced by a folder"},
                      {LinkToFullDevice, 0, "a link to /dev/full"}};
  for (const Row& row : rows) {
    faults::TempFolder folder;
    CopySample(folder.Path());
    const std::string path = folder / ResultsFiles[row.File];
    SCOPED_TRACE(path + " " + row.Name);
    std::array<std::string, 3> first;
    std::unique_ptr<faults::ReadOnly> readOnly;
    int waits = 0;
    e2e::ReplayOptions options;
    options.OnWait = [&] {
      ++waits;
      if (waits == 2) {  // before the second evaluation
        first = ResultsIn(folder.Path());
        if (row.What == MadeReadOnly) {
          readOnly = std::make_unique<faults::ReadOnly>(path);
          return;
        }
        fs::remove(path);
        if (row.What == ReplacedByFolder) fs::create_directory(path);
        if (row.What == LinkToFullDevice) fs::create_symlink("/dev/full", path);
      } else if (waits == 3) {  // the completion offered again: the file is back
        readOnly.reset();
        fs::remove_all(path);
        faults::WriteWhole(path, first[row.File]);
      }
    };
    const ReplayRun run = RunReplay(folder.Path(), Measurement() + SecondMeasurement + "key Return\n", options);
    EXPECT_EQ(run.Status, 1) << run.Failure;
    EXPECT_EQ(waits, 3);
    ASSERT_EQ(run.Errors.size(), 1u) << AllErrors(run);
    EXPECT_TRUE(Contains(run.Errors[0], path)) << run.Errors[0];
    EXPECT_TRUE(App().Screen.EvaluationDone);
    const std::array<std::string, 3> last = ResultsIn(folder.Path());
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(ResultsFiles[k]);
      EXPECT_TRUE(faults::OnlyWholeLinesAdded(first[k], last[k]));
      // Exactly one more evaluation: as many lines as the first added.
      EXPECT_EQ(Lines(last[k]) - Lines(first[k]), Lines(first[k]) - HeaderLines[k]);
    }
  }
}

// The disk fills up before the first evaluation: the evaluation, a GIF and,
// when Return offers the completion again, the evaluation picture are refused
// for want of room; the results files keep their headers.
TEST(ProgramFaults, DiskFullForResultsEvaluationPictureAndGif) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  faults::TempFolder folder;
  // Room for the photograph and one evaluation picture of 1920 x 1080.
  faults::SmallDisk disk(folder.Path(), 16384);
  ASSERT_TRUE(disk.Available());
  CopySample(folder.Path());
  std::array<std::string, 3> headers;
  e2e::ReplayOptions options;
  int waits = 0;
  options.OnWait = [&] {
    if (++waits > 1) return;
    headers = ResultsIn(folder.Path());
    // The picture just written gone, the disk full: the next one finds no room.
    fs::remove(folder / "venus.bmp");
    disk.Fill();
  };
  const ReplayRun run = RunReplay(folder.Path(), Measurement() + "key F9\nkey Return\n", options);
  EXPECT_EQ(run.Status, 1) << run.Failure;
  const std::string errors = AllErrors(run);
  ASSERT_EQ(run.Errors.size(), 3u) << errors;
  EXPECT_TRUE(Contains(run.Errors[0], folder / "venusResults.txt")) << errors;
  EXPECT_TRUE(Contains(run.Errors[1], "Ergebnis01.gif")) << errors;
  EXPECT_TRUE(Contains(run.Errors[2], "venus.bmp")) << errors;
  for (const std::string& e : run.Errors) EXPECT_TRUE(Contains(e, "No space left")) << e;
  EXPECT_EQ(ResultsIn(folder.Path()), headers);
  EXPECT_EQ(Lines(headers[0]), HeaderLines[0]);
}

// The photograph's folder, where the pictures go, is read-only: the
// evaluation picture and a GIF are refused, the program goes on.
TEST(ProgramFaults, ReadOnlyCurrentFolderForEvaluationPictureAndGif) {
  faults::TempFolder folder;
  fs::create_directory(folder / "photos");
  CopySample(folder / "photos");
  std::string replay = Measurement();
  const std::string open = "open Ostel0800.jpg";
  replay.replace(replay.find(open), open.size(), "open photos/Ostel0800.jpg");
  faults::ReadOnly readOnly(folder / "photos");
  const ReplayRun run = RunReplay(folder.Path(), replay + "key F9\n");
  EXPECT_EQ(run.Status, 1) << run.Failure;
  const std::string errors = AllErrors(run);
  ASSERT_EQ(run.Errors.size(), 2u) << errors;
  EXPECT_TRUE(Contains(run.Errors[0], "venus.bmp")) << errors;
  EXPECT_TRUE(Contains(run.Errors[1], "Ergebnis01.gif")) << errors;
  for (const std::string& e : run.Errors) EXPECT_TRUE(Contains(e, "Read-only") || Contains(e, "Permission")) << e;
  // No evaluation without its picture: the results files hold their headers.
  const std::array<std::string, 3> results = ResultsIn(folder.Path());
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Lines(results[k]), HeaderLines[k]) << ResultsFiles[k];
}

std::string WithJpegSize(std::string jpeg, int width, int height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto m = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
      jpeg[i + 5] = static_cast<char>(height >> 8);
      jpeg[i + 6] = static_cast<char>(height);
      jpeg[i + 7] = static_cast<char>(width >> 8);
      jpeg[i + 8] = static_cast<char>(width);
      break;
    }
  }
  return jpeg;
}

// A damaged photograph chosen in the open dialog: reported, the open dialog
// comes back, and the sample chosen then is measured.
TEST(ProgramFaults, DamagedPhotographsAreReportedAndTheOpenDialogComesBack) {
  const std::string jpeg = ReadWhole(std::string(VENUSFIT_SOURCE_DIR) + "/examples/Ostel0800.jpg");
  std::string bmp;
  {
    faults::TempFolder made;
    pictures::TBitmap picture;
    picture.SetSize(64, 48);
    picture.SaveToFile(made / "made.bmp");
    bmp = ReadWhole(made / "made.bmp");
  }
  // The data is decoded as soon as the factor is chosen: nothing more is asked.
  const char* const answers = "ok\n";  // the factor
  struct Row {
    const char* Name;
    std::string Bytes;
    std::string AnswersBeforeTheError;
  };
  const std::string bmpHeader = std::string("BM") + std::string(12, '\0') + std::string("\x28\0\0\0", 4) +
                                std::string("\x60\xEA\0\0\x60\xEA\0\0\x01\0\x18\0", 12) + std::string(24, '\0');
  const std::vector<Row> rows = {
      {"empty.jpg", "", ""},
      {"empty.bmp", "", ""},
      {"cut.jpg", jpeg.substr(0, 300), ""},
      {"cut-half.jpg", jpeg.substr(0, jpeg.size() / 2), answers},
      {"cut-end.jpg", jpeg.substr(0, jpeg.size() - 2), answers},
      {"photo.bmp", jpeg, ""},  // a JPEG named .bmp
      {"picture.jpg", bmp, ""},  // a BMP named .jpg
      {"cut.bmp", bmp.substr(0, bmp.size() / 2), ""},
      {"notes.jpg", "Venus transit 2004, clear sky\r\n", ""},
      {"huge.bmp", bmpHeader, ""},  // 60000 x 60000 pixels
      // The factor question refuses 2 and takes 8; the data then runs out.
      {"huge.jpg", WithJpegSize(jpeg, 60000, 60000), "answer 2\nanswer 8\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    faults::TempFolder folder;
    CopySample(folder.Path());
    faults::WriteWhole(folder / row.Name, row.Bytes);
    const std::string replay =
        "ok\nopen " + std::string(row.Name) + "\n" + row.AnswersBeforeTheError + MeasurementAfterSetUp();
    const ReplayRun run = RunReplay(folder.Path(), replay);
    ASSERT_EQ(run.Status, 1) << run.Failure;
    ASSERT_EQ(run.Errors.size(), 1u) << AllErrors(run);
    EXPECT_TRUE(Contains(run.Errors[0], row.Name)) << run.Errors[0];
    EXPECT_EQ(std::count(run.Prompts.begin(), run.Prompts.end(), OpenDialogTitle), 2);
    EXPECT_TRUE(App().Screen.EvaluationDone);
    EXPECT_EQ(Lines(ResultsIn(folder.Path())[0]), HeaderLines[0] + 2);
  }
}

// A replay naming a missing photograph: the open dialog simply asks again,
// as it does for any name that is no readable file. A photograph that
// vanishes after that check is a case of picture_faults_test.cpp.
TEST(ProgramFaults, AMissingPhotographBringsTheOpenDialogBack) {
  faults::TempFolder folder;
  const ReplayRun run = RunReplay(folder.Path(), "ok\nopen gone.jpg\nopen gone.bmp\ncancel\n");
  EXPECT_EQ(run.Status, 0) << run.Failure;
  EXPECT_TRUE(run.Errors.empty()) << AllErrors(run);
  EXPECT_EQ(std::count(run.Prompts.begin(), run.Prompts.end(), OpenDialogTitle), 3);
}

// A results file name as long as the longest line of a replay: refused by
// the system, reported, and the question comes again.
TEST(ProgramFaults, AVeryLongAnswerIsReportedAndAskedAgain) {
  faults::TempFolder folder;
  const ReplayRun run =
      RunReplay(folder.Path(), "answer " + std::string(platform::MaxReplayLineBytes - 7, 'v') + "\nok\ncancel\n");
  EXPECT_EQ(run.Status, 1) << run.Failure;
  ASSERT_EQ(run.Errors.size(), 1u) << AllErrors(run);
  EXPECT_TRUE(Contains(run.Errors[0], "too long")) << run.Errors[0].substr(run.Errors[0].size() - 200);
  EXPECT_EQ(std::count(run.Prompts.begin(), run.Prompts.end(), ResultsQuestion), 2);
  EXPECT_TRUE(fs::exists(folder / "venus.txt"));
}

#ifdef VENUSFIT_EXECUTABLE
// Replay files the reader cannot take: the executable stops with status 2
// and names the line, whatever the bytes.
TEST(ProgramFaults, DamagedReplayFilesStopWithTheLineNumber) {
  struct Row {
    const char* Name;
    std::string Text;
    const char* Line;
  };
  std::string junk = "ok\n";
  for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 151 + 7) & 0xFF));
  const std::vector<Row> rows = {
      {"binary junk", junk, "line 2"},
      {"NUL bytes", std::string("ok\n\0\0\0key F1\n", 13), "line 2"},
      {"a long key name", "ok\n# comment\nkey " + std::string(200000, 'F') + "\n", "line 3"},
      {"a long comment, then junk", "#" + std::string(platform::MaxReplayLineBytes - 1, '-') + "\nanswer x\nkeys\n",
       "line 3"},
      {"a comment beyond the longest line", "ok\n#" + std::string(1 << 20, '-') + "\nanswer x\n", "line 2"},
      // 4 KB asking for 300 million keys.
      {"a million keys, many times", [] {
         std::string keys;
         for (int i = 0; i < 300; ++i) keys += "key a 1000000\n";
         return keys;
       }(),
       "line 2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    faults::TempFolder folder;
    faults::WriteWhole(folder / "bad.replay", row.Text);
    const std::string command = "cd '" + folder.Path() + "' && '" VENUSFIT_EXECUTABLE "' --replay bad.replay 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output.substr(0, 400);
    EXPECT_EQ(WEXITSTATUS(status), 2) << output.substr(0, 400);
    EXPECT_TRUE(Contains(output, std::string("bad.replay ") + row.Line)) << output.substr(0, 400);
  }
}
#endif

}  // namespace
