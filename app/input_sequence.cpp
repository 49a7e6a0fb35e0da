#include "app/input_sequence.h"

#include <cmath>
#include <string>

#include "angles/angles.h"
#include "app/display.h"
#include "app/picture.h"
#include "app/results.h"
#include "app/setup.h"
#include "app/texts.h"
#include "app/timetext.h"
#include "kernel/drawing.h"
#include "kernel/help.h"
#include "kernel/input.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"

namespace {

void ClearWindow() {
  SetFill(255, Kernel.Palette.Black, Kernel.Palette.Black);
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
}

void ShowTitlePage(Application& app) {
  if (app.RunSettings.HelpEnabled)
    ShowHelpPage(app.RunSettings.ProgramDirectory + app.SetupState.HelpFileName, "Courier", "2012-04-21",
                 Kernel.Palette.White);
}

void ShowResultsFileList(Application& app) {
  const int h = Kernel.Window.CharHeight;
  const int y0 = ScreenMaxY() - 4 * h;
  auto entry = [](const char* number, const std::string& name, const char* what) {
    return std::string("   ") + number + " \"" + name + "\"" + what;
  };
  PlaceText(0, y0, "The results will be stored in 4 files:", Kernel.Palette.White);
  PlaceText(0, y0 + h, entry("1.", app.ResultsFiles.PositionFileName, "(the relative coordinates of Venus)"),
            Kernel.Palette.White);
  PlaceText(0, y0 + 2 * h, entry("2.", app.ResultsFiles.ResultsFileName, "(the evaluation screen)"),
            Kernel.Palette.White);
  PlaceText(0, y0 + 3 * h, entry("3.", app.ResultsFiles.PixelFileName, "(the pixel positions of Sun and Venus)"),
            Kernel.Palette.White);
  PlaceText(0, y0 + 4 * h, entry("4.", app.ResultsFiles.EvaluationPictureName, "(the evaluation picture)"),
            Kernel.Palette.White);
}

// Marks the sequence as running for as long as it runs, however it is left.
class ActiveScope {
 public:
  explicit ActiveScope(ScreenState& screen) : Screen_(screen) { Screen_.InputSequenceActive = true; }
  ~ActiveScope() { Screen_.InputSequenceActive = false; }
  ActiveScope(const ActiveScope&) = delete;
  ActiveScope& operator=(const ActiveScope&) = delete;

 private:
  ScreenState& Screen_;
};

}  // namespace

void InputSequence(Application& app) {
  if (app.Screen.InputSequenceActive) return;
  app.Screen.InputSequenceIncomplete = true;
  if (!Grundfenster.Active()) return;
  ActiveScope scope(app.Screen);
  MeasurementInputsRecord& in = app.MeasurementInputs;

  if (!Kernel.Window.SetupDone) InitialSetup(app);
  ClearWindow();
  ShowTitlePage(app);
  SetFont("Courier", 10, 0);
  SetTextAlignment(0, 0);

  do {
    if (!app.SetupState.PictureOpenDialog.Execute()) EndProgram();
    in.PictureName = app.SetupState.PictureOpenDialog.FileName;
  } while (!FileAvailable(in.PictureName));
  const std::size_t slash = in.PictureName.find_last_of('/');
  in.PictureDirectory = slash == std::string::npos ? std::string() : in.PictureName.substr(0, slash + 1);
  in.PictureName = slash == std::string::npos ? in.PictureName : in.PictureName.substr(slash + 1);

  ClearWindow();
  if (app.RunSettings.HelpEnabled && !app.SetupState.FileListShown) {
    ShowTitlePage(app);
    app.SetupState.FileListShown = true;
    ShowResultsFileList(app);
  }

  DecidePictureKind(app);
  LoadPicture(app, in.PictureName, in.PictureWidth, in.PictureHeight);
  ChooseReductionFactor(app);

  for (;;) {
    InputString(Texts(app, 5), in.ExposureTimeText);
    // The Sun stands within 90 degrees of the equator; beyond, the cosine
    // of the declination would give a wrong angular radius.
    for (;;) {
      InputString(Texts(app, 6), in.DeclinationText);
      bool ok = false;
      in.Declination = ParseAngle(in.DeclinationText, ok);
      if (!ok) {
        RefuseAnswer(RefusalText(app, RefusalReason::Angle));
      } else if (!(std::abs(in.Declination) < 90 * DegreeFactor)) {
        RefuseAnswer(RefusalText(app, RefusalReason::Declination));
      } else {
        break;
      }
    }
    // Only one or two Sun images can be measured; any other number is asked again.
    for (;;) {
      InputInteger(Texts(app, 7), in.SunImageCountText, in.SunImageCount);
      if (in.SunImageCount == 1 || in.SunImageCount == 2) break;
      RefuseAnswer(RefusalText(app, RefusalReason::SunImages));
    }
    if (in.SunImageCount == 2) {
      // The Sun's angular radius is proportional to the time difference:
      // none or a negative one gives a radius of zero or below.
      for (;;) {
        InputInteger(Texts(app, 8), in.TimeDifferenceText, in.TimeDifference);
        if (in.TimeDifference > 0) break;
        RefuseAnswer(RefusalText(app, RefusalReason::TimeDifference));
      }
    } else {
      // A number too large to be an angle is refused like one that is no number.
      for (;;) {
        InputReal(Texts(app, 9), in.RotationAngleText, in.RotationAngle);
        if (std::isfinite(in.RotationAngle) && std::abs(in.RotationAngle) <= 360) break;
        RefuseAnswer(RefusalText(app, RefusalReason::Rotation));
      }
      in.RotationAngle = in.RotationAngle * DegreeFactor;
    }
    int errorPos = 0;
    ParseExposureTime(in.ExposureTimeText, in.TimeDifference, in.ExposureTime, in.SecondExposureTimeText, errorPos);
    if (errorPos == 0) break;
    RefuseAnswer(RefusalText(app, RefusalReason::ExposureTime));
  }

  InputInteger(Texts(app, 10), in.PictureLeftText, in.PictureLeft);
  in.PictureLeft /= in.ReductionFactor;
  InputInteger(Texts(app, 11), in.PictureTopText, in.PictureTop);
  in.PictureTop /= in.ReductionFactor;
  // A circle needs a radius; Page Down keeps it from going below 1 as well.
  // The radius is typed in photograph pixels and drawn divided by the
  // reduction factor: below the factor it would show as 0.
  for (;;) {
    InputInteger(Texts(app, 12), in.InitialRadiusText, in.InitialRadius);
    if (in.InitialRadius <= 0) {
      RefuseAnswer(RefusalText(app, RefusalReason::Radius));
    } else if (in.InitialRadius < in.ReductionFactor) {
      RefuseAnswer(RefusalText(app, RefusalReason::RadiusOnScreen) + " (" + std::to_string(in.ReductionFactor) + ")");
    } else {
      break;
    }
  }
  in.InitialRadius /= in.ReductionFactor;

  StartAdjustment(app);
  Kernel.Window.SetupDone = true;
  app.Screen.InputRunning = false;
  app.Screen.Paused = false;
  app.Screen.InputSequenceIncomplete = false;
}
