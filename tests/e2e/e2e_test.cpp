// The whole program through replays: every file a measurement writes, the
// commands of the adjustment and the recoveries from errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <set>
#include <string>

#include "fixtures/application.h"
#include "app/inputs.h"
#include "app/transit.h"
#include "kernel/palette.h"
#include "pictures/bitmap.h"
#include "platform/replay.h"
#include "replay_fixture.h"

namespace {

using namespace e2e;

constexpr platform::Colour LightRedColour = platform::RGB(252, 40, 40);
constexpr platform::Colour WhiteColour = platform::RGB(255, 255, 255);

fs::path Golden(const std::string& name) { return fs::path(VENUSFIT_SOURCE_DIR) / "tests" / "e2e" / "golden" / name; }

// The folder of a run appears in the results files; the goldens hold "<folder>/".
std::string WithoutFolder(std::string text, const fs::path& folder) {
  const std::string path = folder.string() + "/";
  for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at))
    text.replace(at, path.size(), "<folder>/");
  return text;
}

// VENUSFIT_WRITE_GOLDEN=1 writes the goldens from the run instead; check
// them by hand before committing.
void ExpectGolden(const fs::path& folder, const std::string& file, const std::string& golden) {
  SCOPED_TRACE(file);
  const std::string written = WithoutFolder(ReadFile(folder / file), folder);
  if (const char* update = std::getenv("VENUSFIT_WRITE_GOLDEN"); update && std::string(update) == "1") {
    WriteFile(Golden(golden), written);
    return;
  }
  EXPECT_EQ(written, ReadFile(Golden(golden)));
}

std::string SampleReplay() { return ReadFile(fs::path(VENUSFIT_SOURCE_DIR) / "examples" / "demo.replay"); }

// The answers and keys that measure the sample, without the F9 at the end.
std::string SampleMeasurement() {
  std::string replay = SampleReplay();
  replay.erase(replay.rfind("key F9"));
  return replay;
}

// The replay without its first line, the answer to the results file question.
std::string WithoutResultsName(std::string replay) {
  replay.erase(replay.find("\nok\n") + 1, 3);
  return replay;
}

fs::path CopySample(const fs::path& folder) {
  fs::copy_file(SamplePhotograph(), folder / "Ostel0800.jpg");
  return folder / "Ostel0800.jpg";
}

bool AnyPixel(const platform::TCanvas& screen, int x1, int y1, int x2, int y2, platform::Colour colour) {
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x)
      if (screen.GetPixel(x, y) == colour) return true;
  return false;
}

TEST(EndToEnd, DemoReplayMeasuresTheSampleWithinOneScreenPixelOfTheTruth) {
  ScratchFolder folder;
  CopySample(folder.Path());
  ReplayRun run = RunReplay(folder.Path(), SampleReplay());
  ASSERT_EQ(run.Status, 0) << run.Failure;
  EXPECT_TRUE(run.Errors.empty()) << run.Errors.front();

  // Truth from transitgen (examples/Ostel0800.truth.txt). One screen pixel is
  // two pixels of the photograph: 1/200 of the Sun's radius on the screen.
  ASSERT_EQ(App().MeasurementInputs.ReductionFactor, 2);
  EvaluationResult result = ComputeTransitPosition(App());
  EXPECT_NEAR(result.Planet[0].Rho, 0.548293, 0.005);
  EXPECT_NEAR(result.Planet[0].Theta, -138.3823, 0.6);
  EXPECT_NEAR(result.Planet[1].Rho, 0.541676, 0.005);
  EXPECT_NEAR(result.Planet[1].Theta, -137.2368, 0.6);
  EXPECT_NEAR(result.SunAngularRadius, 15.7671, 0.1);
  EXPECT_NEAR(result.SunShiftAngle, 5.2299, 0.2);

  ExpectGolden(folder.Path(), "venus.txt", "demo_venus.txt");
  ExpectGolden(folder.Path(), "venusResults.txt", "demo_venusResults.txt");
  ExpectGolden(folder.Path(), "venusPixel.txt", "demo_venusPixel.txt");

  // The evaluation picture: the whole screen (1920 is a multiple of 32) with
  // the figure over the photograph: marks at the centres, the circles' rims.
  pictures::TBitmap evaluation;
  evaluation.LoadFromFile((folder.Path() / "venus.bmp").string());
  ASSERT_EQ(evaluation.Width(), 1920);
  ASSERT_EQ(evaluation.Height(), 1080);
  for (const Circle& c : {App().Adjustment.Circles[1], App().Adjustment.Circles[2], App().Adjustment.Circles[3], App().Adjustment.Circles[4]}) {
    EXPECT_EQ(evaluation.Canvas.GetPixel(c.x, c.y), LightRedColour);
    EXPECT_EQ(evaluation.Canvas.GetPixel(c.x, c.y - c.r), LightRedColour);
  }
  // A point of the photograph away from every line keeps its colour: the Sun's disc.
  platform::Colour disc = evaluation.Canvas.GetPixel(266 - 100, 484 - 60);
  EXPECT_GT(platform::RedOf(disc), 150);
  EXPECT_LT(platform::BlueOf(disc), 120);

  // F9 on the results screen: a GIF cut to 1280 x 1024 with black, white text
  // and the closing hint in LightRed, nothing else.
  GifPicture screen = ReadGif(folder.Path() / "Ergebnis01.gif");
  ASSERT_EQ(screen.Width, 1280);
  ASSERT_EQ(screen.Height, 1024);
  std::set<int> indices(screen.Indices.begin(), screen.Indices.end());
  EXPECT_EQ(indices, (std::set<int>{0, 15}));
  EXPECT_FALSE(fs::exists(folder.Path() / "Ergebnis02.gif"));
}


// The answers before the first key, for the sample and its defaults.
constexpr const char* SampleAnswers =
    "ok\nopen Ostel0800.jpg\nok\n"  // results name, photograph, factor 2
    "ok\nok\nok\nok\n"              // time, declination, two Sun images, 150 s
    "ok\nok\nok\n";                 // picture at 0, 0; radius 400

TEST(EndToEnd, SingleExposureWithRotationAngleOnABmpPhotograph) {
  ScratchFolder folder;
  MakePhotograph(folder.Path(),
                 "--out single.bmp --size 1200x900 --sun 490,452,300 --venus 602,372,10 --rotation 30 --noise 1");
  const std::string replay =
      "ok\nopen single.bmp\n"                // a BMP is never reduced: no factor question
      "answer 8:30:15.5\nanswer 22,7\n"      // a comma counts as the decimal point
      "answer 1\nanswer 30\n"                // one Sun image: the rotation angle
      "ok\nok\nanswer 300\n"
      "key Right 15\nkey Up 3\nkey Return\n"  // the Sun at (490, 452)
      "key Right 7\nkey Up 5\nkey PageDown 10\nkey Return\n";  // Venus at (602, 372), r 10
  ReplayRun run = RunReplay(folder.Path(), replay);
  ASSERT_EQ(run.Status, 0) << run.Failure;
  EXPECT_TRUE(run.Errors.empty());
  EXPECT_EQ(App().MeasurementInputs.ReductionFactor, 1);
  EXPECT_EQ(App().MeasurementInputs.ExposureTimeText, "08:30:15.5");
  ASSERT_TRUE(App().Screen.EvaluationDone);

  EvaluationResult result = ComputeTransitPosition(App());
  EXPECT_NEAR(result.Planet[0].Rho, std::hypot(112.0, 80.0) / 300, 1e-12);
  EXPECT_NEAR(result.Planet[0].Theta, std::atan2(80.0, 112.0) * 180 / M_PI - 30, 1e-9);

  ExpectGolden(folder.Path(), "venus.txt", "single_venus.txt");
  ExpectGolden(folder.Path(), "venusResults.txt", "single_venusResults.txt");
  ExpectGolden(folder.Path(), "venusPixel.txt", "single_venusPixel.txt");

  pictures::TBitmap evaluation;
  evaluation.LoadFromFile((folder.Path() / "venus.bmp").string());
  EXPECT_EQ(evaluation.Width(), 1920);
  EXPECT_EQ(evaluation.Canvas.GetPixel(490, 452), LightRedColour);  // the mark at the Sun's centre
  EXPECT_EQ(evaluation.Canvas.GetPixel(602, 372), LightRedColour);  // and at Venus
  // The diameter in the direction of 30 degrees starts 1.1 radii from the centre.
  EXPECT_EQ(evaluation.Canvas.GetPixel(490 - 286, 452 + 165), LightRedColour);
}

TEST(EndToEnd, SecondPhotographAfterEscAppendsBelowTheSameHeaders) {
  ScratchFolder folder;
  CopySample(folder.Path());
  const std::string replay = SampleMeasurement() +
                             "key Escape\n"
                             "open Ostel0800.jpg\nok\nok\nok\nok\nok\nok\nok\nok\n";
  ReplayRun run = RunReplay(folder.Path(), replay);
  ASSERT_EQ(run.Status, 0) << run.Failure;
  // The first circle starts on the Sun 1 just measured, with the initial radius.
  EXPECT_EQ(App().Adjustment.ActiveCircle.x, 266);
  EXPECT_EQ(App().Adjustment.ActiveCircle.y, 484);
  EXPECT_EQ(App().Adjustment.ActiveCircle.r, 200);
  EXPECT_EQ(App().Adjustment.FixedCircleCount, 0);
  EXPECT_FALSE(App().Screen.EvaluationDone);
  // The results file question and the results files come once per run.
  EXPECT_EQ(std::count(run.Prompts.begin(), run.Prompts.end(), "Name of the file in which the results will be written"),
            1);

  // Measure it again: Sun 2 starts at the last shift, Venus 1 at the last Venus 1.
  const std::string again = replay +
                            "key Return\n"
                            "key Return\n"
                            "key PageDown 7\nkey Return\n"
                            "key Right 2\nkey Return\n";
  run = RunReplay(folder.Path(), again);
  ASSERT_EQ(run.Status, 0) << run.Failure;
  ASSERT_TRUE(App().Screen.EvaluationDone);
  ExpectGolden(folder.Path(), "venus.txt", "twice_venus.txt");
  ExpectGolden(folder.Path(), "venusResults.txt", "twice_venusResults.txt");
  ExpectGolden(folder.Path(), "venusPixel.txt", "twice_venusPixel.txt");
}

TEST(EndToEnd, TheResultsFileListComesInTheFirstInputSequenceOnly) {
  // A replay that ends while the factor question asks stops with status 2
  // and leaves the screen as the question found it.
  const int listTop = 1080 - 120;
  {
    ScratchFolder folder;
    CopySample(folder.Path());
    ReplayRun run = RunReplay(folder.Path(), "ok\nopen Ostel0800.jpg\n");
    ASSERT_EQ(run.Status, 2);
    EXPECT_TRUE(AnyPixel(run.Screen, 0, listTop, 600, 1080, WhiteColour));
  }
  {
    ScratchFolder folder;
    CopySample(folder.Path());
    ReplayRun run = RunReplay(folder.Path(), SampleMeasurement() + "key Escape\nopen Ostel0800.jpg\n");
    ASSERT_EQ(run.Status, 2);
    EXPECT_FALSE(AnyPixel(run.Screen, 0, listTop, 1920, 1080, WhiteColour));
  }
}

TEST(EndToEnd, PauseSwallowsOneKeyAndTheHintsGiveBackPictureAndCircles) {
  ScratchFolder folder;
  CopySample(folder.Path());
  // p: the first Left only ends the pause, the second moves.
  ReplayRun run = RunReplay(folder.Path(), std::string(SampleAnswers) + "key p\nkey Left\nkey Left\n");
  ASSERT_EQ(run.Status, 0) << run.Failure;
  EXPECT_EQ(App().Adjustment.ActiveCircle.x, 250 - 16);
  EXPECT_FALSE(App().Screen.Paused);

  // F1, then Down: Down only ends the pause; the picture and the circle come
  // back, the prompt line (below the picture) does not.
  run = RunReplay(folder.Path(), std::string(SampleAnswers) + "key Right\nkey F1\nkey Down\n");
  ASSERT_EQ(run.Status, 0) << run.Failure;
  EXPECT_EQ(App().Adjustment.ActiveCircle.y, 500);
  EXPECT_FALSE(App().Screen.HintsShown);
  EXPECT_EQ(run.Screen.GetPixel(266, 500 - 200), LightRedColour);
  EXPECT_FALSE(AnyPixel(run.Screen, 0, 1080 - 30, 1920, 1080, WhiteColour));
  EXPECT_FALSE(AnyPixel(run.Screen, 0, 1080 - 30, 1920, 1080, LightRedColour));
}

TEST(EndToEnd, ControlLettersShareTheCodesOfFunctionKeys) {
  ScratchFolder folder;
  CopySample(folder.Path());
  // Ctrl+I is F9, Ctrl+W is Return, Ctrl+A is F1.
  ReplayRun run = RunReplay(folder.Path(), std::string(SampleAnswers) + "key Ctrl+I\nkey Ctrl+W\nkey Ctrl+A\n");
  ASSERT_EQ(run.Status, 0) << run.Failure;
  GifPicture screen = ReadGif(folder.Path() / "Ergebnis01.gif");
  EXPECT_EQ(screen.At(250, 500 - 200), 12);  // the circle in LightRed
  EXPECT_EQ(screen.At(250, 500), 255);       // the photograph
  EXPECT_EQ(App().Adjustment.FixedCircleCount, 1);
  EXPECT_TRUE(App().Screen.HintsShown);
  EXPECT_TRUE(App().Screen.Paused);
}

TEST(EndToEnd, AfterTheEvaluationReturnAndArrowsDoNothingWhileF9SavesTheResults) {
  ScratchFolder folder;
  CopySample(folder.Path());
  ReplayRun run = RunReplay(folder.Path(), SampleMeasurement() + "key Return\nkey Left 3\nkey PageUp\nkey F9\n");
  ASSERT_EQ(run.Status, 0) << run.Failure;
  EXPECT_EQ(App().Adjustment.FixedCircleCount, 4);
  // The active circle lies at Venus 2 moved once more by the Sun's shift.
  EXPECT_EQ(App().Adjustment.ActiveCircle.x, 630 + 437);
  EXPECT_EQ(App().Adjustment.ActiveCircle.y, 524 - 40);
  EXPECT_EQ(App().Adjustment.ActiveCircle.r, 7);
  ExpectGolden(folder.Path(), "venus.txt", "demo_venus.txt");
  GifPicture screen = ReadGif(folder.Path() / "Ergebnis01.gif");
  EXPECT_EQ(screen.At(0, 0), 0);
}

// The answers that take the sample to the adjustment; each part may be
// replaced by lines that are refused first.
struct SampleAnswerParts {
  std::string ResultsName = "ok\n";
  std::string Factor = "ok\n";
  std::string Time = "ok\n";
  std::string Declination = "ok\n";
  std::string SunImages = "ok\n";
  std::string Second = "ok\n";  // time difference, or rotation angle with one Sun image
  std::string Radius = "ok\n";
  std::string Replay() const {
    return ResultsName + "open Ostel0800.jpg\n" + Factor + Time + Declination + SunImages + Second + "ok\nok\n" +
           Radius;
  }
};

TEST(EndToEnd, RefusedAnswersAreAskedAgainWithTheirReason) {
  struct Case {
    const char* What;
    SampleAnswerParts Answers;
    std::vector<std::string> Reasons;
    char Language = 'e';
  };
  auto with = [](auto change) {
    SampleAnswerParts a;
    change(a);
    return a;
  };
  const Case cases[] = {
      {"results name without a base",
       with([](auto& a) { a.ResultsName = "answer .txt\nanswer\nanswer run1\n"; }),
       {"a name is needed", "a name is needed"}},
      {"reduction factor", with([](auto& a) { a.Factor = "answer 3\nanswer two\nanswer 2\n"; }),
       {"1, 2, 4 or 8", "whole number expected"}},
      {"time of exposure: the whole block again",
       with([](auto& a) { a.Time = "answer 8:xx\n"; a.Second = "ok\nanswer 8\nok\nok\nok\n"; }),
       {"time 0:00:00 to 23:59:59 expected"}},
      {"impossible times of day",
       with([](auto& a) {
         a.Time = "answer 25:61:61\n";
         a.Second = "ok\n";
         for (const char* t : {"24:00:00", "8:61:00", "8:00:60", "99:99:99", "8:-5:00", "-0:30:00", "+8:00:00",
                               "x8:00:00", "8:00:1e1", "8:00:00."})
           a.Second += std::string("answer ") + t + "\nok\nok\nok\n";
         a.Second += "answer 23:59:59.25\nok\nok\nok\n";
       }),
       std::vector<std::string>(11, "time 0:00:00 to 23:59:59 expected")},
      {"results name outside the program's folder",
       with([](auto& a) { a.ResultsName = "answer ../../victim\nanswer /tmp/victim.txt\nanswer ..\nanswer run1\n"; }),
       std::vector<std::string>(3, "a plain file name, without / or control characters")},
      {"declination",
       with([](auto& a) { a.Declination = "answer 1e300\nanswer 90\nanswer 6h\nanswer 1e400\nanswer abc\nanswer -89.5\n"; }),
       {"between -90 and 90 degrees", "between -90 and 90 degrees", "between -90 and 90 degrees",
        "angle in degrees expected", "angle in degrees expected"}},
      {"Sun images", with([](auto& a) { a.SunImages = "answer 3\nanswer 0\nanswer 2\n"; }), {"1 or 2", "1 or 2"}},
      {"time difference", with([](auto& a) { a.Second = "answer 0\nanswer -150\nanswer 150\n"; }),
       {"must be above 0", "must be above 0"}},
      {"rotation angle",
       with([](auto& a) { a.SunImages = "answer 1\n"; a.Second = "answer 360.5\nanswer 1e999\nanswer -360\n"; }),
       {"between -360 and 360 degrees", "number expected"}},
      {"initial radius", with([](auto& a) { a.Radius = "answer 0\nanswer -400\nanswer 1.5\nanswer 400\n"; }),
       {"must be above 0", "must be above 0", "whole number expected"}},
      {"initial radius that would show as 0 at the reduction factor",
       with([](auto& a) { a.Radius = "answer 1\nanswer 2\n"; }), {"at least the reduction factor (2)"}},
      {"the same at factor 4", with([](auto& a) { a.Factor = "answer 4\n"; a.Radius = "answer 3\nanswer 4\n"; }),
       {"at least the reduction factor (4)"}},
      {"German", with([](auto& a) { a.SunImages = "answer 3\nanswer x\nanswer 2\n"; a.Radius = "answer 0\nanswer 400\n"; }),
       {"1 oder 2", "ganze Zahl erwartet", "muss gr\xF6\xDF" "er als 0 sein"}, 'g'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ScratchFolder folder;
    CopySample(folder.Path());
    ReplayOptions options;
    options.LanguageLetter = c.Language;
    ReplayRun run = RunReplay(folder.Path(), c.Answers.Replay() + "key Return\n", options);
    ASSERT_EQ(run.Status, 0) << run.Failure;
    EXPECT_EQ(run.Refusals, c.Reasons);
    EXPECT_EQ(run.Bells, static_cast<int>(c.Reasons.size()));
    EXPECT_TRUE(run.Errors.empty());
    // Each reason reaches the replay's error stream too, in UTF-8.
    for (const std::string& reason : c.Reasons)
      EXPECT_NE(run.ErrorOutput.find("(" + platform::Cp1252ToUtf8(reason) + ")"), std::string::npos) << run.ErrorOutput;
    // The measurement then goes on as usual.
    EXPECT_EQ(App().Adjustment.FixedCircleCount, 1);
  }
  // The refused values never reach the measurement.
  EXPECT_EQ(App().MeasurementInputs.SunImageCount, 2);
  EXPECT_EQ(App().MeasurementInputs.InitialRadius, 200);
}

// The executable takes its language from the locale, and --language
// overrides it: the prompt line of the first circle, saved with F9, is the
// German one under LANG=de_DE.UTF-8.
TEST(EndToEnd, TheLocaleChoosesTheLanguageOfTheExecutable) {
  const fs::path exe = fs::path(VENUSFIT_BINARY_DIR) / "venusfit";
  ASSERT_TRUE(fs::exists(exe)) << exe;
  const std::string replay = std::string(SampleAnswers) + "key F9\n";
  // The bottom rows of the screen picture: the prompt line.
  auto promptLine = [](const fs::path& gif) {
    GifPicture picture = ReadGif(gif);
    return std::vector<std::uint8_t>(picture.Indices.end() - 20 * picture.Width, picture.Indices.end());
  };
  std::vector<std::uint8_t> expected[2];
  for (int k = 0; k < 2; ++k) {
    ScratchFolder folder;
    CopySample(folder.Path());
    ReplayOptions options;
    options.LanguageLetter = k == 0 ? 'g' : 'e';
    // A screen that the GIF holds whole, down to the prompt line.
    options.Width = 1280;
    options.Height = 1024;
    ASSERT_EQ(RunReplay(folder.Path(), replay, options).Status, 0);
    expected[k] = promptLine(folder.Path() / "Ergebnis01.gif");
  }
  ASSERT_NE(expected[0], expected[1]);

  const struct {
    const char* Environment;
    const char* Options;
    int German;
  } cases[] = {
      {"LANG=de_DE.UTF-8", "", 1},
      {"LANG=de_DE.UTF-8", "--language en", 0},
      {"LANG=de_DE.UTF-8 LC_ALL=C", "", 0},
      {"LANG=C", "--language de", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Environment) + " " + c.Options);
    ScratchFolder folder;
    CopySample(folder.Path());
    fs::copy_file(exe, folder.Path() / "venusfit");
    fs::copy_file(exe.parent_path() / "venusfit.window", folder.Path() / "venusfit.window");
    WriteFile(folder.Path() / "test.replay", replay);
    const std::string command = "cd '" + folder.Path().string() + "' && env -u LC_ALL -u LC_MESSAGES " +
                                c.Environment + " ./venusfit " + c.Options +
                                " --replay test.replay --screen 1280x1024 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(promptLine(folder.Path() / "Ergebnis01.gif"), expected[c.German ? 0 : 1]);
  }
}

TEST(EndToEnd, FileNamesFromTypedTextAreUtf8AndTheContentsUnchanged) {
  ScratchFolder folder;
  CopySample(folder.Path());
  // The replay is UTF-8; the dialog hands the program "Ven\xFCs" in code page 1252.
  ReplayRun run = RunReplay(folder.Path(), "answer Ven\xC3\xBCs\n" + WithoutResultsName(SampleMeasurement()));
  ASSERT_EQ(run.Status, 0) << run.Failure;
  ASSERT_TRUE(App().Screen.EvaluationDone);
  for (const char* name : {"Ven\xC3\xBCs.txt", "Ven\xC3\xBCsResults.txt", "Ven\xC3\xBCsPixel.txt", "Ven\xC3\xBCs.bmp"})
    EXPECT_TRUE(fs::is_regular_file(folder.Path() / name)) << name;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(platform::Cp1252ToUtf8(platform::Utf8ToCp1252(name)), name) << "not UTF-8: " << name;
  }
  ExpectGolden(folder.Path(), "Ven\xC3\xBCs.txt", "demo_venus.txt");
  ExpectGolden(folder.Path(), "Ven\xC3\xBCsPixel.txt", "demo_venusPixel.txt");
}

TEST(EndToEnd, RefusedCirclesRingTheBellAndDrawNothingButTheReason) {
  ScratchFolder folder;
  CopySample(folder.Path());
  // A Sun 2 on Sun 1 is not confirmed (the first Sun 2 of a run starts there).
  // A Sun circle without a radius cannot be laid: the first radius is asked
  // again below the reduction factor and Page Down stops at 1.
  const std::string replay = SampleAnswerParts{}.Replay() + "key Return\n";
  ReplayRun before = RunReplay(folder.Path(), replay);
  ASSERT_EQ(before.Status, 0) << before.Failure;
  ReplayRun run = RunReplay(folder.Path(), replay + "key Return 3\n");
  ASSERT_EQ(run.Status, 0) << run.Failure;
  EXPECT_EQ(App().Adjustment.FixedCircleCount, 1);
  EXPECT_EQ(run.Bells, 3);
  // The reason stands where the prompt line's white lead-in was, in LightRed;
  // above the prompt line the screen is as it was, the photograph untouched.
  EXPECT_TRUE(AnyPixel(run.Screen, 0, 1080 - 20, 100, 1080, LightRedColour));
  EXPECT_FALSE(AnyPixel(run.Screen, 0, 1080 - 20, 100, 1080, WhiteColour));
  int changed = 0;
  for (int y = 0; y < 1080 - 20; ++y)
    for (int x = 0; x < 1920; ++x) changed += run.Screen.GetPixel(x, y) != before.Screen.GetPixel(x, y);
  EXPECT_EQ(changed, 0);

  run = RunReplay(folder.Path(), replay + "key PageDown 300\nkey Return\n");
  ASSERT_EQ(run.Status, 0) << run.Failure;
  EXPECT_EQ(App().Adjustment.ActiveCircle.r, 1);
  EXPECT_EQ(App().Adjustment.FixedCircleCount, 1);
  EXPECT_EQ(run.Bells, 1);

  run = RunReplay(folder.Path(), replay + "key Return\nkey Right\nkey Return\n");
  ASSERT_EQ(run.Status, 0) << run.Failure;
  EXPECT_EQ(App().Adjustment.FixedCircleCount, 2);
  EXPECT_EQ(App().Adjustment.SunShiftX, 16);
  EXPECT_TRUE(run.Errors.empty());
}

TEST(EndToEnd, ReturnOffersTheCompletionAgainAfterItStoppedOnAnError) {
  ScratchFolder folder;
  CopySample(folder.Path());
  // The first wait takes the positions file away, so the evaluation fails;
  // the second puts it back.
  int waits = 0;
  ReplayOptions options;
  const fs::path positions = folder.Path() / "venus.txt";
  const fs::path aside = folder.Path() / "venus.txt.aside";
  options.OnWait = [&] {
    if (++waits == 1)
      fs::rename(positions, aside);
    else
      fs::rename(aside, positions);
  };
  ReplayRun run = RunReplay(folder.Path(), SampleMeasurement() + "key Return\n", options);
  ASSERT_EQ(run.Status, 1) << run.Failure;
  ASSERT_EQ(run.Errors.size(), 1u);
  EXPECT_NE(run.Errors[0].find("venus.txt"), std::string::npos) << run.Errors[0];
  EXPECT_EQ(waits, 2);
  EXPECT_TRUE(App().Screen.EvaluationDone);
  EXPECT_EQ(App().Adjustment.FixedCircleCount, 4);
  ExpectGolden(folder.Path(), "venus.txt", "demo_venus.txt");
  ExpectGolden(folder.Path(), "venusResults.txt", "demo_venusResults.txt");
  ExpectGolden(folder.Path(), "venusPixel.txt", "demo_venusPixel.txt");
}

TEST(EndToEnd, F9NeverOverwritesAScreenPicture) {
  ScratchFolder folder;
  CopySample(folder.Path());
  for (int n = 1; n <= 99; ++n) {
    std::string digits = std::to_string(n);
    if (n < 10) digits = "0" + digits;
    WriteFile(folder.Path() / ("Ergebnis" + digits + ".gif"), "kept");
  }
  ReplayRun run = RunReplay(folder.Path(), std::string(SampleAnswers) + "key F9\nkey F9\n");
  ASSERT_EQ(run.Status, 0) << run.Failure;
  EXPECT_EQ(ReadFile(folder.Path() / "Ergebnis01.gif"), "kept");
  EXPECT_EQ(ReadFile(folder.Path() / "Ergebnis99.gif"), "kept");
  EXPECT_EQ(ReadGif(folder.Path() / "Ergebnis100.gif").Width, 1280);
  EXPECT_EQ(ReadGif(folder.Path() / "Ergebnis101.gif").Width, 1280);
}

TEST(EndToEnd, ADamagedPhotographIsReportedAndTheOpenDialogComesBack) {
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* AnswersBeforeTheError;
  };
  const std::string sample = ReadFile(SamplePhotograph());
  const Case cases[] = {
      // Refused when loading.
      {"no JPEG", "this is no picture", ""},
      // Cut short: the header reads, the pixels fail as soon as the factor is chosen.
      {"cut short", sample.substr(0, sample.size() / 3), "ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    CopySample(folder.Path());
    WriteFile(folder.Path() / "damaged.jpg", c.Bytes);
    std::string replay = "ok\nopen damaged.jpg\n" + std::string(c.AnswersBeforeTheError) + WithoutResultsName(SampleMeasurement());
    ReplayRun run = RunReplay(folder.Path(), replay);
    ASSERT_EQ(run.Status, 1) << run.Failure;
    ASSERT_EQ(run.Errors.size(), 1u);
    EXPECT_NE(run.Errors[0].find("damaged.jpg"), std::string::npos) << run.Errors[0];
    EXPECT_EQ(std::count(run.Prompts.begin(), run.Prompts.end(), "open image file"), 2);
    // Only the sample was asked for its time of exposure.
    EXPECT_EQ(std::count(run.Prompts.begin(), run.Prompts.end(), "Time of exposure (UT in hh:mm:ss)"), 1);
    EXPECT_TRUE(App().Screen.EvaluationDone);
    ExpectGolden(folder.Path(), "venus.txt", "demo_venus.txt");
  }
}


// A name holding escape sequences and bytes that are not UTF-8 reaches the
// error stream escaped, and the results files get their photograph's name
// with its control characters escaped.
TEST(EndToEnd, OddNamesReachTheErrorStreamAndTheResultsFilesEscaped) {
  ScratchFolder folder;
  CopySample(folder.Path());
  const std::string damaged = "bad\x1b]0;owned\x07\xE9.jpg";
  const std::string photo = "sun\x1b[2J.jpg";
  WriteFile(folder.Path() / damaged, "this is no picture");
  fs::copy_file(folder.Path() / "Ostel0800.jpg", folder.Path() / photo);
  std::string replay = WithoutResultsName(SampleMeasurement());
  replay.replace(replay.find("open Ostel0800.jpg"), 18, "open " + photo);
  ReplayRun run = RunReplay(folder.Path(), "ok\nopen " + damaged + "\n" + replay);
  ASSERT_EQ(run.Errors.size(), 1u);
  EXPECT_NE(run.ErrorOutput.find("bad\\x1B]0;owned\\x07\\xE9.jpg"), std::string::npos) << run.ErrorOutput;
  EXPECT_EQ(run.ErrorOutput.find_first_of("\x1b\x07\xE9"), std::string::npos) << run.ErrorOutput;
  EXPECT_TRUE(App().Screen.EvaluationDone);
  const std::string whole = fs::absolute(folder.Path()).lexically_normal().string() + "/";
  EXPECT_NE(ReadFile(folder.Path() / "venusResults.txt").find(whole + "sun\\x1B[2J.jpg\r\n"), std::string::npos);
  for (const char* name : {"venus.txt", "venusResults.txt", "venusPixel.txt"})
    EXPECT_EQ(ReadFile(folder.Path() / name).find('\x1b'), std::string::npos) << name;
  EXPECT_NE(ReadFile(folder.Path() / "venusFit.csv").find(whole + "sun%1B[2J.jpg,"), std::string::npos);
}

TEST(EndToEnd, AfterEscADamagedPhotographLeavesTheKeysWorking) {
  ScratchFolder folder;
  CopySample(folder.Path());
  WriteFile(folder.Path() / "damaged.jpg", "this is no picture");
  // Esc, a photograph that cannot be read, then the sample: the open dialog
  // comes back and the adjustment takes keys again.
  const std::string replay = SampleMeasurement() +
                             "key Escape\nopen damaged.jpg\n"
                             "open Ostel0800.jpg\nok\nok\nok\nok\nok\nok\nok\nok\n"
                             "key Return\n";
  ReplayRun run = RunReplay(folder.Path(), replay);
  ASSERT_EQ(run.Status, 1) << run.Failure;
  ASSERT_EQ(run.Errors.size(), 1u);
  EXPECT_FALSE(App().Screen.InputRunning);
  EXPECT_EQ(App().Adjustment.FixedCircleCount, 1);
}

TEST(EndToEnd, AResultsFileThatCannotBeCreatedBringsTheWholeSetUpBack) {
  ScratchFolder folder;
  CopySample(folder.Path());
  fs::create_directory(folder.Path() / "venus.txt");
  // The first answer fails; the set-up runs again and asks once more.
  ReplayRun run = RunReplay(folder.Path(), "ok\nanswer other.txt\n" + WithoutResultsName(SampleMeasurement()));
  ASSERT_EQ(run.Status, 1) << run.Failure;
  ASSERT_EQ(run.Errors.size(), 1u);
  EXPECT_NE(run.Errors[0].find("venus.txt"), std::string::npos) << run.Errors[0];
  EXPECT_EQ(std::count(run.Prompts.begin(), run.Prompts.end(), "Name of the file in which the results will be written"),
            2);
  EXPECT_TRUE(App().Screen.EvaluationDone);
  EXPECT_TRUE(fs::is_regular_file(folder.Path() / "other.txt"));
  EXPECT_TRUE(fs::is_regular_file(folder.Path() / "other.bmp"));
}

}  // namespace
