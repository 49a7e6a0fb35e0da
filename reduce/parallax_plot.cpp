/*
 * Draws a campaign of stations on one page: exaggerated tracks over the Sun's disc, and below it
 * their separations against time. WriteParallaxPlot builds a Campaign, which keeps two ephemerides
 * per station, and hands Draw to WriteCairoFile as the callback. Draw takes computed tracks from
 * the Campaign and measured residuals from the ParallaxResult and joins them by index, so the
 * station list, the Campaign and r.Stations must be in the same order. Angles come in arcsec or in
 * solar radii, converted with the Sun's semi-diameter.
 */
#include "reduce/parallax_plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

#include "reduce/cairo_api.h"

#include "reduce/plot_surface.h"
#include "reduce/sky_ephemeris.h"

namespace reduce {

namespace {

constexpr double Width = 900, Height = 1180;
constexpr double DiscX = 450, DiscY = 420, DiscR = 320;
constexpr double DirectionStep = 30.0;

using Vec = std::array<double, 2>;

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

const double Colours[][3] = {{0.1, 0.25, 0.7}, {0.75, 0.2, 0.1}, {0.1, 0.55, 0.2}, {0.55, 0.2, 0.6}};

void Colour(cairo_t* cr, std::size_t s, double alpha = 1) {
  const double* c = Colours[s % 4];
  Cairo().set_source_rgba(cr, c[0], c[1], c[2], alpha);
}

class Campaign {
 public:
  Campaign(sky::Planet planet, const std::vector<ParallaxPlotStation>& stations, double scale) {
    sky::Conventions fitted, iau;
    fitted.parallax_scale = scale;
    for (const ParallaxPlotStation& s : stations) {
      Fitted_.emplace_back(planet, s.Site, s.Greatest, fitted);
      Iau_.emplace_back(planet, s.Site, s.Greatest, iau);
    }
  }
  std::size_t Size() const { return Fitted_.size(); }
  const SkyEphemeris& Station(std::size_t s) const { return Fitted_[s]; }

  // A station's track on the sky (west, north; arcsec), with the fitted
  // parallax or the IAU one.
  Vec Track(std::size_t s, double utc, bool iau = false) const { return (iau ? Iau_ : Fitted_)[s].Sky(utc); }
  // The unweighted mean of the fitted tracks, never of the IAU ones. The division is done inside
  // the loop, so an empty campaign gives (0, 0).
  Vec Mean(double utc) const {
    Vec m{0, 0};
    for (std::size_t s = 0; s < Size(); ++s) {
      const Vec v = Track(s, utc);
      m[0] += v[0] / Size(), m[1] += v[1] / Size();
    }
    return m;
  }
  // Along and across the mean track (across: left of the motion, as the
  // station fit counts it).
  void Directions(double utc, Vec& along, Vec& across) const {
    // A central difference of the mean track over 60 s: a step of (3, 4) has n = 5 and gives along
    // (0.6, 0.8) and across (-0.8, 0.6). The mean must move in that time, since n divides.
    const Vec a = Mean(utc - DirectionStep), b = Mean(utc + DirectionStep);
    const double n = std::hypot(b[0] - a[0], b[1] - a[1]);
    along = {(b[0] - a[0]) / n, (b[1] - a[1]) / n};
    across = {-along[1], along[0]};
  }
  // A station's separation from the mean track across it (arcsec).
  double Across(std::size_t s, double utc, bool iau = false) const {
    Vec along, across;
    // Direction and mean come from the fitted tracks even when iau is true, so the dashed and
    // solid curves are measured from one reference and can be compared.
    Directions(utc, along, across);
    const Vec v = Track(s, utc, iau), m = Mean(utc);
    return (v[0] - m[0]) * across[0] + (v[1] - m[1]) * across[1];
  }

 private:
  std::vector<SkyEphemeris> Fitted_, Iau_;
};

void Draw(cairo_t* cr, const Campaign& c, const std::vector<ParallaxPlotStation>& stations, const ParallaxResult& r,
          const std::string& planet, const std::string& date) {
  Cairo().set_source_rgb(cr, 1, 1, 1);
  Cairo().paint(cr);
  Cairo().set_source_rgb(cr, 0, 0, 0);
  PlotText(cr, Width / 2, 30, "Transit of " + planet + ", " + date + ": the parallax from " +
                              std::to_string(stations.size()) + " stations", 17, 0.5, true);
  PlotText(cr, Width / 2, 52,
       Format("parallax scale K %.5f \u00b1 %.5f, astronomical unit %.0f", r.Scale, r.ScaleSigma, r.Au) +
           Format(" \u00b1 %.0f km, solar parallax %.4f\u2033", r.AuSigma, r.SolarParallax),
       12.5, 0.5);

  double first = std::numeric_limits<double>::infinity(), last = -first;
  for (const StationResult& st : r.Stations)
    for (const PhotoResult& p : st.Photos) first = std::min(first, p.Utc), last = std::max(last, p.Utc);
  // Station 0 supplies one instant and one solar radius for the whole disc, so the campaign needs
  // at least one station.
  const double greatest = c.Station(0).Greatest();
  const double sd = c.Station(0).Semidiameters(greatest)[0];

  // The separation magnified to a tenth of the radius, the O - C so that
  // the typical sigma is some 6 units wide.
  double spread = 0, meanSigma = 0, count = 0;
  for (std::size_t s = 0; s < c.Size(); ++s) spread = std::max(spread, std::abs(c.Across(s, greatest)));
  for (const StationResult& st : r.Stations)
    for (const PhotoResult& p : st.Photos) meanSigma += std::hypot(p.AlongSigma, p.AcrossSigma) / std::sqrt(2.0), ++count;
  meanSigma /= std::max(count, 1.0);
  // With sd 950 and a spread of 8 arcsec this is 95 / 8 = 11.9, rounded down to 10. The floor of
  // 1e-9 covers a lone station, whose spread from its own mean is zero.
  const double apart = std::max(1.0, RoundDown125(0.1 * sd / std::max(spread, 1e-9)));
  // Sigmas are in solar radii, hence the factor DiscR: 0.002 is 0.64 units, 6 / 0.64 = 9.4 becomes
  // 5, and the ellipse gets a half-axis of 3.2 units.
  const double magnify = std::max(1.0, RoundDown125(6.0 / std::max(meanSigma * DiscR, 1e-12)));

  auto PX = [](double x) { return DiscX + x * DiscR; };
  auto PY = [](double y) { return DiscY - y * DiscR; };
  DrawSunDisc(cr, DiscX, DiscY, DiscR);

  // A point of station s at utc, its separation from the mean magnified,
  // in solar radii.
  auto Spread = [&](std::size_t s, double utc) {
    const Vec v = c.Track(s, utc), m = c.Mean(utc);
    // The mean track stays at true scale and just the departure from it grows: a mean of 700, a
    // station at 708 and apart 10 give 780 arcsec, before the division by sd.
    return Vec{(m[0] + apart * (v[0] - m[0])) / sd, (m[1] + apart * (v[1] - m[1])) / sd};
  };
  for (std::size_t s = 0; s < c.Size(); ++s) {
    Colour(cr, s);
    Cairo().set_line_width(cr, 1.0);
    bool pen = false;
    for (double t = greatest - 6 * 3600.0; t <= greatest + 6 * 3600.0; t += 120) {
      const Vec v = Spread(s, t);
      // Beyond 1.2 radii the pen lifts, and the next point inside starts a new subpath with
      // move_to, so no line is drawn across the gap.
      if (std::hypot(v[0], v[1]) > 1.2) {
        pen = false;
        continue;
      }
      pen ? Cairo().line_to(cr, PX(v[0]), PY(v[1])) : Cairo().move_to(cr, PX(v[0]), PY(v[1]));
      pen = true;
    }
    Cairo().stroke(cr);
    for (const PhotoResult& p : r.Stations[s].Photos) {
      // O - C about the station's own computed track, turned onto the sky.
      Vec along, across;
      c.Directions(p.Utc, along, across);
      const Vec v = Spread(s, p.Utc);
      // TrackOffset is in arcsec and p.Across in solar radii, so the offset is converted before it
      // is taken off.
      const double shift = r.Stations[s].TrackOffset / sd;
      const double ox = magnify * (p.Along * along[0] + (p.Across - shift) * across[0]);
      const double oy = magnify * (p.Along * along[1] + (p.Across - shift) * across[1]);
      const double x = PX(v[0] + ox), y = PY(v[1] + oy);
      // The unit circle becomes an ellipse under the changed matrix, and restore comes before the
      // stroke so that the outline keeps an even width. Cairo's save and restore leave the path
      // alone, so the ellipse survives.
      Cairo().save(cr);
      Cairo().translate(cr, x, y);
      Cairo().rotate(cr, -std::atan2(along[1], along[0]));
      // The floor of 0.3 units keeps a tiny ellipse visible and the matrix invertible; a zero
      // scale would put the context into an error state.
      Cairo().scale(cr, std::max(magnify * p.AlongSigma * DiscR, 0.3), std::max(magnify * p.AcrossSigma * DiscR, 0.3));
      Cairo().arc(cr, 0, 0, 1, 0, 2 * M_PI);
      Cairo().restore(cr);
      Colour(cr, s, p.Outlier ? 0.1 : 0.3);
      Cairo().fill_preserve(cr);
      Colour(cr, s);
      Cairo().set_line_width(cr, 0.8);
      Cairo().stroke(cr);
      Cairo().arc(cr, x, y, 1.3, 0, 2 * M_PI);
      Cairo().fill(cr);
    }
  }
  Cairo().set_source_rgb(cr, 0.15, 0.15, 0.15);
  PlotText(cr, 40, DiscY + DiscR + 40,
       Format("Lines: each station's track with the fitted parallax, its distance from the stations' mean "
              "track magnified \u00d7%g.",
              apart),
       11.5);
  PlotText(cr, 40, DiscY + DiscR + 56,
       Format("Dots: measured positions, their O\u2212C and 1-\u03c3 error ellipses magnified \u00d7%g more.",
              magnify),
       11.5);
  for (std::size_t s = 0; s < c.Size(); ++s) {
    Colour(cr, s);
    PlotText(cr, 40 + 210.0 * static_cast<double>(s), DiscY + DiscR + 76,
         stations[s].Name + Format(r.Stations[s].Mirrored ? " (%+.2f s, mirrored)" : " (%+.2f s)",
                                   r.Stations[s].ClockOffset),
         11.5, 0, true);
  }

  // Across-track separation against time.
  const double top = 880, bottom = 1120, left = 90, right = Width - 30;
  // At least ten minutes on either side, so t1 exceeds t0 even with a single photo; a span of 6 h
  // gets 5 %, or 1080 s.
  const double pad = std::max(600.0, (last - first) * 0.05);
  const double t0 = first - pad, t1 = last + pad;
  double limit = 0;
  for (std::size_t s = 0; s < c.Size(); ++s)
    for (double t = t0; t <= t1; t += (t1 - t0) / 40)
      limit = std::max({limit, std::abs(c.Across(s, t)), std::abs(c.Across(s, t, true))});
  limit = limit > 0 ? limit * 1.15 : 1;
  auto X = [&](double t) { return left + (t - t0) / (t1 - t0) * (right - left); };
  auto Y = [&](double v) { return (top + bottom) / 2 - v / limit * (bottom - top) / 2; };
  Cairo().set_source_rgb(cr, 0, 0, 0);
  Cairo().set_line_width(cr, 1);
  Cairo().rectangle(cr, left, top, right - left, bottom - top);
  Cairo().stroke(cr);
  // A limit of 9.2 gives 4.6, so a step of 2 and ticks from -8 to 8; the 1e-12 keeps a last tick
  // that rounding pushes just past the limit.
  const double step = RoundDown125(limit / 2);
  for (double v = -std::floor(limit / step) * step; v <= limit + 1e-12; v += step) {
    Cairo().move_to(cr, left - 5, Y(v));
    Cairo().line_to(cr, left, Y(v));
    Cairo().stroke(cr);
    PlotText(cr, left - 8, Y(v) + 4, Format(step < 1 ? "%.1f" : "%.0f", v), 11, 1);
  }
  for (double t = std::ceil(t0 / 3600) * 3600; t <= t1; t += 3600) {
    Cairo().move_to(cr, X(t), bottom);
    Cairo().line_to(cr, X(t), bottom + 5);
    Cairo().stroke(cr);
    PlotText(cr, X(t), bottom + 18, sky::FormatUtc(t).substr(11, 5), 11, 0.5);
  }
  PlotText(cr, Width / 2, bottom + 38, "UTC", 12, 0.5);
  Cairo().save(cr);
  Cairo().translate(cr, 24, (top + bottom) / 2);
  Cairo().rotate(cr, -M_PI / 2);
  PlotText(cr, 0, 0, "across the mean track (\u2033)", 12, 0.5);
  Cairo().restore(cr);
  for (std::size_t s = 0; s < c.Size(); ++s) {
    // The dashed IAU curve goes first so that the solid fitted one lies over it; a dash count of 0
    // means a solid line.
    for (int iau = 1; iau >= 0; --iau) {
      Colour(cr, s, iau ? 0.5 : 1);
      const double dash[] = {5, 4};
      Cairo().set_dash(cr, dash, iau ? 2 : 0, 0);
      Cairo().set_line_width(cr, iau ? 1.0 : 1.4);
      for (double t = t0; t <= t1; t += (t1 - t0) / 200) {
        const double v = c.Across(s, t, iau);
        t == t0 ? Cairo().move_to(cr, X(t), Y(v)) : Cairo().line_to(cr, X(t), Y(v));
      }
      Cairo().stroke(cr);
    }
    Cairo().set_dash(cr, nullptr, 0, 0);
    Colour(cr, s);
    // A measurement: the curve at its instant plus its O - C across, about
    // the track shared by all stations.
    for (const PhotoResult& p : r.Stations[s].Photos) {
      // With the curve at 8.0, an O - C of 0.5 and a shared offset of 0.2, the dot lands at 8.3
      // arcsec.
      const double v = c.Across(s, p.Utc) + p.AcrossArcsec - r.SharedOffset;
      Cairo().arc(cr, X(p.Utc), Y(v), 2.5, 0, 2 * M_PI);
      p.Outlier ? Cairo().stroke(cr) : Cairo().fill(cr);
    }
  }
  Cairo().set_source_rgb(cr, 0.15, 0.15, 0.15);
  PlotText(cr, 40, top - 14,
       "Each station's separation from the mean track: solid with the fitted parallax, dashed with the IAU "
       "astronomical unit; dots measured.",
       11.5);
}

}  // namespace

void WriteParallaxPlot(const std::string& path, sky::Planet planet, const std::vector<ParallaxPlotStation>& stations,
                       const ParallaxResult& result, const std::string& date) {
  const Campaign campaign(planet, stations, result.Scale);
  std::string name = sky::PlanetName(planet);
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  // The callback runs inside WriteCairoFile, so the locals it captures by reference are still
  // alive.
  WriteCairoFile(path, Width, Height, [&](cairo_t* cr) { Draw(cr, campaign, stations, result, name, date); });
}

}  // namespace reduce
