/*
 * Ends a measurement: the figure is drawn over the confirmed circles, saved as a picture, and then
 * the evaluation runs. The done flag is set last, so a failed run can be repeated from the stored
 * circles. Screen saves share one width rule and take the loupe off first.
 */
#include "app/completion.h"

#include <filesystem>
#include <system_error>

#include "app/display.h"
#include "app/hints.h"
#include "app/loupe.h"
#include "app/results.h"
#include "imagefiles/capture.h"
#include "kernel/keys.h"
#include "kernel/palette.h"
#include "kernel/window.h"

namespace {

// Anything at that name, a dangling link included, counts as taken.
bool NameTaken(const std::string& name) {
  std::error_code error;
  return std::filesystem::symlink_status(name, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

const platform::TCanvas& EvaluationScreen(const Application& app) { return app.Screen.EvaluationScreen; }

// Integer division drops the remainder: a client width of 1000 gives 1000 / 32 * 32 = 992, so the
// last saved column is 991.
int SavedRegionWidth() { return (ScreenMaxX() + 1) / 32 * 32; }

void CompleteMeasurement(Application& app) {
  HideLoupe(app);
  try {
    DrawEvaluationFigure(app);
    if (app.MeasurementInputs.SunImageCount == 2) ShowFixedCircleValues(app);
    SaveRegionBmp(app.ResultsFiles.EvaluationPictureName, 0, 0, SavedRegionWidth() - 1, ScreenMaxY());
    // Copied before the evaluation runs, so that what it draws cannot get into the kept screen.
    app.Screen.EvaluationScreen = *Kernel.Window.WindowCanvas;
    WaitMilliseconds(2000);
    EvaluateMeasurement(app);
  } catch (...) {
    // The figure leaves the fill in LightRed; the commands expect Black.
    SetFill(255, Kernel.Palette.Black, Kernel.Palette.Black);
    throw;
  }
  ShowPromptLine(app);
  app.Screen.EvaluationDone = true;
}

void RepeatCompletion(Application& app) {
  // Repainting the picture covers what the stopped attempt drew on it; the circles must follow it.
  DrawPicture(app);
  ShowFixedCircleValues(app);
  ShowPromptLine(app);
  for (int i = 1; i <= app.Adjustment.FixedCircleCount && i <= 4; ++i)
    DrawCircleOnScreen(app, app.Adjustment.Circles[i].x, app.Adjustment.Circles[i].y, app.Adjustment.Circles[i].r);
  CompleteMeasurement(app);
}

std::string GifFileName(int number) {
  if (number >= 0 && number < 100) {
    return std::string("Ergebnis") + static_cast<char>('0' + number / 10) + static_cast<char>('0' + number % 10) +
           ".gif";
  }
  return "Ergebnis" + std::to_string(number) + ".gif";
}

void SaveScreenGif(Application& app) {
  HideLoupe(app);
  while (NameTaken(GifFileName(app.Screen.GifNumber))) ++app.Screen.GifNumber;
  SaveRegionGif(GifFileName(app.Screen.GifNumber), 0, 0, SavedRegionWidth() - 1, ScreenMaxY());
  // Advanced only after the save returns, so an exception leaves the number to be tried again.
  ++app.Screen.GifNumber;
}
