/*
 * Runs the results stage against a fresh temporary program directory and compares the files and
 * the screen with golden copies. A test creates the results files, puts circles and inputs into
 * the shared App() state, evaluates them, and reads the files back. The later tests disturb that
 * path with removed, replaced, read-only or size-limited files and expect an error that names the
 * file while the others keep their bytes. Faults that act on a whole process are set up in a
 * forked child, and the parent then inspects the files both share.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "angles/angles.h"
#include "fixtures/application.h"
#include "app/inputs.h"
#include "app/results.h"
#include "app/texts.h"
#include "kernel/drawing.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "fixtures/measurements.h"
#include "kernel/window.h"
#include "measure/fitcsv.h"
#include "platform/canvas.h"
#include "errors/errors.h"

namespace fs = std::filesystem;

namespace {

// Anything that is not a regular file gives a marker text instead of an empty string, so a missing
// file never compares equal to an empty one.
std::string ReadFile(const std::string& path) {
  if (!fs::is_regular_file(path)) return "(no file)";  // a pipe would block the reader
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary mode keeps the bytes as given, and an existing file is replaced, not appended to.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Golden(const std::string& name) {
  return ReadFile(std::string(VENUSFIT_SOURCE_DIR) + "/tests/results/golden/" + name);
}

// Runs `body` in a child process (for process-wide limits and mount
// namespaces) and returns its exit status; 100 and up mean the child failed
// before the part under test.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 101;
    try {
      code = body();
    } catch (...) {
      // An exception must end here, or the child would unwind into its own copy of the test runner
      // and carry on with the remaining tests.
      code = 102;
    }
    // Leaves without exit handlers or flushing of stdio buffers, which the child inherited from
    // the parent and would otherwise output a second time.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status and is reported as 103, so a crash cannot pass
  // for one of the codes the body returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 103;
}

// A run of the program up to the results: English texts, palette, a canvas
// with the bold Courier the adjustment leaves, results files in a fresh
// program directory.
class ResultsRun : public ::testing::Test {
 protected:
  // The order matters: texts are filled before the language letters are applied, and the canvas is
  // attached before the palette is set up. The program directory is set before any test creates
  // files, and it ends in a slash.
  void SetUp() override {
    FreshApplication();
    ResetPalette();
    FillTexts(App());
    ApplyRunSettingLetters(App());
    // The palette is read back through the window canvas: it must be this test's.
    Screen.Resize(640, 480);
    AttachCanvas(Screen);
    InitPalette();
    // mkdtemp writes the chosen name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/venusfit-results-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    App().RunSettings.ProgramDirectory = Dir + "/";
    PrepareScreen(Screen);
    StoreDefaultInputs(App());
  }
  void TearDown() override {
    // The kernel state is global and outlives the fixture, so its pointer to Screen is cleared
    // before Screen is destroyed.
    Kernel.Window.WindowCanvas = nullptr;
    std::error_code ec;
    // The overload with an error code is used so that a failing clean-up does not throw out of
    // TearDown.
    fs::remove_all(Dir, ec);
  }

  // Attaching is a side effect that lasts: whatever is drawn afterwards goes to this canvas until
  // another one is attached.
  static void PrepareScreen(platform::TCanvas& canvas) {
    AttachCanvas(canvas);
    SetFont("Courier", 10, 1);
    SetTextBackground(Kernel.Palette.Black);
  }

  std::string In(const std::string& name) const { return Dir + "/" + name; }
  // Joins the three files into one string for before-and-after comparisons. The names come from
  // the current state, so a test must not reset ResultsFiles between the two calls. The fit file
  // is not included.
  std::string Files() const {
    return ReadFile(In(App().ResultsFiles.PositionFileName)) + "|" + ReadFile(In(App().ResultsFiles.ResultsFileName)) + "|" + ReadFile(In(App().ResultsFiles.PixelFileName));
  }

  // The two measurements of the golden files.
  static void DoubleExposure() { SetDoubleExposureMeasurement(App()); }
  // With one Sun image, circle 1 is the Sun and circle 2 is Venus. Circles 3 and 4 keep what an
  // earlier double exposure left there, so running this after DoubleExposure also shows that they
  // are not evaluated.
  static void SingleExposure() {
    MeasurementInputsRecord& m = App().MeasurementInputs;
    m.PictureDirectory = "/photos/";
    m.PictureName = "single.bmp";
    m.ReductionFactor = 1;
    m.SunImageCount = 1;
    m.ExposureTimeText = "08:30:00";
    m.ExposureTime = 8.5;
    m.RotationAngle = 30 * DegreeFactor;
    App().Adjustment.Circles[1] = {400, 300, 100};
    App().Adjustment.Circles[2] = {450, 250, 5};
  }

  // The screen a golden listing describes: "x;y;colour;text" lines, y as
  // 50+Ns (N line steps of CharHeight + 2) or max-5.
  platform::TCanvas ExpectedScreen(const std::string& listing) {
    platform::TCanvas expected(Screen.Width(), Screen.Height());
    PrepareScreen(expected);
    SetFill(255, Kernel.Palette.Black, Kernel.Palette.Black);
    FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
    SetTextAlignment(0, 0);
    const int step = Kernel.Window.CharHeight + 2;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string x, y, colour;
      std::getline(fields, x, ';');
      std::getline(fields, y, ';');
      std::getline(fields, colour, ';');
      // The text is whatever follows the third semicolon, so it may contain semicolons itself. For
      // "10;50+3s;White;a;b" the fields have 2, 5 and 5 characters; with 3 separators the text
      // starts at 15 and is "a;b".
      const std::string text = line.substr(x.size() + y.size() + colour.size() + 3);
      // Dropping the first three characters of "50+3s" leaves "3s", and stoi stops at the letter,
      // giving 50 + 3 * step. A colour other than "White" is drawn in light red.
      const int top = y == "max-5" ? ScreenMaxY() - 5 : 50 + std::stoi(y.substr(3)) * step;
      PlaceText(std::stoi(x), top, text, colour == "White" ? Kernel.Palette.White : Kernel.Palette.LightRed);
    }
    // The drawing routines still point at the local canvas, which is about to be returned.
    // Attaching Screen again keeps the next evaluation from drawing into it.
    PrepareScreen(Screen);
    return expected;
  }

  void ExpectScreen(const std::string& goldenListing) {
    const platform::TCanvas expected = ExpectedScreen(Golden(goldenListing));
    // Differences are counted and checked once, since a check for each of the 307200 pixels would
    // flood the log when a line moves.
    int differing = 0, white = 0, red = 0;
    for (int y = 0; y < Screen.Height(); ++y)
      for (int x = 0; x < Screen.Width(); ++x) {
        differing += Screen.GetPixel(x, y) != expected.GetPixel(x, y);
        white += expected.GetPixel(x, y) == ShownColour(Kernel.Palette.White);
        red += expected.GetPixel(x, y) == ShownColour(Kernel.Palette.LightRed);
      }
    EXPECT_EQ(differing, 0) << goldenListing;
    // The comparison means something only if the text was drawn.
    EXPECT_GT(white, 1000);
    EXPECT_GT(red, 100);
  }

  std::string Dir;
  platform::TCanvas Screen;
};

TEST_F(ResultsRun, FileNamesFromTheAnswer) {
  struct Case {
    const char* answer;
    const char *position, *results, *pixel, *picture;
  } cases[] = {
      {"venus.txt", "venus.txt", "venusResults.txt", "venusPixel.txt", "venus.bmp"},
      {"run1", "run1.txt", "run1Results.txt", "run1Pixel.txt", "run1.bmp"},
      {"VENUS.TXT", "VENUS.TXT.txt", "VENUS.TXTResults.txt", "VENUS.TXTPixel.txt", "VENUS.TXT.bmp"},
      {"a.txt.old", "a.txt", "aResults.txt", "aPixel.txt", "a.bmp"},
  };
  for (const Case& c : cases) {
    App().ResultsFiles.PositionFileName = c.answer;
    CreateResultsFiles(App());
    EXPECT_EQ(App().ResultsFiles.PositionFileName, c.position);
    EXPECT_EQ(App().ResultsFiles.ResultsFileName, c.results);
    EXPECT_EQ(App().ResultsFiles.PixelFileName, c.pixel);
    EXPECT_EQ(App().ResultsFiles.EvaluationPictureName, c.picture);
    for (const char* name : {c.position, c.results, c.pixel}) EXPECT_TRUE(fs::is_regular_file(In(name))) << name;
  }
}

TEST_F(ResultsRun, NewFilesHoldTheirHeaders) {
  CreateResultsFiles(App());
  EXPECT_EQ(ReadFile(In("venus.txt")),
            "Position of Venus (rho',theta',x',y') on the sun\r\nUT;rho1';theta';x';y';rhoS;picture\r\n");
  EXPECT_EQ(ReadFile(In("venusResults.txt")), "");
  // The golden file of a single exposure serves as the bare header here, because such an
  // evaluation adds nothing to the pixel file.
  EXPECT_EQ(ReadFile(In("venusPixel.txt")), Golden("single_venusPixel.txt"));
  // The picture's name is settled at set-up, but no file is made for it yet.
  EXPECT_FALSE(fs::exists(In("venus.bmp")));
}

TEST_F(ResultsRun, GoldenEvaluations) {
  struct Case {
    const char* name;
    void (*measurement)();
  } cases[] = {{"double", &DoubleExposure}, {"single", &SingleExposure}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the second case like a new run: the state is cleared, then the default name stored,
    // then the files created. Creation moves the first case's files to backups, so the golden
    // comparison sees just one evaluation.
    App().ResultsFiles = ResultsFilesState{};
    StoreDefaultInputs(App());
    CreateResultsFiles(App());
    c.measurement();
    EvaluateMeasurement(App());
    const std::string prefix = std::string(c.name) + "_";
    EXPECT_EQ(ReadFile(In("venus.txt")), Golden(prefix + "venus.txt"));
    EXPECT_EQ(ReadFile(In("venusResults.txt")), Golden(prefix + "venusResults.txt"));
    EXPECT_EQ(ReadFile(In("venusPixel.txt")), Golden(prefix + "venusPixel.txt"));
    ExpectScreen(std::string(c.name) + ".screen");
  }
}

TEST_F(ResultsRun, EvaluationsAppendBelowOneSetOfHeaders) {
  CreateResultsFiles(App());
  DoubleExposure();
  EvaluateMeasurement(App());
  SingleExposure();
  EvaluateMeasurement(App());
  DoubleExposure();
  EvaluateMeasurement(App());
  // Returns a golden file without its first lines, as the part a further evaluation appends. The
  // file must have at least that many CRLF lines, since npos + 2 would wrap round to 1. The
  // position file has 2 header lines, the pixel file 5, and the results file none.
  const auto body = [](const std::string& golden, std::size_t headerLines) {
    std::string text = Golden(golden);
    std::size_t at = 0;
    for (std::size_t k = 0; k < headerLines; ++k) at = text.find("\r\n", at) + 2;
    return text.substr(at);
  };
  const std::string d = Golden("double_venus.txt");
  EXPECT_EQ(ReadFile(In("venus.txt")), d + body("single_venus.txt", 2) + body("double_venus.txt", 2));
  EXPECT_EQ(ReadFile(In("venusResults.txt")),
            Golden("double_venusResults.txt") + Golden("single_venusResults.txt") + Golden("double_venusResults.txt"));
  // The single exposure in the middle leaves no trace in the pixel file, so the two double
  // exposures follow each other directly.
  EXPECT_EQ(ReadFile(In("venusPixel.txt")), Golden("double_venusPixel.txt") + body("double_venusPixel.txt", 5));
}

TEST_F(ResultsRun, ExistingFilesAreKeptAsNumberedBackups) {
  // The new backup takes the highest number present plus one and does not fill gaps: with 1 and 7
  // there, it becomes 8. The "x" is no number and is passed over.
  WriteFile(In("venus.txt"), "results of an earlier run\r\n");
  WriteFile(In("venus.txt.~1~"), "older");
  WriteFile(In("venus.txt.~7~"), "oldest kept");
  WriteFile(In("venus.txt.~x~"), "not a number");
  WriteFile(In("venusPixel.txt"), "pixels of an earlier run\r\n");
  CreateResultsFiles(App());
  EXPECT_EQ(ReadFile(In("venus.txt.~8~")), "results of an earlier run\r\n");
  EXPECT_EQ(ReadFile(In("venus.txt.~1~")), "older");
  EXPECT_EQ(ReadFile(In("venus.txt.~7~")), "oldest kept");
  EXPECT_EQ(ReadFile(In("venusPixel.txt.~1~")), "pixels of an earlier run\r\n");
  // There was no results file before, so nothing had to be kept.
  EXPECT_FALSE(fs::exists(In("venusResults.txt.~1~")));
  EXPECT_EQ(ReadFile(In("venusPixel.txt")), Golden("single_venusPixel.txt"));

  // The next run keeps this run's files too.
  DoubleExposure();
  EvaluateMeasurement(App());
  App().ResultsFiles = ResultsFilesState{};
  StoreDefaultInputs(App());
  CreateResultsFiles(App());
  // Each file counts on its own: the position file goes from 8 to 9, the pixel file from 1 to 2,
  // and the results file gets its first backup.
  EXPECT_EQ(ReadFile(In("venus.txt.~9~")), Golden("double_venus.txt"));
  EXPECT_EQ(ReadFile(In("venusResults.txt.~1~")), Golden("double_venusResults.txt"));
  EXPECT_EQ(ReadFile(In("venusPixel.txt.~2~")), Golden("double_venusPixel.txt"));
  EXPECT_EQ(ReadFile(In("venusResults.txt")), "");
}

TEST_F(ResultsRun, CreationErrorsNameTheFile) {
  fs::create_directory(In("venusResults.txt"));
  try {
    CreateResultsFiles(App());
    FAIL() << "no error";
  } catch (const errors::IoError& e) {
    EXPECT_NE(std::string(e.what()).find(In("venusResults.txt")), std::string::npos) << e.what();
  }
  // A directory in the way is neither renamed to a backup nor removed.
  EXPECT_TRUE(fs::is_directory(In("venusResults.txt")));

  App().RunSettings.ProgramDirectory = Dir + "/missing/";
  try {
    CreateResultsFiles(App());
    FAIL() << "no error";
  } catch (const errors::IoError& e) {
    EXPECT_NE(std::string(e.what()).find(Dir + "/missing/venus.txt"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
}

// Goes through nine combinations, each of the three files with each kind of change, and builds a
// new run with one good evaluation before each.
TEST_F(ResultsRun, AFileRemovedOrReplacedAfterSetUpIsAnErrorAndNothingIsWritten) {
  enum Change { Removed, Directory, Pipe };
  for (Change change : {Removed, Directory, Pipe}) {
    for (int which = 0; which < 3; ++which) {
      App().ResultsFiles = ResultsFilesState{};
      StoreDefaultInputs(App());
      CreateResultsFiles(App());
      DoubleExposure();
      EvaluateMeasurement(App());
      const std::string name = which == 0 ? App().ResultsFiles.PositionFileName : which == 1 ? App().ResultsFiles.ResultsFileName : App().ResultsFiles.PixelFileName;
      SCOPED_TRACE(name + (change == Removed ? " removed" : change == Directory ? " replaced by a directory" : " replaced by a pipe"));
      fs::remove(In(name));
      if (change == Directory) fs::create_directory(In(name));
      if (change == Pipe) {
        // Opening a pipe for writing normally waits for a reader, so an evaluation that simply
        // opened the file would hang here instead of failing.
        ASSERT_EQ(mkfifo(In(name).c_str(), 0666), 0);
      }
      // Taken after the change, so the changed file reads as the marker text in all three cases
      // and the comparison is about the other two.
      const std::string before = Files();
      try {
        EvaluateMeasurement(App());
        ADD_FAILURE() << "no error";
      } catch (const errors::IoError& e) {
        EXPECT_NE(std::string(e.what()).find(In(name)), std::string::npos) << e.what();
      }
      EXPECT_EQ(Files(), before);
      EXPECT_EQ(fs::exists(In(name)), change != Removed);  // never created again
      // Clears the name for the next round, because set-up refuses a directory in that place.
      // remove_all also copes with the name being absent already.
      fs::remove_all(In(name));
    }
  }
}

TEST_F(ResultsRun, AReadOnlyFileIsAnErrorAndNothingIsWritten) {
  CreateResultsFiles(App());
  DoubleExposure();
  EvaluateMeasurement(App());
  const std::string before = Files();
  // Permission bits do not stop root; a read-only mount stops everyone.
  const int status = InChild([&] {
    if (geteuid() != 0) {
      // The changed mode outlasts the child, which does no harm: the parent only reads the file,
      // and removing it depends on the directory's permissions.
      if (chmod(In(App().ResultsFiles.ResultsFileName).c_str(), 0444) != 0) return 110;
    } else {
      // The child gets its own mount table, so the mounts below vanish with it and need no
      // undoing.
      if (unshare(CLONE_NEWNS) != 0) return 111;
      // Mounts are often shared between namespaces; without making them private first, the
      // read-only mount could spread back to the parent.
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 112;
      // Binding the directory onto itself turns it into a mount point, which the next call can
      // make read-only without touching the rest of the file system.
      if (mount(Dir.c_str(), Dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return 112;
      if (mount(nullptr, Dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) return 112;
    }
    try {
      EvaluateMeasurement(App());
    } catch (const errors::IoError& e) {
      const std::string m = e.what();
      // Either name is accepted because the two ways differ: chmod protects only the results file,
      // while the read-only mount stops the position file as well.
      return m.find(In(App().ResultsFiles.PositionFileName)) != std::string::npos || m.find(In(App().ResultsFiles.ResultsFileName)) != std::string::npos ? 0
                                                                                                                  : 2;
    }
    return 1;
  });
  // Only a refused namespace or mount skips the test. A failing chmod returns 110 and counts as a
  // failure.
  if (status == 111 || status == 112) GTEST_SKIP() << "no mount namespace for a read-only results folder here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Files(), before);
}

// The second file of an evaluation takes only part of its lines: the first
// file, written already, is cut back too, so that all three stay as they were.
TEST_F(ResultsRun, AShortWriteInTheSecondFileLeavesAllThreeAsTheyWere) {
  CreateResultsFiles(App());
  DoubleExposure();
  EvaluateMeasurement(App());
  const std::string results = ReadFile(In(App().ResultsFiles.ResultsFileName));
  const std::string before = Files();
  // Room for the picture line and the empty line of the next evaluation,
  // and a part of the next line; the other two files stay below the limit.
  const rlim_t limit = results.size() + Golden("double_venusResults.txt").find("Sun 1") + 5;
  // The limit holds for every file the child writes, so the position file must have room for its
  // new lines, or the error would arise in the first file instead of the second.
  ASSERT_LT(ReadFile(In(App().ResultsFiles.PositionFileName)).size() + 400, limit);
  const int status = InChild([&] {
    // Going over the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets
    // the write fail with an error code that the program can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit r{limit, limit};
    // The hard limit is lowered too and an ordinary process cannot raise it again, which is why
    // this runs in a child.
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 110;
    try {
      EvaluateMeasurement(App());
    } catch (const errors::IoError& e) {
      return std::string(e.what()).find(In(App().ResultsFiles.ResultsFileName)) != std::string::npos ? 0 : 2;
    }
    return 1;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Files(), before);
}

TEST_F(ResultsRun, CirclesThatCannotBeEvaluatedChangeNothing) {
  CreateResultsFiles(App());
  DoubleExposure();
  // In a double exposure circle 2 is the second Sun, and a radius of zero would leave nothing to
  // divide by.
  App().Adjustment.Circles[2].r = 0;
  const std::string before = Files();
  // Paints the whole canvas in a colour of its own, so the check at the end shows that the refusal
  // comes before the screen is cleared or written.
  std::fill(Screen.Data(), Screen.Data() + 640 * 480, platform::RGB(1, 2, 3));
  EXPECT_THROW(EvaluateMeasurement(App()), std::invalid_argument);
  // Puts the valid circles back, so that the second refusal is due to the missing shift alone and
  // not to the zero radius.
  DoubleExposure();
  App().Adjustment.Circles[2].x = App().Adjustment.Circles[1].x;  // Sun 2 on Sun 1: no shift
  App().Adjustment.Circles[2].y = App().Adjustment.Circles[1].y;
  EXPECT_THROW(EvaluateMeasurement(App()), std::invalid_argument);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Screen.GetPixel(320, 240), platform::RGB(1, 2, 3));
}

// The precise file of the fit, base + "Fit.csv", is never made at set-up:
// it keeps what earlier runs wrote and gets the lines of every evaluation,
// hand or fit, in the same all-or-nothing append as the other three.
TEST_F(ResultsRun, TheFitFileKeepsEveryRunAndGrowsWithEveryEvaluation) {
  const std::string earlier = measure::FitCsvHeader() + "an earlier run\n";
  WriteFile(In("venusFit.csv"), earlier);
  CreateResultsFiles(App());
  EXPECT_EQ(ReadFile(In("venusFit.csv")), earlier);
  EXPECT_FALSE(fs::exists(In("venusFit.csv.~1~")));
  DoubleExposure();
  EvaluateMeasurement(App());
  SingleExposure();
  EvaluateMeasurement(App());
  const std::string fit = ReadFile(In("venusFit.csv"));
  // Five lines: the header and the earlier run's line, two for the double exposure with its two
  // Venus images, and one for the single exposure.
  ASSERT_EQ(std::count(fit.begin(), fit.end(), '\n'), 2 + 2 + 1);
  EXPECT_EQ(fit.substr(0, earlier.size()), earlier);
  // Hand circles in pixels of the full-size photograph, without sigmas.
  EXPECT_NE(fit.find(",2,hand,"), std::string::npos) << fit;
  // The empty fields after the radius are the sigmas, which circles set by hand do not have.
  EXPECT_NE(fit.find(",800,600,200,,,,"), std::string::npos) << fit;
  EXPECT_NE(fit.find("/photos/single.bmp,08:30:00,1,hand,"), std::string::npos) << fit;

  // Made with its header when missing.
  fs::remove(In("venusFit.csv"));
  // Unlike the other three files, whose absence is an error, a missing fit file is simply made
  // again.
  EvaluateMeasurement(App());
  EXPECT_EQ(ReadFile(In("venusFit.csv")).substr(0, measure::FitCsvHeader().size()), measure::FitCsvHeader());
}

TEST_F(ResultsRun, AFitFileThatCannotBeWrittenLeavesTheOtherThreeAsTheyWere) {
  CreateResultsFiles(App());
  DoubleExposure();
  EvaluateMeasurement(App());
  const std::string before = Files();
  // A directory under the fit file's name makes the append fail there, and the lines for the other
  // three files must then not remain.
  fs::remove(In("venusFit.csv"));
  fs::create_directory(In("venusFit.csv"));
  try {
    EvaluateMeasurement(App());
    ADD_FAILURE() << "no error";
  } catch (const errors::IoError& e) {
    EXPECT_NE(std::string(e.what()).find(In("venusFit.csv")), std::string::npos) << e.what();
  }
  EXPECT_EQ(Files(), before);
}

// Only the words from the text table change with the language; fixed parts such as "Pixel position
// of" and "relative Position of" stay English. The degree sign is expected as the single byte B0.
TEST_F(ResultsRun, GermanLabelsWithEnglishLiterals) {
  App().RunSettings.LanguageLetter = 'g';
  ApplyRunSettingLetters(App());
  CreateResultsFiles(App());
  DoubleExposure();
  EvaluateMeasurement(App());
  const std::string results = ReadFile(In(App().ResultsFiles.ResultsFileName));
  EXPECT_NE(results.find("    Pixel position of Sonne 1: x:800, y:600, r:200\r\n"), std::string::npos);
  EXPECT_NE(results.find("    Richtung der Verschiebung:   0.0\xB0\r\n"), std::string::npos);
  EXPECT_NE(results.find("            Positionswinkel 1: 135.00\xB0\r\n"), std::string::npos);
  EXPECT_NE(results.find("        Winkelradius der Sonne 17.5'\r\n"), std::string::npos);
  EXPECT_NE(results.find(" relative Position of Venus 2:\r\n"), std::string::npos);
}

}  // namespace
