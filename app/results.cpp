#include "app/results.h"

#include "app/inputs.h"
#include "app/texts.h"
#include "app/transit.h"
#include "kernel/drawing.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "measure/fitcsv.h"
#include "measure/results.h"
#include "measure/texts.h"

namespace {

// The files of this run, beside the program.
measure::ResultsFiles RunResultsFiles(const Application& app) {
  return measure::ResultsFiles(app.RunSettings.ProgramDirectory,
                               {app.ResultsFiles.PositionFileName, app.ResultsFiles.ResultsFileName,
                                app.ResultsFiles.PixelFileName, app.ResultsFiles.EvaluationPictureName});
}

// Replaces the screen by the results.
void ShowResults(const measure::ResultsLines& lines) {
  SetFill(255, Kernel.Palette.Black, Kernel.Palette.Black);
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
  SetTextAlignment(0, 0);
  const int step = Kernel.Window.CharHeight + 2;
  int y = 50;
  for (const measure::ScreenLine& line : lines.Screen) {
    PlaceText(20, y, line.Text, Kernel.Palette.White);
    y += line.Advance * step;
  }
  PlaceText(10, ScreenMaxY() - 5, lines.Closing, Kernel.Palette.LightRed);
}

}  // namespace

void CreateResultsFiles(Application& app) {
  const measure::ResultsFileNames names =
      measure::ResultsFileNamesOf(measure::ResultsBaseName(app.ResultsFiles.PositionFileName));
  app.ResultsFiles.ResultsFileName = names.Results;
  app.ResultsFiles.PixelFileName = names.Pixel;
  app.ResultsFiles.EvaluationPictureName = names.EvaluationPicture;
  app.ResultsFiles.PositionFileName = names.Position;
  RunResultsFiles(app).Create(app.MeasurementInputs.DeclinationText);
}

void EvaluateMeasurement(Application& app) {
  // Computed and formed first: circles that cannot be evaluated leave
  // screen and files alone.
  const measure::Measurement m = CurrentMeasurement(app);
  const measure::Evaluation e = measure::Evaluate(m);
  const measure::ResultsLines lines = measure::FormatResults(m, e, ResultsLabelsOfLanguage(app));
  // The precise file of the run's base name, made when first needed and never
  // emptied: it gathers every evaluation of every run.
  const std::string fitPath = app.RunSettings.ProgramDirectory +
                              measure::FitCsvFileName(measure::ResultsBaseName(app.ResultsFiles.PositionFileName));
  // On the disk before the screen: the screen shows only results the files hold.
  RunResultsFiles(app).Append(lines, {measure::FitCsvAppend(fitPath, m, e)});
  app.ResultsFiles.LastEvaluated = m;
  ShowResults(lines);
}

bool ShowLastResults(Application& app) {
  if (!app.ResultsFiles.LastEvaluated) return false;
  const measure::Measurement& m = *app.ResultsFiles.LastEvaluated;
  ShowResults(measure::FormatResults(m, measure::Evaluate(m), ResultsLabelsOfLanguage(app)));
  return true;
}

measure::ResultsLabels ResultsLabelsOfLanguage(const Application& app) {
  return measure::ResultsLabelsOf(app.RunSettings.Language == 1 ? measure::TextLanguage::German
                                                                : measure::TextLanguage::English);
}
