#pragma once
// One photograph measured without a window: loaded by its content, its time
// of exposure taken from the settings or the file, its Sun discs and planets
// found and fitted with the automatic fit, and evaluated as the window
// evaluates a measurement. Needs only imageio/ and measure/.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "measure/fit.h"
#include "measure/measurement.h"
#include "measure/transfer.h"

namespace measure {

// Which Sun image of a double exposure is the first exposure.
enum class FirstSun { Left, Right, Top, Bottom };

struct BatchSettings {
  // The UT of the (first) exposure as typed ("8:00:00"); empty: the time
  // the file states.
  std::string TimeText;
  // The camera clock's offset from UT in minutes, for file times that do
  // not state their own.
  std::optional<int> UtcOffsetMinutes;
  // Needed for a double exposure: the Sun's declination in radians, and the
  // whole seconds between the exposures, each with its text as given.
  std::optional<double> Declination;
  std::string DeclinationText;
  std::optional<int> Interval;
  std::string IntervalText;
  // Direction of the x' axis of a single exposure, radians.
  double RotationAngle = 0.0;
  FirstSun First = FirstSun::Left;
  // Either: a dark disc of Venus's size where the first Sun shows one,
  // else one of Mercury's.
  PlanetKind Planet = PlanetKind::Either;
  // The curve the photographs' numbers are read under, whatever they state.
  std::optional<imageio::TransferCurve> Transfer;
};

// A photograph that cannot be measured; the message says why, without the
// path.
class BatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PhotoMeasurement {
  // The measurement with the fitted circles (PictureDirectory and
  // PictureName from the photograph's full path, ReductionFactor 1) and its
  // evaluation with sigmas.
  Measurement M;
  Evaluation E;
  // Sun 1, Sun 2, planet 1, planet 2 as the fit reported them (single
  // exposure: Sun, planet).
  std::array<FitResult, 4> Fits{};
  // The curve the photograph was read under, and what decided it.
  CurveChoice Curve;
};

// The channel the fit reads from a photograph opened by its content: the
// curve decided first (forced, else what the file states, else the limb's
// verdict where a 16-bit PNG or TIFF states none) and kept in `curve`, then
// the luminance decoded under it. References to a channel of `photo`
// decoded before are no longer valid.
const imageio::Channel& LuminanceToFit(const imageio::Photograph& photo,
                                       const std::optional<imageio::TransferCurve>& forced, CurveChoice& curve);

// The full path of `path` as the results files name the photograph.
std::string FullPath(const std::string& path);

// Measures the photograph at `path`. Raises BatchError when it cannot be
// measured (no time of exposure, not one or two Sun discs, a disc or planet
// that the fit cannot find, a double exposure without interval or
// declination), and errors::IoError or errors::PictureError from
// reading it. The full-resolution picture is freed before it returns.
// `beforeDecode`, where given, is told the picture's size once the file is
// read and before its pixels are decoded.
PhotoMeasurement MeasurePhotograph(const std::string& path, const BatchSettings& settings,
                                   const std::function<void(int width, int height)>& beforeDecode = {});

// The most one photograph's measurement holds besides its file's bytes:
// the channel of the largest picture (2 bytes a pixel), the JPEG decoder's
// working memory while it decodes, and the fit's arrays with the rest of
// the job (40 MB).
extern const std::uint64_t MaxMeasurementBytes;

// How many photographs to measure at once: `requested` (0: one a core),
// no more than there are photographs, and no more than `memoryBytes` holds
// at MaxMeasurementBytes each (0: memory unknown), but at least one.
int MeasureJobs(int requested, unsigned cores, std::size_t photos, std::uint64_t memoryBytes);

// The memory this process may use: the machine's, or its control group's
// limit where that is lower; 0 when neither can be read.
std::uint64_t UsableMemory();

// The UT text of the first exposure from a clock time in seconds of the day
// and the clock's offset from UT in minutes: hh:mm:ss, with milliseconds
// when the time has them, taken into 0:00-24:00.
std::string UtTimeText(double secondsOfDay, int offsetMinutes);

}  // namespace measure
