#pragma once
// The results of an evaluation as text: the lines of the results screen and
// of the three results files of a run (<base>.txt, the relative positions;
// <base>Results.txt, a copy of every results screen; <base>Pixel.txt, the
// pixel positions), byte for byte in code page 1252, and the files
// themselves.
#include <string>
#include <vector>

#include "measure/measurement.h"
#include "measure/textfiles.h"

namespace measure {

// The labels that change with the language of the run.
struct ResultsLabels {
  std::string Heading;         // above the results, on the screen only
  std::string Sun;             // "Sun"
  std::string PositionAngle;   // "position angle"
  std::string AngularRadius;   // "angular radius of the Sun:"
  std::string ShiftDirection;  // "angle of displacement:"
  std::string Closing;         // the hint at the bottom of the screen
};

// A line of the results screen and how many line steps follow it.
struct ScreenLine {
  std::string Text;
  int Advance = 1;
};

struct ResultsLines {
  // The heading first; every later line is also a line of the results file.
  std::vector<ScreenLine> Screen;
  // Shown at the bottom of the screen, apart from the lines above.
  std::string Closing;
  // The lines each file gets, without line ends.
  std::vector<std::string> Position;
  std::vector<std::string> Results;
  std::vector<std::string> Pixel;
};

// `e` is Evaluate(m). Circle values are written in pixels of the full-size
// photograph, rounded to whole pixels.
ResultsLines FormatResults(const Measurement& m, const Evaluation& e, const ResultsLabels& labels);

// Lines as a file holds them: each followed by CR LF.
std::string FileText(const std::vector<std::string>& lines);

struct ResultsFileNames {
  std::string Position;           // base + ".txt"
  std::string Results;            // base + "Results.txt"
  std::string Pixel;              // base + "Pixel.txt"
  std::string EvaluationPicture;  // base + ".bmp"
};

// The base is the answer up to its first ".txt"; all of it without one.
std::string ResultsBaseName(const std::string& answer);
// Whether the answer names files in the results folder itself: a plain file
// name with something before its ".txt", holding no "/" and no control
// character, and neither it nor its base "." or "..".
bool IsPlainResultsName(const std::string& answer);
ResultsFileNames ResultsFileNamesOf(const std::string& base);

// The three results files of a run in one folder.
class ResultsFiles {
 public:
  // `folder` is empty (the current folder) or ends in "/".
  ResultsFiles(std::string folder, ResultsFileNames names);

  const ResultsFileNames& Names() const { return Names_; }
  std::string PositionPath() const { return Folder_ + Names_.Position; }
  std::string ResultsPath() const { return Folder_ + Names_.Results; }
  std::string PixelPath() const { return Folder_ + Names_.Pixel; }

  // Creates the three files with their header lines (the pixel file's
  // third line carries `declinationText`); existing ones are kept as
  // numbered backups. Raises errors::IoError naming the file.
  void Create(const std::string& declinationText) const;

  // Appends the lines of one evaluation to the three files, and `more` to
  // further files (such as a precise results file of the fit), all or
  // nothing: see AppendTextFiles.
  void Append(const ResultsLines& lines, std::vector<TextAppend> more = {}) const;

  // As Append, but a file that is missing is made here with its header
  // lines first (the pixel file's third line carrying `declinationText`),
  // and nothing is ever backed up: for runs that only append, such as the
  // command line's.
  void AppendMakingMissing(const ResultsLines& lines, const std::string& declinationText,
                           std::vector<TextAppend> more = {}) const;

 private:
  std::string Folder_;
  ResultsFileNames Names_;
};

}  // namespace measure
