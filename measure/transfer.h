#pragma once
// The curve a photograph's numbers are read under: what the command line
// or the window's options force, else what the file states, else, for a
// 16-bit PNG or TIFF that states nothing (raw converters and astronomy
// programs write linear counts so, image programs sRGB), the curve under
// which the Sun's limb shows the shape of a blurred disc. The limb of a
// disc in linear light is a step seen through a symmetric blur; under the
// wrong curve one side of the step is squeezed and the other stretched,
// which no blur or limb law of the profile can take up.
#include <optional>
#include <string>
#include <vector>

#include "imageio/photograph.h"

namespace measure {

enum class CurveSource {
  Default,  // the file states nothing, and nothing spoke against the reader's assumption
  File,     // the file states it
  Limb,     // the limb chose it
  Option,   // forced
};

struct CurveChoice {
  imageio::TransferCurve Curve;
  CurveSource From = CurveSource::Default;
  // "file", "limb", "option"; "default" for Default.
  std::string FromName() const;
};

// The curves the limb chooses among: linear, sRGB, gamma 1.8, 2.0, 2.2, 2.4.
const std::vector<imageio::TransferCurve>& CandidateCurves();

// How well the limb's profile fits under each candidate: the mean square of
// the binned residuals in units of their own noise (1 for a perfect model).
struct LimbVerdict {
  bool Measured = false;  // a Sun's limb was found and fitted
  std::vector<double> Misfit;  // one for each of CandidateCurves(); infinite where the fit failed
  std::size_t Best = 0;        // index of the smallest misfit
};

// The verdict on `channel`, decoded from its stored numbers under `decoded`
// (sRGB, linear or a gamma), the largest Sun disc in it fitted first.
LimbVerdict JudgeCurves(const imageio::Channel& channel, const imageio::TransferCurve& decoded);

// The candidate the verdict clearly prefers to `current`, or nullopt when
// none fits clearly better (by a factor and by a margin of noise).
std::optional<imageio::TransferCurve> ClearWinner(const LimbVerdict& verdict, const imageio::TransferCurve& current);

// Decides the curve of `photo` as above and sets it (every copy of the
// photograph then decodes its channel under it; references to a channel
// decoded before are no longer valid). A forced curve that the format does
// not take (FITS counts are linear) leaves the file's.
CurveChoice DecideCurve(const imageio::Photograph& photo, const std::optional<imageio::TransferCurve>& forced);

}  // namespace measure
