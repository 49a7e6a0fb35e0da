#pragma once
// The results of a run: three text files beside the program (relative
// positions of Venus, a copy of every results screen, pixel positions), all
// named after one base name, and the results screen.
#include <optional>
#include <string>

#include "app/application.h"
#include "measure/measurement.h"
#include "measure/results.h"

// Forms the four names from the answer in PositionFileName (base = the text
// before its first ".txt") and creates the three text files in
// ProgramDirectory with their header lines, synced and closed. A file that
// exists already is first kept as a numbered backup beside it (name.~1~,
// name.~2~, ...). Any failure raises errors::IoError naming the file.
void CreateResultsFiles(Application& app);

// Computes the position of Venus from the confirmed circles, appends the
// results to the three files, which must exist (they are never created
// here), and to base + "Fit.csv" beside them, made with its header when
// missing (never at set-up, so that it keeps the evaluations of every
// run), and replaces the screen by them. The four files get the whole
// evaluation or nothing: a file error raises errors::IoError, leaves
// every file as it was and the screen unchanged; when it returns, the lines
// are on the disk. Circles that cannot be evaluated raise
// std::invalid_argument before anything is shown or written.
void EvaluateMeasurement(Application& app);

// The results screen of the last measurement evaluated, formed again from
// it; no file is written. False (nothing drawn) before the first evaluation.
bool ShowLastResults(Application& app);

// The labels of the results screen and files in the run's Language.
measure::ResultsLabels ResultsLabelsOfLanguage(const Application& app);
