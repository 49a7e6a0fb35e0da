#pragma once
// The automatic fit: finds the Sun discs and the planet in the full-resolution
// channel of a photograph and fits their edges to a fraction of a pixel, with
// 1-sigma uncertainties. It reads linear light (imageio::Channel), never the
// reduced display picture, and draws nothing.
//
// Coordinates: full-resolution pixels, the centre of the top-left pixel at
// (0, 0), x to the right, y down.
//
// Use: one DiscFitter per photograph, kept while the photograph is shown.
// What is costly to find (the sky and disc levels, the discs, the dark
// regions inside a Sun) is found once and kept, so that a later fit on the
// same photograph only pays for its own edge. A DiscFitter is not shared
// between threads.
#include <memory>
#include <string>
#include <vector>

#include "imageio/photograph.h"
#include "measure/language.h"
#include "measure/measurement.h"

namespace measure {

// Which planet a planet fit looks for, by its radius against the Sun's:
// Venus about 0.025-0.04, Mercury about 0.004-0.008. Either takes both sizes
// (the window, which does not know the planet).
enum class PlanetKind { Venus, Mercury, Either };

// Why a fit found nothing. Each has a short sentence in either language,
// fit for the prompt line and for an error message: FitRefusalText.
enum class FitRefusal {
  None,                 // found
  NoSunDisc,            // no bright round region at all
  NoRoundSunDisc,       // bright regions, none round (discs touching)
  NoOtherSunDisc,       // every disc excluded
  NoSunUnderCircle,     // the planet's Sun circle lies on no disc
  NoPosition,           // the circle to start from is not finite
  LimbNotFitted,        // the limb's edge points gave no circle
  LimbOutsidePicture,   // too little limb inside the picture
  NoPlanet,             // no dark disc of the size asked for on that Sun
  PlanetAtLimb,         // the planet's edge rays reach the Sun's limb
  PlanetEdgeNotFitted,  // the planet's edge points gave no circle
  NoPlanetNearCircle,   // the nearest planet is out of the circle's reach
};

// The refusal as the prompt line and the command line say it; "" for None.
// German in the program's 8-bit text encoding (ISO 8859-1).
const char* FitRefusalText(FitRefusal refusal, TextLanguage language = TextLanguage::English);

struct FitResult {
  bool Found = false;
  // When Found: the fitted circle, Method Fit, with its 1-sigma XSigma,
  // YSigma and RSigma.
  CircleF Circle;
  // When not Found: why (None when Found), and the same in English for
  // logs and messages ("no Sun disc in the picture"; empty when Found).
  FitRefusal Refusal = FitRefusal::None;
  std::string Reason;

  // What the fit saw, for diagnostics and the loupe.
  int Points = 0;             // edge points the final fit kept
  int Rays = 0;               // rays cast (0 for a planet found by centroid)
  double RmsResidual = 0.0;   // px, of the kept edge points about the circle
  double EdgeBlur = 0.0;      // px, Gaussian sigma of the edge (Sun: fitted; planet: the Sun's)
  double RadiusBias = 0.0;    // px added to the steepest-descent radius
  bool Clipped = false;       // Sun: the disc is overexposed (flat at the top level)
  bool Centroid = false;      // planet: too small for an edge fit, started from its deficit
  bool Partial = false;       // planet: overlaps the Sun's limb (a notch at ingress or egress)
};

class DiscFitter {
 public:
  // Keeps a reference: `channel` must outlive the fitter. Costs nothing; the
  // work is done by the first call that needs it.
  explicit DiscFitter(const imageio::Channel& channel);
  ~DiscFitter();
  DiscFitter(DiscFitter&&) noexcept;
  DiscFitter& operator=(DiscFitter&&) noexcept;
  DiscFitter(const DiscFitter&) = delete;
  DiscFitter& operator=(const DiscFitter&) = delete;

  // The Sun discs of the picture as rough circles (centre and radius to a
  // few pixels, Method Hand, no sigmas), ordered by x, then y; empty when
  // the picture shows none. Discs cut by the picture's edge are included.
  // The first call reads a sparse grid of the picture (a few milliseconds
  // even at 24 megapixels); later calls return the kept list.
  const std::vector<CircleF>& SunDiscs();

  // Fits the Sun disc nearest (x, y) (by distance from its limb, however
  // far), leaving out every disc whose centre lies inside one of the
  // `exclude` circles (Sun 2 of a double exposure: exclude the confirmed
  // Sun 1). Other discs, the planet, sunspots and the picture's edge are
  // masked out of the limb. Costs about 10 ms for a Sun of radius 1000 px;
  // the result for a disc is kept, so asking again costs nothing. Never
  // raises on an ordinary picture: a picture without a usable disc gives
  // Found false and a Reason.
  FitResult FitSun(double x, double y, const std::vector<CircleF>& exclude = {});

  // Fits the planet on the Sun `sun` (a fitted or hand circle) nearest
  // (x, y): among the dark round regions of the size of `kind` inside that
  // Sun, sunspots (grey, irregular) left out. A planet of radius 8 px or
  // more is first fitted by its edge, a smaller one by the centroid of its
  // intensity deficit; then a black disc seen through the Sun's blur is
  // fitted to the pixels about it over the fitted background. The centre
  // is corrected for the photosphere's slope under the planet. The first
  // call on a Sun fits that Sun if needed and looks for the dark regions
  // over its whole disc (about 5 ms at radius 1000 px); later calls only
  // fit (about 3 ms).
  FitResult FitPlanet(const CircleF& sun, double x, double y, PlanetKind kind);

 private:
  struct State;
  std::unique_ptr<State> State_;
};

}  // namespace measure
