// The extensions of the adjustment screen through replays: the mouse (drag
// and wheel), Backspace taking back a confirmation, and r showing the last
// results again. A session that uses none of them is the demo's, checked
// by e2e_test.cpp against its goldens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/application.h"
#include "kernel/window.h"
#include "replay_fixture.h"

namespace {

using namespace e2e;

// The answers before the first key, for the sample and its defaults.
const std::string Answers =
    "ok\nopen Ostel0800.jpg\nok\n"  // results name, photograph, factor 2
    "ok\nok\nok\nok\n"              // time, declination, two Sun images, 150 s
    "ok\nok\nok\n";                 // picture at 0, 0; radius 400

// The demo's keys, circle by circle (examples/demo.replay).
const std::string DemoSun1 = "key Right\nkey Up\n";
const std::string DemoSun2 = "key Right 27\nkey Up 2\nkey -\nkey Up\nkey -\nkey Right\nkey - 2\nkey Right\n";
const std::string DemoVenus1 = "key Left 4\nkey Down 5\nkey -\nkey Left\nkey - 2\nkey Left\nkey -\nkey Left\nkey PageDown 7\n";
const std::string DemoVenus2 = "key Right 2\n";
const std::string Confirm = "key Return\n";

std::string DemoKeys() {
  return DemoSun1 + Confirm + DemoSun2 + Confirm + DemoVenus1 + Confirm + DemoVenus2 + Confirm + "key F9\n";
}

struct Files {
  std::vector<std::string> Bytes;
};

// Every file the measurement writes, the run's folder taken out of the text files.
Files FilesOf(const fs::path& folder) {
  Files f;
  for (const char* name : {"venus.txt", "venusResults.txt", "venusPixel.txt", "venus.bmp", "Ergebnis01.gif"}) {
    std::string bytes = fs::exists(folder / name) ? ReadFile(folder / name) : std::string("(missing)");
    const std::string path = folder.string() + "/";
    for (std::size_t at = bytes.find(path); at != std::string::npos; at = bytes.find(path, at))
      bytes.replace(at, path.size(), "<folder>/");
    f.Bytes.push_back(bytes);
  }
  return f;
}

struct SampleRun {
  ReplayRun Replay;
  Files Written;
  AdjustmentStateRecord State;
  bool EvaluationDone = false;
  bool Paused = false;
};

SampleRun RunSample(const std::string& replay) {
  ScratchFolder folder;
  fs::copy_file(SamplePhotograph(), folder.Path() / "Ostel0800.jpg");
  SampleRun run;
  run.Replay = RunReplay(folder.Path(), replay);
  run.Written = FilesOf(folder.Path());
  run.State = App().Adjustment;
  run.EvaluationDone = App().Screen.EvaluationDone;
  run.Paused = App().Screen.Paused;
  return run;
}

bool SameScreen(const platform::TCanvas& a, const platform::TCanvas& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::equal(a.Data(), a.Data() + static_cast<std::size_t>(a.Width()) * a.Height(), b.Data());
}

// The measurement, and whether it was evaluated.
void ExpectSameMeasurement(const SampleRun& runA, const SampleRun& runB) {
  const AdjustmentStateRecord& a = runA.State;
  const AdjustmentStateRecord& b = runB.State;
  auto circle = [](const Circle& c) { return std::vector<int>{c.x, c.y, c.r}; };
  EXPECT_EQ(circle(a.ActiveCircle), circle(b.ActiveCircle));
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(circle(a.Circles[k]), circle(b.Circles[k])) << "circle " << k;
  EXPECT_EQ(a.FixedCircleCount, b.FixedCircleCount);
  EXPECT_EQ(a.StepWidth, b.StepWidth);
  EXPECT_EQ(a.SunShiftX, b.SunShiftX);
  EXPECT_EQ(a.SunShiftY, b.SunShiftY);
  EXPECT_EQ(runA.EvaluationDone, runB.EvaluationDone);
}

TEST(Mouse, ADragAndTheWheelPlaceTheCirclesOfTheDemoAndWriteItsFiles) {
  const SampleRun keys = RunSample(Answers + DemoKeys());
  ASSERT_EQ(keys.Replay.Status, 0) << keys.Replay.Failure;
  // Each circle taken where it starts (at its centre, or anywhere inside)
  // and let go where the demo's keys put it; Venus 1 made smaller by the wheel.
  const SampleRun mouse = RunSample(Answers +
                              "drag 250 500 266 484\n" + Confirm +        // Sun 1 from (250, 500)
                              "drag 366 404 803 364\n" + Confirm +        // Sun 2 from Sun 1, taken off centre
                              "drag 266 484 191 564\nwheel -7\n" + Confirm +  // Venus 1 from Sun 1, radius 14 to 7
                              "drag 628 524 630 524\n" + Confirm + "key F9\n");
  ASSERT_EQ(mouse.Replay.Status, 0) << mouse.Replay.Failure;
  EXPECT_TRUE(mouse.Replay.Errors.empty());
  ExpectSameMeasurement(mouse, keys);
  const char* names[] = {"venus.txt", "venusResults.txt", "venusPixel.txt", "venus.bmp", "Ergebnis01.gif"};
  for (std::size_t i = 0; i < keys.Written.Bytes.size(); ++i)
    EXPECT_TRUE(mouse.Written.Bytes[i] == keys.Written.Bytes[i]) << names[i] << " differs";
}

TEST(Mouse, WhereItActsAndWhereNot) {
  struct Case {
    const char* What;
    std::string Replay;
    Circle Active;         // where the active circle ends
    const char* ScreenAs;  // keys that leave the same screen
  };
  const Case cases[] = {
      {"a press outside the circle takes nothing", "drag 10 10 300 300\n", {250, 500, 200}, ""},
      {"a drag and back as a step there and back", "drag 250 500 900 100\ndrag 900 100 250 500\n", {250, 500, 200},
       "key Right\nkey Left\n"},
      {"the centre stops at the limits of the arrow keys", "drag 250 500 -400 5000\n", {0, 1079, 200}, nullptr},
      {"and on the right one pixel inside", "drag 250 500 5000 -5\n", {1918, 0, 200}, nullptr},
      {"the wheel up and down as Page Up and Page Down", "wheel 3\nwheel -1\n", {250, 500, 202},
       "key PageUp 3\nkey PageDown\n"},
      {"the wheel stops at radius 1", "wheel -500\n", {250, 500, 1}, nullptr},
      {"a small circle is taken a few pixels off its centre", "wheel -199\ndrag 254 503 300 600\n", {296, 597, 1},
       nullptr},
      {"the mouse ends no pause and acts in none", "key p\ndrag 250 500 300 300\nwheel 5\n", {250, 500, 200}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const SampleRun run = RunSample(Answers + c.Replay);
    ASSERT_EQ(run.Replay.Status, 0) << run.Replay.Failure;
    EXPECT_EQ(run.State.ActiveCircle.x, c.Active.x);
    EXPECT_EQ(run.State.ActiveCircle.y, c.Active.y);
    EXPECT_EQ(run.State.ActiveCircle.r, c.Active.r);
    if (c.ScreenAs) {
      EXPECT_TRUE(SameScreen(run.Replay.Screen, RunSample(Answers + c.ScreenAs).Replay.Screen));
    }
  }
  // After the evaluation the mouse moves nothing, like the arrow keys.
  const std::string measured = Answers + DemoKeys();
  const SampleRun before = RunSample(measured);
  const SampleRun after = RunSample(measured + "drag 630 524 100 100\nwheel 4\n");
  ExpectSameMeasurement(after, before);
  EXPECT_TRUE(SameScreen(after.Replay.Screen, before.Replay.Screen));
}

// Backspace before each confirmation of the demo gives back the state and
// the screen as they were just before that Return.
TEST(Undo, BackSpaceGivesBackTheStateAndScreenBeforeTheLastConfirmation) {
  const std::vector<std::string> upTo = {
      Answers + DemoSun1,
      Answers + DemoSun1 + Confirm + DemoSun2,
      Answers + DemoSun1 + Confirm + DemoSun2 + Confirm + DemoVenus1,
  };
  for (std::size_t k = 0; k < upTo.size(); ++k) {
    SCOPED_TRACE("confirmation " + std::to_string(k + 1));
    const SampleRun before = RunSample(upTo[k]);
    const SampleRun undone = RunSample(upTo[k] + Confirm + "key BackSpace\n");
    ASSERT_EQ(undone.Replay.Status, 0) << undone.Replay.Failure;
    ExpectSameMeasurement(undone, before);
    EXPECT_TRUE(SameScreen(undone.Replay.Screen, before.Replay.Screen));
  }
  // Nothing confirmed, nothing to take back; after the evaluation neither.
  const SampleRun start = RunSample(Answers + DemoSun1);
  const SampleRun nothing = RunSample(Answers + DemoSun1 + "key BackSpace\n");
  ExpectSameMeasurement(nothing, start);
  EXPECT_TRUE(SameScreen(nothing.Replay.Screen, start.Replay.Screen));
  const SampleRun evaluated = RunSample(Answers + DemoKeys());
  const SampleRun late = RunSample(Answers + DemoKeys() + "key BackSpace\n");
  ExpectSameMeasurement(late, evaluated);
  EXPECT_TRUE(late.Written.Bytes == evaluated.Written.Bytes);
}

TEST(Undo, AWronglyConfirmedSunIsTakenBackAndTheMeasurementEndsAsTheDemo) {
  const SampleRun demo = RunSample(Answers + DemoKeys());
  // Sun 1 confirmed where the circle starts, taken back, then laid right;
  // later Venus 1 confirmed too early, taken back with Sun 2, which is
  // confirmed again where it stood.
  const SampleRun corrected =
      RunSample(Answers + Confirm + "key BackSpace\n" + DemoSun1 + Confirm + DemoSun2 + Confirm + "key Left 4\n" +
                Confirm + "key BackSpace 2\n" + Confirm + DemoVenus1 + Confirm + DemoVenus2 + Confirm + "key F9\n");
  ASSERT_EQ(corrected.Replay.Status, 0) << corrected.Replay.Failure;
  ExpectSameMeasurement(corrected, demo);
  const char* names[] = {"venus.txt", "venusResults.txt", "venusPixel.txt", "venus.bmp", "Ergebnis01.gif"};
  for (std::size_t i = 0; i < demo.Written.Bytes.size(); ++i)
    EXPECT_TRUE(corrected.Written.Bytes[i] == demo.Written.Bytes[i]) << names[i] << " differs";
}

TEST(ResultsAgain, RShowsTheLastResultsWritingNothingAndAKeyBringsThePictureBack) {
  const std::string measured = Answers + DemoKeys();
  const SampleRun evaluated = RunSample(measured);
  // The results screen after the picture was shifted over it: r shows it again.
  const SampleRun again = RunSample(measured + "key d\nkey r\n");
  ASSERT_EQ(again.Replay.Status, 0) << again.Replay.Failure;
  EXPECT_TRUE(SameScreen(again.Replay.Screen, evaluated.Replay.Screen));
  EXPECT_TRUE(again.Paused);
  EXPECT_TRUE(again.Written.Bytes == evaluated.Written.Bytes);
  // Any key brings the picture with its circles back, as the shift drew them.
  const SampleRun shifted = RunSample(measured + "key d\n");
  const SampleRun back = RunSample(measured + "key d\nkey r\nkey Left\n");
  EXPECT_FALSE(back.Paused);
  EXPECT_TRUE(SameScreen(back.Replay.Screen, shifted.Replay.Screen));
  EXPECT_FALSE(SameScreen(back.Replay.Screen, evaluated.Replay.Screen));
  // Before the evaluation r does nothing.
  const SampleRun start = RunSample(Answers);
  const SampleRun early = RunSample(Answers + "key r\n");
  EXPECT_FALSE(early.Paused);
  EXPECT_TRUE(SameScreen(early.Replay.Screen, start.Replay.Screen));
}

// Straight after the evaluation r has only the results to cover: the key
// that ends it brings back the picture the measurement ended with, the
// evaluation figure and the last prompt line included, exactly as the
// evaluation picture was taken, and no circle beyond the measured ones. The
// arrows still move nothing, and r works again the same way.
TEST(ResultsAgain, OverTheResultsAKeyBringsBackTheEvaluationPicture) {
  ScratchFolder folder;
  fs::copy_file(SamplePhotograph(), folder.Path() / "Ostel0800.jpg");
  platform::TCanvas evaluationPicture;
  ReplayOptions options;
  options.OnWait = [&] { evaluationPicture = *Kernel.Window.WindowCanvas; };
  const std::string measured = Answers + DemoKeys();
  const ReplayRun results = RunReplay(folder.Path(), measured, options);
  ASSERT_EQ(results.Status, 0) << results.Failure;
  ASSERT_GT(evaluationPicture.Width(), 0);
  for (const char* more : {"key r\nkey Left\n", "key r\nkey Left\nkey Up\nkey r\nkey Down\n"}) {
    SCOPED_TRACE(more);
    const ReplayRun back = RunReplay(folder.Path(), measured + more);
    ASSERT_EQ(back.Status, 0) << back.Failure;
    EXPECT_FALSE(App().Screen.Paused);
    EXPECT_TRUE(SameScreen(back.Screen, evaluationPicture));
    EXPECT_FALSE(SameScreen(back.Screen, results.Screen));
  }
}

}  // namespace
