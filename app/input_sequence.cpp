#include "app/input_sequence.h"

#include <cmath>
#include <string>

#include "angles/angles.h"
#include "app/adjustment_state.h"
#include "app/display.h"
#include "app/inputs.h"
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

void ResetInputSequenceState() {
  AdjustmentState.InputSequenceActive = false;
  AdjustmentState.InputSequenceIncomplete = false;
}

namespace {

void ClearWindow() {
  SetFill(255, Black, Black);
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
}

void ShowTitlePage() {
  if (HelpEnabled) ShowHelpPage(ProgramDirectory + HelpFileName, "Courier", "2012-04-21", White);
}

void ShowResultsFileList() {
  const int h = Window.CharHeight;
  const int y0 = ScreenMaxY() - 4 * h;
  auto entry = [](const char* number, const std::string& name, const char* what) {
    return std::string("   ") + number + " \"" + name + "\"" + what;
  };
  PlaceText(0, y0, "The results will be stored in 4 files:", White);
  PlaceText(0, y0 + h, entry("1.", PositionFileName, "(the relative coordinates of Venus)"), White);
  PlaceText(0, y0 + 2 * h, entry("2.", ResultsFileName, "(the evaluation screen)"), White);
  PlaceText(0, y0 + 3 * h, entry("3.", PixelFileName, "(the pixel positions of Sun and Venus)"), White);
  PlaceText(0, y0 + 4 * h, entry("4.", EvaluationPictureName, "(the evaluation picture)"), White);
}

// Marks the sequence as running for as long as it runs, however it is left.
class ActiveScope {
 public:
  ActiveScope() { AdjustmentState.InputSequenceActive = true; }
  ~ActiveScope() { AdjustmentState.InputSequenceActive = false; }
  ActiveScope(const ActiveScope&) = delete;
  ActiveScope& operator=(const ActiveScope&) = delete;
};

}  // namespace

void InputSequence() {
  if (AdjustmentState.InputSequenceActive) return;
  AdjustmentState.InputSequenceIncomplete = true;
  if (!Grundfenster.Active()) return;
  ActiveScope scope;
  MeasurementInputsRecord& in = MeasurementInputs;

  if (!Window.SetupDone) InitialSetup();
  ClearWindow();
  ShowTitlePage();
  SetFont("Courier", 10, 0);
  SetTextAlignment(0, 0);

  do {
    if (!PictureOpenDialog.Execute()) EndProgram();
    in.PictureName = PictureOpenDialog.FileName;
  } while (!FileAvailable(in.PictureName));
  const std::size_t slash = in.PictureName.find_last_of('/');
  in.PictureDirectory = slash == std::string::npos ? std::string() : in.PictureName.substr(0, slash + 1);
  in.PictureName = slash == std::string::npos ? in.PictureName : in.PictureName.substr(slash + 1);

  ClearWindow();
  if (HelpEnabled && !FileListShown) {
    ShowTitlePage();
    FileListShown = true;
    ShowResultsFileList();
  }

  DecidePictureKind();
  LoadPicture(in.PictureName, in.PictureWidth, in.PictureHeight);
  ChooseReductionFactor();

  for (;;) {
    InputString(Texts(5), in.ExposureTimeText);
    // The Sun stands within 90 degrees of the equator; beyond, the cosine
    // of the declination would give a wrong angular radius.
    for (;;) {
      InputString(Texts(6), in.DeclinationText);
      bool ok = false;
      in.Declination = ParseAngle(in.DeclinationText, ok);
      if (!ok) {
        RefuseAnswer(RefusalText(RefusalReason::Angle));
      } else if (!(std::abs(in.Declination) < 90 * DegreeFactor)) {
        RefuseAnswer(RefusalText(RefusalReason::Declination));
      } else {
        break;
      }
    }
    // Only one or two Sun images can be measured; any other number is asked again.
    for (;;) {
      InputInteger(Texts(7), in.SunImageCountText, in.SunImageCount);
      if (in.SunImageCount == 1 || in.SunImageCount == 2) break;
      RefuseAnswer(RefusalText(RefusalReason::SunImages));
    }
    if (in.SunImageCount == 2) {
      // The Sun's angular radius is proportional to the time difference:
      // none or a negative one gives a radius of zero or below.
      for (;;) {
        InputInteger(Texts(8), in.TimeDifferenceText, in.TimeDifference);
        if (in.TimeDifference > 0) break;
        RefuseAnswer(RefusalText(RefusalReason::TimeDifference));
      }
    } else {
      // A number too large to be an angle is refused like one that is no number.
      for (;;) {
        InputReal(Texts(9), in.RotationAngleText, in.RotationAngle);
        if (std::isfinite(in.RotationAngle) && std::abs(in.RotationAngle) <= 360) break;
        RefuseAnswer(RefusalText(RefusalReason::Rotation));
      }
      in.RotationAngle = in.RotationAngle * DegreeFactor;
    }
    int errorPos = 0;
    ParseExposureTime(in.ExposureTimeText, in.TimeDifference, in.ExposureTime, in.SecondExposureTimeText, errorPos);
    if (errorPos == 0) break;
    RefuseAnswer(RefusalText(RefusalReason::ExposureTime));
  }

  InputInteger(Texts(10), in.PictureLeftText, in.PictureLeft);
  in.PictureLeft /= in.ReductionFactor;
  InputInteger(Texts(11), in.PictureTopText, in.PictureTop);
  in.PictureTop /= in.ReductionFactor;
  // A circle needs a radius; Page Down keeps it from going below 1 as well.
  // The radius is typed in photograph pixels and drawn divided by the
  // reduction factor: below the factor it would show as 0.
  for (;;) {
    InputInteger(Texts(12), in.InitialRadiusText, in.InitialRadius);
    if (in.InitialRadius <= 0) {
      RefuseAnswer(RefusalText(RefusalReason::Radius));
    } else if (in.InitialRadius < in.ReductionFactor) {
      RefuseAnswer(RefusalText(RefusalReason::RadiusOnScreen) + " (" + std::to_string(in.ReductionFactor) + ")");
    } else {
      break;
    }
  }
  in.InitialRadius /= in.ReductionFactor;

  StartAdjustment();
  Window.SetupDone = true;
  InputRunning = false;
  Paused = false;
  AdjustmentState.InputSequenceIncomplete = false;
}
