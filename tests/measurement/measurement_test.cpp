// Pieces of the measurement that are easiest to see in isolation: the
// exposure time, the circle commands at the window's edges, the step width,
// the Venus preset and the names of the files the adjustment writes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/adjustment.h"
#include "fixtures/application.h"
#include "app/completion.h"
#include "app/display.h"
#include "app/input_sequence.h"
#include "app/inputs.h"
#include "app/setup.h"
#include "app/texts.h"
#include "kernel/drawing.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "pictures/bitmap.h"

namespace {

TEST(ParseExposureTime, NormalisesTheTextAndGivesBothTimes) {
  struct Case {
    std::string Typed;
    int TimeDifference;
    std::string Normalised;
    double Hours;
    std::string Second;
  };
  const Case cases[] = {
      {"8:00:00", 150, "08:00:00", 8.0, "08:02:30"},
      {"8", 0, "08:00:00", 8.0, "08:00:00"},
      {"12", 0, "12:00:00", 12.0, "12:00:00"},
      {"8:30", 0, "08:30:00", 8.5, "08:30:00"},
      {"8:5:7", 0, "08:05:7", 8 + (5 + 7 / 60.0) / 60, "08:05:07"},
      {"8:30:15.5", 0, "08:30:15.5", 8 + (30 + 15.5 / 60) / 60, "08:30:16"},
      // The second time carries whole seconds into the minutes and hours.
      {"8:00:59.6", 0, "08:00:59.6", 8 + (0 + 59.6 / 60) / 60, "08:01:00"},
      {"8:59:59.75", 150, "08:59:59.75", 8 + (59 + 59.75 / 60) / 60, "09:02:30"},
      {"23:59:59.999999999", 0, "23:59:59.999999999", 23 + (59 + 59.999999999 / 60) / 60, "24:00:00"},
      {"8:00:005", 0, "08:00:005", 8.0 + 5.0 / 3600, "08:00:05"},
      // The second time carries seconds into the minutes and hours.
      {"8:00:59", 1, "08:00:59", 8 + (0 + 59 / 60.0) / 60, "08:01:00"},
      {"0:00", 0, "00:00:00", 0.0, "00:00:00"},
      {"23:59:00", 150, "23:59:00", 23 + 59 / 60.0, "24:01:30"},
      // Before midnight: one minus sign in front of the whole time.
      {"0:01:00", -150, "00:01:00", 1 / 60.0, "-00:01:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    std::string text = c.Typed;
    double hours = -1;
    std::string second;
    int errorPos = -1;
    ParseExposureTime(text, c.TimeDifference, hours, second, errorPos);
    ASSERT_EQ(errorPos, 0);
    EXPECT_EQ(text, c.Normalised);
    EXPECT_DOUBLE_EQ(hours, c.Hours);
    EXPECT_EQ(second, c.Second);
  }
}

TEST(ParseExposureTime, AFailedFieldLeavesTheRemainsAndTheResultsUntouched) {
  struct Case {
    std::string Typed;
    std::string Left;
  };
  const Case cases[] = {
      {"8:xx", "xx:00"},  // the minutes fail; the next prompt offers the rest
      {"h8:00:00", "h8:00:00"},
      {"8:00:1e999", "1e999"},  // seconds beyond any number
      {"8:00:", ""},
      {"", ":00:00"},
      // Only a time of day: hours 0 to 23, minutes and seconds 0 to 59,
      // digits alone (no sign, blank or hexadecimal form).
      {"24:00:00", "24:00:00"},
      {"25:61:61", "25:61:61"},
      {"99:99:99", "99:99:99"},
      {"8:61:00", "61:00"},
      {"8:00:60", "60"},
      {"8:00:61", "61"},
      {"8:00:99.5", "99.5"},
      {"8:-5:00", "-5:00"},
      {"-0:30:00", "-0:30:00"},
      {"-1:00:00", "-1:00:00"},
      {"+8:00:00", "+8:00:00"},
      {"8:00:+5", "+5"},
      {" 8:00:00", " 8:00:00"},
      {"8: 5:00", " 5:00"},
      {"8:00: 5", " 5"},
      {"x8:00:00", "x8:00:00"},
      {"$8:00:00", "$8:00:00"},
      {"8:00:1e1", "1e1"},
      {"8:00:00.", "00."},
      {"8:00:00.5.5", "00.5.5"},
      {"8:00:00,5", "00,5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    std::string text = c.Typed;
    double hours = -1;
    std::string second = "unchanged";
    int errorPos = 0;
    ParseExposureTime(text, 150, hours, second, errorPos);
    EXPECT_NE(errorPos, 0);
    EXPECT_EQ(text, c.Left);
    EXPECT_EQ(hours, -1);
    EXPECT_EQ(second, "unchanged");
  }
}

TEST(FileNames, HelpPageAndScreenPictures) {
  EXPECT_EQ(HelpFileNameOf("venusfit"), "venusfit.txt");
  EXPECT_EQ(HelpFileNameOf("venus.exe"), "venus.txt");
  EXPECT_EQ(GifFileName(1), "Ergebnis01.gif");
  EXPECT_EQ(GifFileName(42), "Ergebnis42.gif");
  EXPECT_EQ(GifFileName(99), "Ergebnis99.gif");
  EXPECT_EQ(GifFileName(100), "Ergebnis100.gif");
  EXPECT_EQ(GifFileName(1234), "Ergebnis1234.gif");
}

TEST(VenusStartRadius, ALittleMoreThanVenusAgainstTheSun) {
  EXPECT_EQ(VenusStartRadius(200), 14);  // 12.27 -> 12, + 2
  EXPECT_EQ(VenusStartRadius(400), 27);  // 24.53 -> 25, + 2
  EXPECT_EQ(VenusStartRadius(0), 2);
}

// The adjustment on a bare 200 x 100 canvas with a 50 x 40 picture.
class AdjustmentCommands : public ::testing::Test {
 protected:
  platform::TCanvas Screen{200, 100, platform::clBlack};

  void SetUp() override {
    AttachCanvas(Screen);
    ResetPalette();
    InitPalette();
    FreshApplication();
    FillTexts(App());
    ApplyRunSettingLetters(App());
    SetFont("Courier", 10, 1);
    App().MeasurementInputs.PictureName = "p.bmp";
    App().MeasurementInputs.BitmapPicture = std::make_unique<pictures::TBitmap>();
    App().MeasurementInputs.BitmapPicture->SetSize(50, 40);
    App().MeasurementInputs.ReductionFactor = 1;
    App().MeasurementInputs.SunImageCount = 2;
    StartAdjustment(App());
  }
  void TearDown() override { Kernel.Window.WindowCanvas = nullptr; }

  static void Press(int code, int times = 1) {
    for (int i = 0; i < times; ++i) PerformCommand(App(), code);
  }
};

TEST_F(AdjustmentCommands, MovesStopAtTheWindowEdgesInsteadOfBeingShortened) {
  App().Adjustment.ActiveCircle = {10, 10, 5};
  Press(13);  // Left by 16 would leave the window
  EXPECT_EQ(App().Adjustment.ActiveCircle.x, 10);
  Press('-');
  Press(13);  // by 8 it stays inside
  EXPECT_EQ(App().Adjustment.ActiveCircle.x, 2);

  // Right reaches ScreenMaxX - 1 at most, Down reaches ScreenMaxY.
  App().Adjustment.StepWidth = 1;
  App().Adjustment.ActiveCircle = {197, 98, 5};
  Press(14, 3);
  EXPECT_EQ(App().Adjustment.ActiveCircle.x, 198);
  Press(16, 3);
  EXPECT_EQ(App().Adjustment.ActiveCircle.y, 99);
}

TEST_F(AdjustmentCommands, PlusSetsTenAndMinusHalvesDownToOne) {
  App().Adjustment.StepWidth = 1;
  Press('+');
  EXPECT_EQ(App().Adjustment.StepWidth, 10);
  const int halves[] = {5, 2, 1, 1};
  for (int expected : halves) {
    Press('-');
    EXPECT_EQ(App().Adjustment.StepWidth, expected);
  }
}

TEST_F(AdjustmentCommands, PageDownStopsAtRadiusOneAndPictureShiftsHaveNoLimit) {
  App().Adjustment.ActiveCircle.r = 3;
  Press(20, 5);
  EXPECT_EQ(App().Adjustment.ActiveCircle.r, 1);
  // Below 1 already (a small initial radius reduced): down stays, up grows.
  App().Adjustment.ActiveCircle.r = 0;
  Press(20);
  EXPECT_EQ(App().Adjustment.ActiveCircle.r, 0);
  Press(19);
  EXPECT_EQ(App().Adjustment.ActiveCircle.r, 1);
  Press('a', 3);
  Press('w');
  EXPECT_EQ(App().MeasurementInputs.PictureLeft, -150);
  EXPECT_EQ(App().MeasurementInputs.PictureTop, -50);
  // Capital letters are no commands.
  Press('A');
  Press('P');
  EXPECT_EQ(App().MeasurementInputs.PictureLeft, -150);
  EXPECT_FALSE(App().Screen.Paused);
}

TEST_F(AdjustmentCommands, StepWidthAndPresetsFollowTheConfirmations) {
  App().Adjustment.Circles[2].r = 0;
  App().Adjustment.Circles[3].r = 0;
  App().Adjustment.ActiveCircle = {20, 20, 10};
  Press(23);  // Sun 1
  EXPECT_EQ(App().Adjustment.StepWidth, 16);
  Press(14);  // Sun 2 must not lie on Sun 1
  Press(23);
  EXPECT_EQ(App().Adjustment.StepWidth, 16);
  EXPECT_EQ(App().Adjustment.SunShiftX, 16);
  // Venus 1 starts on Sun 1 with the preset radius.
  EXPECT_EQ(App().Adjustment.ActiveCircle.x, 20);
  EXPECT_EQ(App().Adjustment.ActiveCircle.r, VenusStartRadius(10));
  Press(23);
  EXPECT_EQ(App().Adjustment.StepWidth, 1);
  // Venus 2: Venus 1 moved by the Sun's shift.
  EXPECT_EQ(App().Adjustment.ActiveCircle.x, 36);
  EXPECT_EQ(App().Adjustment.FixedCircleCount, 3);
}

}  // namespace
