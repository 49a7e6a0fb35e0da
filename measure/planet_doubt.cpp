// The planet's pixel fit: the spread of its blocks' pulls, and the shift a
// wider model would take from its converged disc.
#include "measure/planet_doubt.h"

#include <algorithm>
#include <cmath>

#include "measure/linear_solve.h"

namespace measure::fitdetail {

DiscFit FittedDisc(const double p[4], const double inverse[4][4], double s2) {
  return {true,
          p[0],
          p[1],
          p[2],
          std::sqrt(std::max(0.0, s2 * inverse[0][0])),
          std::sqrt(std::max(0.0, s2 * inverse[1][1])),
          std::sqrt(std::max(0.0, s2 * inverse[2][2])),
          s2 * inverse[0][1]};
}

BlockPulls::BlockPulls(int left, int top, int columns, int rows, int side, double cx, double cy)
    : Left_(left), Top_(top), Columns_(columns), Rows_(rows), Side_(std::max(1, side)),
      Across_((columns + Side_ - 1) / Side_), Cx_(cx), Cy_(cy),
      Pulls_(static_cast<std::size_t>(Across_) * ((rows + Side_ - 1) / Side_)) {}

void BlockPulls::Clear() { std::fill(Pulls_.begin(), Pulls_.end(), Pull{}); }

void BlockPulls::Add(int x, int y, const double j[4], double res) {
  // The far half's pixels count in the block of their mirror.
  double u = x, v = y;
  if (v > Cy_ || (v == Cy_ && u > Cx_)) {
    u = 2 * Cx_ - u;
    v = 2 * Cy_ - v;
  }
  const int column = std::clamp(static_cast<int>(std::floor(u)) - Left_, 0, Columns_ - 1);
  const int row = std::clamp(static_cast<int>(std::floor(v)) - Top_, 0, Rows_ - 1);
  Pull& p = Pulls_[static_cast<std::size_t>(row / Side_) * Across_ + column / Side_];
  for (int a = 0; a < 4; ++a) p.G[a] += j[a] * res;
  p.Used = true;
}

bool BlockPulls::Sigmas(const double inverse[4][4], int free, double out[4]) const {
  double meat[4][4] = {};
  int used = 0;
  for (const Pull& p : Pulls_) {
    if (!p.Used) continue;
    ++used;
    for (int a = 0; a < free; ++a)
      for (int b = 0; b < free; ++b) meat[a][b] += p.G[a] * p.G[b];
  }
  if (used < MinBlocks) return false;
  // Few blocks understate the spread by (blocks - 1) / blocks.
  const double small = static_cast<double>(used) / (used - 1);
  for (int k = 0; k < 3; ++k) {
    double v = 0;
    for (int a = 0; a < free; ++a)
      for (int b = 0; b < free; ++b) v += inverse[k][a] * meat[a][b] * inverse[b][k];
    out[k] = std::sqrt(std::max(0.0, small * v));
  }
  double xy = 0;
  for (int a = 0; a < free; ++a)
    for (int b = 0; b < free; ++b) xy += inverse[0][a] * meat[a][b] * inverse[b][1];
  out[3] = small * xy;
  return true;
}

int BlockSide(double w) { return std::clamp(static_cast<int>(w / 2), 2, 8); }

Structure::Structure(double x, double y, double w) : X_(x), Y_(y), W_(std::max(w, 1.0)) {}

void Structure::Clear() {
  Rows_.clear();
  Blur_ = false;
}

void Structure::Add(double x, double y, const double j[4], double model, double res, double blur) {
  Rows_.push_back({{j[0], j[1], j[2], j[3], model, model * (x - X_) / W_, model * (y - Y_) / W_,
                    std::isnan(blur) ? 0.0 : blur, model * std::log(std::max(model, CurveFloor))},
                   res});
  Blur_ = Blur_ || !std::isnan(blur);
}

void Structure::Widen(int free, double s2, const double narrow[3], double sigmas[3], double& xy) const {
  double step[3], wide2[3];
  if (!Shift(free, false, s2, step, wide2)) return;
  // Neither the blur nor the curve moves a centre: the radius alone
  // reads the wider model.
  double wider[3], wider2[3];
  if (Shift(free, true, s2, wider, wider2)) {
    step[2] = wider[2];
    wide2[2] = wider2[2];
  }
  // Noise alone moves the disc by about the widening; only a shift
  // beyond it is structure.
  double model2[3];
  for (int k = 0; k < 3; ++k) {
    const double noise2 = std::max(0.0, wide2[k] - narrow[k] * narrow[k]);
    model2[k] = std::max(0.0, step[k] * step[k] - noise2);
    sigmas[k] = std::sqrt(sigmas[k] * sigmas[k] + model2[k]);
  }
  // The missed light moves the centre along one line, the step's: its
  // x and y parts go together.
  xy += std::copysign(std::sqrt(model2[0] * model2[1]), step[0] * step[1]);
}

bool Structure::Shift(int free, bool radius, double s2, double step[3], double wide2[3]) const {
  // The level is the disc's own scale where that is free.
  const int first = free == 4 ? 5 : 4;
  int cols[Columns], n = 0;
  for (int a = 0; a < free; ++a) cols[n++] = a;
  for (int a = first; a < 7; ++a) cols[n++] = a;
  if (radius) {
    if (Blur_) cols[n++] = 7;
    cols[n++] = 8;
  }
  double normal[Columns][Columns + 1] = {};
  for (const RowOf& r : Rows_)
    for (int a = 0; a < n; ++a) {
      normal[a][n] += r.J[cols[a]] * r.Res;
      for (int b = 0; b < n; ++b) normal[a][b] += r.J[cols[a]] * r.J[cols[b]];
    }
  double all[Columns], column[Columns];
  for (int k = -1; k < 3; ++k) {
    double a[Columns][Columns + 1];
    for (int i = 0; i < n; ++i) {
      std::copy(normal[i], normal[i] + n, a[i]);
      a[i][n] = k < 0 ? normal[i][n] : (i == k ? 1 : 0);
    }
    if (!SolveAugmented(a, n, k < 0 ? all : column, NormalEquationsMinPivot)) return false;
    if (k >= 0) wide2[k] = std::max(0.0, s2 * column[k]);
  }
  std::copy(all, all + 3, step);
  return true;
}

DiscFit WithBlockSigmas(DiscFit d, const BlockPulls& pulls, const double inverse[4][4], int free,
                        const Structure& structure, double s2) {
  if (!d.Ok) return d;
  const double narrow[3] = {d.XSigma, d.YSigma, d.RSigma};
  // The correlation of x and y from the blocks where they tell it (they
  // see what neighbouring pixels share), else from the scatter.
  double correlation = d.XSigma > 0 && d.YSigma > 0 ? d.XYCovariance / (d.XSigma * d.YSigma) : 0;
  double s[4] = {0, 0, 0, 0};
  if (pulls.Sigmas(inverse, free, s)) {
    d.XSigma = std::max(d.XSigma, s[0]);
    d.YSigma = std::max(d.YSigma, s[1]);
    d.RSigma = std::max(d.RSigma, s[2]);
    correlation = s[0] > 0 && s[1] > 0 ? s[3] / (s[0] * s[1]) : 0;
  }
  double xy = std::clamp(correlation, -1.0, 1.0) * d.XSigma * d.YSigma;
  double all[3] = {d.XSigma, d.YSigma, d.RSigma};
  structure.Widen(free, s2, narrow, all, xy);
  d.XSigma = all[0];
  d.YSigma = all[1];
  d.RSigma = all[2];
  d.XYCovariance = xy;
  return d;
}

}  // namespace measure::fitdetail
