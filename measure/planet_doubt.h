#pragma once
// What a planet's pixel fit leaves unexplained: noise that neighbouring
// pixels share (JPEG's blocks, the blur), and light or a blur or a curve
// unlike the model's, each of which moves the disc more than independent
// noise would. The fit's own sigmas are widened by both.
#include <cmath>
#include <vector>

namespace measure::fitdetail {

// A small planet fitted to its pixels: I / B = k (1 - disc seen through the
// blur) over a window about it, free in centre, radius and k.
struct DiscFit {
  bool Ok = false;
  double X = 0, Y = 0, R = 0, XSigma = 0, YSigma = 0, RSigma = 0;
  double XYCovariance = 0;
};

// The disc (x, y, r) of a converged fit, its sigmas from the inverse normal
// matrix scaled by the residuals' variance s2.
DiscFit FittedDisc(const double p[4], const double inverse[4][4], double s2);

// What the residuals' scatter alone cannot tell: noise that JPEG's blocks
// and the blur make alike over neighbouring pixels, and light the model
// misses (the limb's profile, the clipping's shoulder), both of which move
// the disc more than independent noise would. The pixels are grouped into
// square blocks and each block's pull on the parameters (the sum of
// Jacobian row times residual) is kept; their spread gives the covariance
// H^-1 (sum g g^T) H^-1, which equals the scatter's where the residuals
// are independent and grows with any structure they share within a block.
// A block is taken together with its mirror through the disc's centre: a
// misfit the same all round the disc (the blur's shape against the
// model's) pulls the centre equally both ways and moves it not at all, and
// the pair's pulls cancel; noise in the two adds as in two blocks apart,
// and a misfit on one side only (the Sun's light falling across the disc)
// still counts in full.
class BlockPulls {
 public:
  // Blocks of `side` px over the box of pixels from (left, top), paired
  // through (cx, cy).
  BlockPulls(int left, int top, int columns, int rows, int side, double cx, double cy);
  void Clear();
  void Add(int x, int y, const double j[4], double res);
  // The sigmas of x, y and r from the blocks, and the covariance of x and
  // y in out[3], `inverse` the inverse normal matrix over the `free`
  // parameters; false when too few blocks hold pixels to say anything.
  bool Sigmas(const double inverse[4][4], int free, double out[4]) const;

 private:
  static constexpr int MinBlocks = 8;
  struct Pull {
    double G[4] = {0, 0, 0, 0};
    bool Used = false;
  };
  int Left_, Top_, Columns_, Rows_, Side_, Across_;
  double Cx_, Cy_;
  std::vector<Pull> Pulls_;
};

// The block's side for a fit window reaching w px from its centre: JPEG's
// 8 px where the window holds a few dozen such blocks, smaller for a small
// planet so that enough remain.
int BlockSide(double w);

// Light the background model may miss under the planet: a level and a
// slope across the window, which the disc's place and size could take up.
// Fitted together with the disc from its converged place, they move it by
// (dx, dy, dr): where that is more than noise alone would move it, an
// error the residuals' scatter does not show, added to the sigmas. The
// radius is moved too by a blur a little wider or narrower than the Sun's
// limb gave (a planet's small edge reads the PSF's core and wing unlike
// the long limb does) and by a curve a little unlike the picture's (which
// bends the edge's profile from the sky's level to the Sun's): for the
// radius's term both are fitted with the rest, the blur where the pixels
// carry its slope, the curve as a small power of the model's light.
class Structure {
 public:
  Structure(double x, double y, double w);
  void Clear();
  // A pixel at (x, y) with its Jacobian row over the disc's parameters,
  // the model's value there and the residual; `blur` the model's slope by
  // the blur's width, where known (NaN: not known).
  void Add(double x, double y, const double j[4], double model, double res, double blur = NAN);
  // The disc's sigmas (x, y, r) in `sigmas`, raised by the structure's
  // term, and the covariance of x and y in `xy`, raised by the same shift;
  // `free` disc parameters were fitted (3 or 4), `s2` the residuals'
  // variance, `narrow` the sigmas the disc's own fit gives from it.
  void Widen(int free, double s2, const double narrow[3], double sigmas[3], double& xy) const;

 private:
  static constexpr int Columns = 9;
  // The curve's column reads levels down to this share of the Sun's light
  // (a black planet's core is the sky's, no less).
  static constexpr double CurveFloor = 1e-3;
  // The step (x, y, r) the wider model takes from here, and the variance
  // noise alone gives each (its inverse's diagonal scaled by s2).
  // `radius`: with the blur and the curve.
  bool Shift(int free, bool radius, double s2, double step[3], double wide2[3]) const;
  struct RowOf {
    double J[Columns];
    double Res;
  };
  double X_, Y_, W_;
  bool Blur_ = false;
  std::vector<RowOf> Rows_;
};

// `d` with each sigma at least what the blocks' pulls give, widened by the
// structure's term.
DiscFit WithBlockSigmas(DiscFit d, const BlockPulls& pulls, const double inverse[4][4], int free,
                        const Structure& structure, double s2);

}  // namespace measure::fitdetail
