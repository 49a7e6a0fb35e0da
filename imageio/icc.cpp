/*
 * Turns an embedded ICC profile into look-up tables from stored value to linear light.
 * ReadProfileCurves opens the profile and takes one of three paths: a grey profile's single curve,
 * an RGB profile's three curves with weights from its colourants, or, for other RGB profiles, a
 * sampled run of neutrals through an lcms2 transform. The tables are copies, so nothing returned
 * depends on the profile, which closes on return. A failed step on a path gives nullopt, not a
 * partly filled result.
 */
#include "imageio/icc.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace imageio {

namespace {

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

std::uint16_t Light16(double light) { return static_cast<std::uint16_t>(std::lround(std::clamp(light, 0.0, 1.0) * 65535.0)); }

// Dividing by n - 1 puts the ends of the table exactly on inputs 0 and 1: for 8 bits, entry 255 is
// the curve at 255/255.
std::vector<std::uint16_t> CurveTable(const cmsToneCurve* curve, int bits) {
  const std::size_t n = std::size_t{1} << bits;
  const double top = static_cast<double>(n - 1);
  std::vector<std::uint16_t> table(n);
  for (std::size_t i = 0; i < n; ++i)
    table[i] = Light16(cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(i / top)));
  return table;
}

// Shares summing to exactly 65536, the rounding put on the largest.
std::array<std::uint32_t, 3> FixedWeights(double r, double g, double b) {
  const double sum = r + g + b;
  // Written as !(sum > 0) so that a NaN sum also takes the default weights.
  if (!(sum > 0) || r < 0 || g < 0 || b < 0) return {13933, 46871, 4732};
  std::array<std::uint32_t, 3> w{static_cast<std::uint32_t>(std::lround(r / sum * 65536)),
                                 static_cast<std::uint32_t>(std::lround(g / sum * 65536)),
                                 static_cast<std::uint32_t>(std::lround(b / sum * 65536))};
  // With equal shares each rounds to 21845, 65535 in all; the first then becomes 65536 - 43690 =
  // 21846.
  const auto largest = std::max_element(w.begin(), w.end());
  *largest = 65536 - (w[0] + w[1] + w[2] - *largest);
  return w;
}

// The luminance of neutral stored values (all channels equal) through the
// profile's whole transform: for profiles of tables rather than curves.
std::optional<std::vector<std::uint16_t>> NeutralTable(cmsHPROFILE profile, int bits) {
  Profile xyz(cmsCreateXYZProfile());
  if (!xyz) return std::nullopt;
  cmsHTRANSFORM t = cmsCreateTransform(profile, TYPE_RGB_DBL, xyz.get(), TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  if (!t) return std::nullopt;
  const std::size_t n = std::size_t{1} << bits;
  std::vector<double> rgb(3 * n), out(3 * n);
  for (std::size_t i = 0; i < n; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = i / static_cast<double>(n - 1);
  cmsDoTransform(t, rgb.data(), out.data(), static_cast<cmsUInt32Number>(n));
  cmsDeleteTransform(t);
  // The Y of the last neutral, full white. Dividing by it makes the table end at 65535 whatever
  // scale the transform gives; a zero, negative or NaN white is refused.
  const double white = out[3 * (n - 1) + 1];
  if (!(white > 0)) return std::nullopt;
  std::vector<std::uint16_t> table(n);
  for (std::size_t i = 0; i < n; ++i) table[i] = Light16(out[3 * i + 1] / white);
  return table;
}

}  // namespace

std::optional<ProfileCurves> ReadProfileCurves(const std::uint8_t* data, std::size_t size, int channels, int bits) {
  // The size cap also keeps the cast to 32 bits below lossless, and the bits check holds the
  // tables to 256 or 65536 entries.
  if (!data || size < 132 || size > (std::size_t{64} << 20) || (bits != 8 && bits != 16)) return std::nullopt;
  Profile profile(cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)));
  if (!profile) return std::nullopt;
  cmsHPROFILE h = profile.get();
  ProfileCurves out;
  const cmsColorSpaceSignature space = cmsGetColorSpace(h);
  if (space == cmsSigGrayData) {
    // The tag's memory belongs to the profile and must not be freed here.
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(h, cmsSigGrayTRCTag));
    if (!curve) return std::nullopt;
    out.Tables[0] = CurveTable(curve, bits);
    out.Tables[1] = out.Tables[2] = out.Tables[0];
    return out;
  }
  if (space != cmsSigRgbData) return std::nullopt;
  if (cmsIsMatrixShaper(h)) {
    const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const cmsTagSignature colourTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    double y[3];
    for (int c = 0; c < 3; ++c) {
      const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(h, curveTags[c]));
      const auto* colour = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, colourTags[c]));
      if (!curve || !colour) return std::nullopt;
      out.Tables[c] = CurveTable(curve, bits);
      y[c] = colour->Y;
    }
    out.Weights = FixedWeights(y[0], y[1], y[2]);
    if (channels == 1) {
      // A grey picture under a colour profile: the light of its neutral.
      std::vector<std::uint16_t> neutral(out.Tables[0].size());
      // Unsigned 32 bits just hold the sum, because the weights total 65536: full light gives
      // 65535 * 65536 + 32768, under 2^32, and shifts back to 65535.
      for (std::size_t i = 0; i < neutral.size(); ++i)
        neutral[i] = static_cast<std::uint16_t>((out.Weights[0] * out.Tables[0][i] + out.Weights[1] * out.Tables[1][i] +
                                                 out.Weights[2] * out.Tables[2][i] + 32768u) >> 16);
      out.Tables = {neutral, neutral, neutral};
    }
    return out;
  }
  std::optional<std::vector<std::uint16_t>> neutral = NeutralTable(h, bits);
  if (!neutral) return std::nullopt;
  // The default weights stay; with three equal tables, weights totalling 65536 give a neutral its
  // own table value back.
  out.Tables = {*neutral, *neutral, *neutral};
  return out;
}

}  // namespace imageio
