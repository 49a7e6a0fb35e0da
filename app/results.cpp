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

ResultsFilesState ResultsFiles;

std::string& PositionFileName = ResultsFiles.PositionFileName;
std::string& ResultsFileName = ResultsFiles.ResultsFileName;
std::string& PixelFileName = ResultsFiles.PixelFileName;
std::string& EvaluationPictureName = ResultsFiles.EvaluationPictureName;

void ResetResultsFiles() { ResultsFiles = ResultsFilesState{}; }

namespace {

// The files of this run, beside the program.
measure::ResultsFiles RunResultsFiles() {
  return measure::ResultsFiles(ProgramDirectory,
                               {PositionFileName, ResultsFileName, PixelFileName, EvaluationPictureName});
}

// Replaces the screen by the results.
void ShowResults(const measure::ResultsLines& lines) {
  SetFill(255, Black, Black);
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
  SetTextAlignment(0, 0);
  const int step = Window.CharHeight + 2;
  int y = 50;
  for (const measure::ScreenLine& line : lines.Screen) {
    PlaceText(20, y, line.Text, White);
    y += line.Advance * step;
  }
  PlaceText(10, ScreenMaxY() - 5, lines.Closing, LightRed);
}

}  // namespace

void CreateResultsFiles() {
  const measure::ResultsFileNames names = measure::ResultsFileNamesOf(measure::ResultsBaseName(PositionFileName));
  ResultsFileName = names.Results;
  PixelFileName = names.Pixel;
  EvaluationPictureName = names.EvaluationPicture;
  PositionFileName = names.Position;
  RunResultsFiles().Create(MeasurementInputs.DeclinationText);
}

void EvaluateMeasurement() {
  // Computed and formed first: circles that cannot be evaluated leave
  // screen and files alone.
  const measure::Measurement m = CurrentMeasurement();
  const measure::Evaluation e = measure::Evaluate(m);
  const measure::ResultsLines lines = measure::FormatResults(m, e, ResultsLabelsOfLanguage());
  // The precise file of the run's base name, made when first needed and never
  // emptied: it gathers every evaluation of every run.
  const std::string fitPath =
      ProgramDirectory + measure::FitCsvFileName(measure::ResultsBaseName(PositionFileName));
  // On the disk before the screen: the screen shows only results the files hold.
  RunResultsFiles().Append(lines, {measure::FitCsvAppend(fitPath, m, e)});
  ResultsFiles.LastEvaluated = m;
  ShowResults(lines);
}

bool ShowLastResults() {
  if (!ResultsFiles.LastEvaluated) return false;
  const measure::Measurement& m = *ResultsFiles.LastEvaluated;
  ShowResults(measure::FormatResults(m, measure::Evaluate(m), ResultsLabelsOfLanguage()));
  return true;
}

measure::ResultsLabels ResultsLabelsOfLanguage() {
  return measure::ResultsLabelsOf(Language == 1 ? measure::TextLanguage::German : measure::TextLanguage::English);
}
