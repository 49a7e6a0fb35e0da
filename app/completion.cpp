#include "app/completion.h"

#include <filesystem>
#include <system_error>

#include "app/adjustment_state.h"
#include "app/display.h"
#include "app/hints.h"
#include "app/inputs.h"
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

platform::TCanvas EvaluationScreen_;

}  // namespace

const platform::TCanvas& EvaluationScreen() { return EvaluationScreen_; }

int SavedRegionWidth() { return (ScreenMaxX() + 1) / 32 * 32; }

void CompleteMeasurement() {
  HideLoupe();
  try {
    DrawEvaluationFigure();
    if (MeasurementInputs.SunImageCount == 2) ShowFixedCircleValues();
    SaveRegionBmp(EvaluationPictureName, 0, 0, SavedRegionWidth() - 1, ScreenMaxY());
    EvaluationScreen_ = *Window.WindowCanvas;
    WaitMilliseconds(2000);
    EvaluateMeasurement();
  } catch (...) {
    // The figure leaves the fill in LightRed; the commands expect Black.
    SetFill(255, Black, Black);
    throw;
  }
  ShowPromptLine();
  EvaluationDone = true;
}

void RepeatCompletion() {
  DrawPicture();
  ShowFixedCircleValues();
  ShowPromptLine();
  for (int i = 1; i <= FixedCircleCount && i <= 4; ++i) DrawCircleOnScreen(Circles[i].x, Circles[i].y, Circles[i].r);
  CompleteMeasurement();
}

std::string GifFileName(int number) {
  if (number >= 0 && number < 100) {
    return std::string("Ergebnis") + static_cast<char>('0' + number / 10) + static_cast<char>('0' + number % 10) +
           ".gif";
  }
  return "Ergebnis" + std::to_string(number) + ".gif";
}

void SaveScreenGif() {
  HideLoupe();
  while (NameTaken(GifFileName(GifNumber))) ++GifNumber;
  SaveRegionGif(GifFileName(GifNumber), 0, 0, SavedRegionWidth() - 1, ScreenMaxY());
  ++GifNumber;
}
