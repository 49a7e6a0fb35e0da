#pragma once
// The precise results file <base>Fit.csv: one line per planet image with
// every value at full precision and its 1-sigma, for a whole campaign of
// photographs. Comma-separated, fields quoted as RFC 4180 where needed,
// UTF-8, lines ending in LF.
//
// Columns: photo (full path), ut (the exposure time of that image as the
// results files show it), image (1 or 2), method (fit when both circles of
// the line were fitted, hand when both were laid by hand, mixed otherwise;
// fit-partial or mixed-partial when the fitted planet overlaps the limb),
// rho, theta (degrees), x, y (rho', theta', x', y'), angular_radius (minutes
// of arc, double exposure only), then the Sun's and the planet's circle in
// full-resolution pixels (centre of the top-left pixel at (0, 0)). A sigma
// is left empty when a circle it depends on was laid by hand: a hand circle
// has no known uncertainty, and a sigma from the fitted circles alone would
// claim too much.
#include <array>
#include <string>

#include "measure/measurement.h"
#include "measure/textfiles.h"

namespace measure {

// The file name for a results base name: base + "Fit.csv".
std::string FitCsvFileName(const std::string& base);

// The header line, LF included.
const std::string& FitCsvHeader();

// The lines of one evaluation, each ending in LF: one for a single exposure,
// two for a double. `e` is Evaluate(m) with its sigmas; `photo` the
// picture's full path as the field shall hold it; `ut` the time text of
// image 1 and image 2.
std::string FitCsvLines(const Measurement& m, const Evaluation& e, const std::string& photo,
                        const std::array<std::string, 2>& ut);

// The same with what the measurement holds: PictureDirectory + PictureName
// (as PercentEscapedName writes it), ExposureTimeText and
// SecondExposureTimeText.
std::string FitCsvLines(const Measurement& m, const Evaluation& e);

// The share of the file at `path` in the append of one evaluation: made
// with its header when missing, then only ever appended to (never backed
// up or emptied), so that it keeps a whole campaign.
TextAppend FitCsvAppend(const std::string& path, const Measurement& m, const Evaluation& e);

// One field as RFC 4180 wants it: quoted, with inner quotes doubled, when it
// holds a comma, a quote, CR or LF; otherwise as it is.
std::string CsvField(const std::string& text);

// A number at full precision: the shortest text that reads back to the same
// double.
std::string CsvNumber(double value);

}  // namespace measure
