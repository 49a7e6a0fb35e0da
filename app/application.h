#pragma once
// The window program's whole state as one value. The host's tick hands it
// to the program: every procedure of the window takes the Application it
// works on, so a run (or a test) starts from a fresh one and nothing
// carries over between runs.
//
// Circle coordinates are pixels of the displayed (reduced) picture from its
// upper left corner, y downwards.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imageio/photograph.h"
#include "measure/fit.h"
#include "measure/measurement.h"
#include "measure/transfer.h"
#include "platform/canvas.h"
#include "platform/host.h"

namespace pictures {
class TJPEGImage;
class TBitmap;
}  // namespace pictures

struct Circle {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t r = 0;
};

// The measurement being laid on the picture: exactly what Backspace takes
// back, so one confirmation's snapshot is one copy of it.
struct AdjustmentStateRecord {
  Circle ActiveCircle;
  // Entries 1 to 4 (index 0 unused): double exposure Sun 1, Sun 2, Venus 1,
  // Venus 2; single exposure Sun, Venus. They outlive a measurement and give
  // the start positions of the next one.
  std::array<Circle, 5> Circles{};
  std::int32_t FixedCircleCount = 0;
  std::int32_t StepWidth = 0;
  // Centre of Circles[2] minus centre of Circles[1], taken at the second
  // confirmation of a double exposure.
  std::int32_t SunShiftX = 0;
  std::int32_t SunShiftY = 0;
  // The automatic fit, in full-resolution pixels: what the active circle
  // stands for while it holds a fit (ActiveCircle is then its nearest
  // displayed position), and the fit each confirmed entry was taken from.
  // Empty for a circle laid by hand.
  std::optional<measure::CircleF> ActiveFit;
  std::array<std::optional<measure::CircleF>, 5> FittedCircles{};
};

// A drag of the active circle with the left mouse button.
struct CircleDragState {
  bool Active = false;         // pressed inside the active circle, not yet released
  int PressX = 0, PressY = 0;  // screen point of the press
  int FromX = 0, FromY = 0;    // the circle's centre then, in picture pixels
};

// A square on the screen; Size 0 where there is no room.
struct LoupeRect {
  int Left = 0;
  int Top = 0;
  int Size = 0;
};

struct LoupeState {
  bool On = false;     // z switched it on
  bool Shown = false;  // it is on the screen now
  LoupeRect Rect;
  // What the screen held there before, and what the loupe put there.
  std::vector<platform::Colour> Under;
  std::vector<platform::Colour> Drawn;
};

// One DiscFitter per photograph shown, made at the first f and kept (what it
// found once costs nothing the next time). A copy of the photograph shown
// keeps the channel the fitter reads alive, whatever happens to
// MeasurementInputs meanwhile.
struct AutoFitState {
  imageio::Photograph Photograph;
  std::unique_ptr<measure::DiscFitter> Fitter;
  // The curve its numbers are read under, decided before the first fit.
  std::optional<measure::CurveChoice> Curve;
};

// The box of the fit note on the screen while one is shown.
struct NoteBox {
  bool Shown = false;
  int Left = 0, Top = 0;
  int Lines = 1;
};

// What the screen shows around the measurement, and where the program
// stands; Backspace leaves all of it as it is.
struct ScreenState {
  bool EvaluationDone = false;
  bool Paused = false;
  bool HintsShown = false;
  // r showed the results again over the picture: the end of the pause draws
  // the adjustment screen back.
  bool ResultsShown = false;
  bool InputRunning = false;
  // The input sequence is running now: nested ticks inside its dialogs must
  // not start it again.
  bool InputSequenceActive = false;
  // An input sequence was started and has not reached its end (an error, or
  // the main window was not active): the next tick runs it again.
  bool InputSequenceIncomplete = false;
  std::int32_t GifNumber = 0;
  std::int32_t CurrentKey = 0;
  CircleDragState CircleDrag;
  LoupeState Loupe;
  AutoFitState AutoFit;
  NoteBox FitNote;
  // What r's results screen covers, drawn back by the key that ends it.
  platform::TCanvas ScreenUnderResults;
  // The whole window as the evaluation picture was taken from it (empty
  // before the first evaluation of a run).
  platform::TCanvas EvaluationScreen;
};

// Everything entered for the photograph being measured, with the loaded
// picture itself. Every numeric field has a text twin holding the answer as
// typed; the next input sequence offers that text again.
struct MeasurementInputsRecord {
  MeasurementInputsRecord();
  ~MeasurementInputsRecord();
  MeasurementInputsRecord(const MeasurementInputsRecord&) = delete;
  MeasurementInputsRecord& operator=(const MeasurementInputsRecord&) = delete;
  MeasurementInputsRecord(MeasurementInputsRecord&&);
  MeasurementInputsRecord& operator=(MeasurementInputsRecord&&);

  // The photograph: file name without directory, and its directory with a
  // trailing "/".
  std::string PictureName;
  std::string PictureDirectory;

  // The loaded picture: exactly one of the two objects is in use, chosen by
  // PictureIsJpeg. A new JPEG object for every JPEG load; the bitmap object is
  // reused. PNG, TIFF and FITS photographs are shown by the JPEG object too,
  // which reduces any photograph.
  bool PictureIsJpeg = false;
  // The name gives no format (it ends in neither .bmp, .jpg nor .jpeg): the
  // file's content decides, and PictureIsJpeg is set once it is loaded.
  bool PictureByContent = false;
  std::unique_ptr<pictures::TJPEGImage> JpegPicture;
  std::unique_ptr<pictures::TBitmap> BitmapPicture;
  // The photograph being measured as data, at full resolution: the one the
  // picture object in use shows.
  imageio::Photograph Photograph;
  // Full-size dimensions as read when loading (they only decide the factor).
  int PictureWidth = 0;
  int PictureHeight = 0;
  // Screen pixels to photograph pixels: 1, 2, 4 or 8.
  int ReductionFactor = 0;
  std::string ReductionFactorText;

  // UT of the first exposure, hh:mm:ss, and in decimal hours.
  std::string ExposureTimeText;
  double ExposureTime = 0.0;
  // UT of the second exposure (first plus TimeDifference), hh:mm:ss.
  std::string SecondExposureTimeText;

  std::string DeclinationText;
  double Declination = 0.0;  // radians

  std::string SunImageCountText;
  int SunImageCount = 0;  // 2 double exposure, 1 single

  std::string TimeDifferenceText;
  int TimeDifference = 0;  // seconds between the two exposures

  std::string RotationAngleText;
  double RotationAngle = 0.0;  // radians, direction of the x' axis

  // Picture position as typed (full-size pixels) and on the screen (reduced).
  std::string PictureLeftText;
  std::string PictureTopText;
  int PictureLeft = 0;
  int PictureTop = 0;

  // Initial circle radius as typed (full-size pixels) and on the screen.
  std::string InitialRadiusText;
  int InitialRadius = 0;
};

struct ResultsFilesState {
  // Holds the user's answer (default "venus.txt") until CreateResultsFiles
  // replaces it by base + ".txt".
  std::string PositionFileName;
  std::string ResultsFileName;
  std::string PixelFileName;
  std::string EvaluationPictureName;
  // The last measurement whose results the files hold.
  std::optional<measure::Measurement> LastEvaluated;
};

constexpr int TextEntryCount = 30;

// The bilingual text table and the settings fixed once per run.
struct RunSettingsState {
  // Texts[language][entry]; language 1 German, 2 English (0 unused).
  // No "{}": the strings start empty anyway, and clang 14 cannot compile it.
  std::array<std::array<std::string, TextEntryCount>, 3> Table;
  std::uint8_t Language = 0;
  char LanguageLetter = 'e';  // "G" or "g" would select German
  char HelpLetter = 'y';      // "N" or "n" would switch the help off
  bool HelpEnabled = false;
  std::string ProgramDirectory;  // with its trailing "/"
  // The curve every photograph's numbers are read under, whatever the file
  // states (--transfer); unset, the file decides, else for a 16-bit PNG or
  // TIFF that states none the limb.
  std::optional<imageio::TransferCurve> Transfer;
};

struct SetupStateRecord {
  // Name of the title and help page beside the program.
  std::string HelpFileName;
  // Chooser for the photograph; choosing a file makes its folder the
  // current directory.
  platform::TOpenDialog PictureOpenDialog;
  // The list of results files has been shown (first input sequence only).
  bool FileListShown = false;
};

struct Application {
  RunSettingsState RunSettings;
  SetupStateRecord SetupState;
  MeasurementInputsRecord MeasurementInputs;
  AdjustmentStateRecord Adjustment;
  // The measurement as it stood before each confirmation of the current
  // one, oldest first: Backspace returns to the last one.
  std::vector<AdjustmentStateRecord> ConfirmationUndo;
  ScreenState Screen;
  ResultsFilesState ResultsFiles;
};

// What the program does at a tick. The screen's flags and the window's
// SetupDone are its whole state; this is the one place that reads them
// together.
enum class ProgramMode {
  Input,       // the set-up or an input sequence has not reached its end: the tick runs it (again)
  InputWaits,  // the input sequence Esc started asks in a dialog: nested ticks do nothing
  Paused,      // p or F1: the next key only ends the pause
  Adjustment,  // the keys move, size and confirm the circles
  Results,     // the evaluation is done: the circle commands rest
};
ProgramMode CurrentMode(const Application& app);

// A new measurement: the fit of the active circle, and the fitter with the
// full-resolution channel of the previous photograph, go.
void ForgetPhotograph(Application& app);
