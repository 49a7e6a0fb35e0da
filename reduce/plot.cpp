/*
 * Draws one station's reduction on a page: the disc with the predicted and fitted tracks, then two
 * residual panels on a common time axis. WritePlot passes Draw to WriteCairoFile as the callback;
 * Draw takes both tracks in solar radii, lays the magnified residuals on the predicted one, and
 * calls Panel twice. Cairo's colour, dash and line width persist from one shape to the next, so
 * they have to be set again before a shape that needs others.
 */
#include "reduce/plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "reduce/cairo_api.h"

#include "reduce/plot_surface.h"
#include "sky/sky.h"

namespace reduce {

namespace {

constexpr double Width = 900, Height = 1260;
constexpr double DiscX = 450, DiscY = 430, DiscR = 330;
// The same 30 s that Reduce uses for its along and across directions, so the residuals are turned
// back over an equal stretch of track.
constexpr double DirectionStep = 30.0;

std::string Format(const char* format, double a, double b = 0) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

std::string ClockText(double utc) {
  const std::string t = sky::FormatUtc(utc);  // YYYY-MM-DDTHH:MM:SS.ssZ
  return t.substr(11, 5);
}

struct Directions {
  double AlongX, AlongY, AcrossX, AcrossY;
};

// A central difference over 60 s. The across vector is the along one turned left: motion due west,
// (1, 0), gives (0, 1), north.
Directions TrackDirections(const Ephemeris& eph, double utc) {
  const auto a = PredictedTrack(eph, utc - DirectionStep), b = PredictedTrack(eph, utc + DirectionStep);
  const double dx = b[0] - a[0], dy = b[1] - a[1], n = std::hypot(dx, dy);
  return {dx / n, dy / n, -dy / n, dx / n};
}

// One O - C panel: values against time with 1-sigma bars.
void Panel(cairo_t* cr, double top, double bottom, double t0, double t1, const StationResult& r, bool along) {
  const double left = 90, right = Width - 30;
  double limit = 0;
  for (const PhotoResult& p : r.Photos) {
    const double v = along ? p.AlongArcsec : p.AcrossArcsec, s = along ? p.AlongSigmaArcsec : p.AcrossSigmaArcsec;
    // The far end of the bar sets the scale: -0.8 with sigma 0.3 reaches 1.1, and the 15 % margin
    // makes the limit 1.265. Without photos it falls back to 1, which keeps Y from dividing by
    // zero.
    limit = std::max(limit, std::abs(v) + s);
  }
  limit = limit > 0 ? limit * 1.15 : 1;
  auto X = [&](double t) { return left + (t - t0) / (t1 - t0) * (right - left); };
  auto Y = [&](double v) { return (top + bottom) / 2 - v / limit * (bottom - top) / 2; };

  Cairo().set_source_rgb(cr, 0, 0, 0);
  Cairo().set_line_width(cr, 1);
  Cairo().rectangle(cr, left, top, right - left, bottom - top);
  Cairo().stroke(cr);
  Cairo().set_source_rgb(cr, 0.6, 0.6, 0.6);
  Cairo().move_to(cr, left, Y(0));
  Cairo().line_to(cr, right, Y(0));
  Cairo().stroke(cr);
  // Value ticks.
  const double step = RoundDown125(limit / 2);
  Cairo().set_source_rgb(cr, 0, 0, 0);
  for (double v = -std::floor(limit / step) * step; v <= limit + 1e-12; v += step) {
    Cairo().move_to(cr, left - 5, Y(v));
    Cairo().line_to(cr, left, Y(v));
    Cairo().stroke(cr);
    PlotText(cr, left - 8, Y(v) + 4, Format(step < 0.01 ? "%.3f" : step < 0.1 ? "%.2f" : "%.1f", v), 11, 1);
  }
  // Time ticks.
  const double minutes[] = {5, 10, 15, 20, 30, 60, 120};
  double tick = 7200;
  // The shortest spacing that cuts the span into at most 8 intervals wins: for 3 h, 20 min would
  // give 9, so 30 min is taken. Spans beyond 16 h keep the default of 2 h.
  for (double m : minutes)
    if ((t1 - t0) / (m * 60) <= 8) {
      tick = m * 60;
      break;
    }
  for (double t = std::ceil(t0 / tick) * tick; t <= t1; t += tick) {
    Cairo().move_to(cr, X(t), bottom);
    Cairo().line_to(cr, X(t), bottom + 5);
    Cairo().stroke(cr);
    PlotText(cr, X(t), bottom + 18, ClockText(t), 11, 0.5);
  }
  Cairo().save(cr);
  Cairo().translate(cr, 24, (top + bottom) / 2);
  Cairo().rotate(cr, -M_PI / 2);
  PlotText(cr, 0, 0, along ? "O\u2212C along (\u2033)" : "O\u2212C across (\u2033)", 12, 0.5);
  Cairo().restore(cr);

  for (const PhotoResult& p : r.Photos) {
    const double v = along ? p.AlongArcsec : p.AcrossArcsec, s = along ? p.AlongSigmaArcsec : p.AcrossSigmaArcsec;
    if (p.Outlier)
      Cairo().set_source_rgb(cr, 0.85, 0.1, 0.1);
    else
      Cairo().set_source_rgb(cr, 0.1, 0.25, 0.7);
    Cairo().move_to(cr, X(p.Utc), Y(v - s));
    Cairo().line_to(cr, X(p.Utc), Y(v + s));
    Cairo().stroke(cr);
    Cairo().arc(cr, X(p.Utc), Y(v), 3, 0, 2 * M_PI);
    p.Outlier ? Cairo().stroke(cr) : Cairo().fill(cr);
  }
}

void Draw(cairo_t* cr, const Ephemeris& eph, const StationResult& r, const std::string& planet,
          const std::string& date) {
  Cairo().set_source_rgb(cr, 1, 1, 1);
  Cairo().paint(cr);

  const std::string name = planet.empty() ? planet : std::string(1, static_cast<char>(std::toupper(planet[0]))) + planet.substr(1);
  Cairo().set_source_rgb(cr, 0, 0, 0);
  PlotText(cr, Width / 2, 30, "Transit of " + name + ", " + date + ": one station, observed and computed", 17, 0.5, true);
  PlotText(cr, Width / 2, 52,
       Format("clock offset (camera \u2212 UTC) %+.2f \u00b1 %.2f s, ", r.ClockOffset, r.ClockOffsetSigma) +
           (r.Mirrored ? "mirrored picture, " : "upright picture, ") +
           Format("minimum separation %.3f \u00b1 %.3f\u2033", r.MinimumSeparation, r.MinimumSeparationSigma),
       12.5, 0.5);

  // The disc as an upright picture shows it: west (x') to the right, north up.
  auto PX = [](double x) { return DiscX + x * DiscR; };
  auto PY = [](double y) { return DiscY - y * DiscR; };
  DrawSunDisc(cr, DiscX, DiscY, DiscR);

  double first = std::numeric_limits<double>::infinity(), last = -first;
  for (const PhotoResult& p : r.Photos) first = std::min(first, p.Utc), last = std::max(last, p.Utc);
  // first and last stay the span of the photos for the panels below, while t0 and t1 widen to take
  // in the contacts that were found.
  double t0 = first, t1 = last;
  for (const auto& c : r.Contacts)
    if (c) t0 = std::min(t0, *c), t1 = std::max(t1, *c);
  // The tracks over the whole transit (six hours either side of greatest
  // reach past the longest), the pen lifted off the disc.
  const double greatest = eph.Greatest();
  const double from = std::min(t0, greatest - 6 * 3600.0), to = std::max(t1, greatest + 6 * 3600.0);
  for (int pass = 0; pass < 2; ++pass) {
    bool pen = false;
    if (pass == 0) {
      Cairo().set_source_rgb(cr, 0.55, 0.55, 0.55);
      const double dash[] = {6, 4};
      Cairo().set_dash(cr, dash, 2, 0);
    } else {
      Cairo().set_source_rgb(cr, 0.1, 0.25, 0.7);
      Cairo().set_dash(cr, nullptr, 0, 0);
    }
    Cairo().set_line_width(cr, pass == 0 ? 1.2 : 1.0);
    for (double t = from; t <= to; t += 120) {
      const auto v = pass == 0 ? PredictedTrack(eph, t) : FittedTrack(eph, r, t);
      // Tracks come in solar radii, so 1.25 is a quarter radius outside the limb; the next point
      // back inside starts a new subpath instead of a line across the gap.
      if (std::hypot(v[0], v[1]) > 1.25) {
        pen = false;
        continue;
      }
      pen ? Cairo().line_to(cr, PX(v[0]), PY(v[1])) : Cairo().move_to(cr, PX(v[0]), PY(v[1]));
      pen = true;
    }
    Cairo().stroke(cr);
  }
  Cairo().set_dash(cr, nullptr, 0, 0);

  // Magnification: the typical sigma some 6 units wide on the plot.
  double meanSigma = 0;
  for (const PhotoResult& p : r.Photos) meanSigma += std::hypot(p.AlongSigma, p.AcrossSigma) / std::sqrt(2.0);
  meanSigma /= std::max<std::size_t>(r.Photos.size(), 1);
  // A mean sigma of 0.004 is 1.32 units on the disc; 6 / 1.32 = 4.5 rounds down to 2, so the
  // half-axis becomes 2.64 units. The outer max never lets the plot shrink the errors.
  const double magnify = std::max(1.0, RoundDown125(6.0 / std::max(meanSigma * DiscR, 1e-12)));

  for (const PhotoResult& p : r.Photos) {
    // Reduce takes these residuals with the track offset set to zero, so they belong on the
    // predicted track; on the fitted one the offset would count twice.
    const auto c = PredictedTrack(eph, p.Utc);
    const Directions d = TrackDirections(eph, p.Utc);
    const double ox = magnify * (p.Along * d.AlongX + p.Across * d.AcrossX);
    const double oy = magnify * (p.Along * d.AlongY + p.Across * d.AcrossY);
    const double x = PX(c[0] + ox), y = PY(c[1] + oy);
    // Rotating before scaling puts the ellipse's axes along and across the track. The matrix is
    // restored before the outline is stroked, or the line would be stretched with the ellipse.
    Cairo().save(cr);
    Cairo().translate(cr, x, y);
    Cairo().rotate(cr, -std::atan2(d.AlongY, d.AlongX));
    Cairo().scale(cr, std::max(magnify * p.AlongSigma * DiscR, 0.3), std::max(magnify * p.AcrossSigma * DiscR, 0.3));
    Cairo().arc(cr, 0, 0, 1, 0, 2 * M_PI);
    Cairo().restore(cr);
    if (p.Outlier)
      Cairo().set_source_rgba(cr, 0.85, 0.1, 0.1, 0.35);
    else
      Cairo().set_source_rgba(cr, 0.1, 0.25, 0.7, 0.25);
    Cairo().fill_preserve(cr);
    Cairo().set_line_width(cr, 0.8);
    p.Outlier ? Cairo().set_source_rgb(cr, 0.85, 0.1, 0.1) : Cairo().set_source_rgb(cr, 0.1, 0.25, 0.7);
    Cairo().stroke(cr);
    Cairo().arc(cr, x, y, 1.3, 0, 2 * M_PI);
    Cairo().fill(cr);
  }

  // The contacts on the fitted track.
  Cairo().set_source_rgb(cr, 0.7, 0.1, 0.1);
  for (int k = 0; k < ContactCount; ++k) {
    if (!r.Contacts[k]) continue;
    const auto v = FittedTrack(eph, r, *r.Contacts[k]);
    Cairo().set_line_width(cr, 1.2);
    // The planet at true scale: semi-diameters of 29 and 945 arcsec give 0.0307 * 330, a circle of
    // 10 units.
    Cairo().arc(cr, PX(v[0]), PY(v[1]), eph.Semidiameters(*r.Contacts[k])[1] / eph.Semidiameters(*r.Contacts[k])[0] * DiscR, 0, 2 * M_PI);
    Cairo().stroke(cr);
    // Slot 2 is greatest transit, whose label moves 0.07 radii, or 23 units, towards the centre;
    // the other contacts lie near the limb and are labelled away from the disc.
    const double out = k == 2 ? -1.0 : 1.0;  // greatest transit labelled inward
    const double n = std::hypot(v[0], v[1]);
    const double lx = PX(v[0] + out * 0.07 * v[0] / n), ly = PY(v[1] + out * 0.07 * v[1] / n);
    PlotText(cr, lx, ly + 4, ContactNames[k], 12, 0.5, true);
  }

  Cairo().set_source_rgb(cr, 0.15, 0.15, 0.15);
  PlotText(cr, 40, DiscY + DiscR + 40,
       Format("Dashed: the track computed for the site; solid: the track fitted (offset %+.3f\u2033 across). ",
              r.TrackOffset) + "Dots: measured positions,",
       11.5);
  PlotText(cr, 40, DiscY + DiscR + 56,
       Format("their O\u2212C and 1-\u03c3 error ellipses magnified \u00d7%g. Circles: the planet at the contacts "
              "of the fitted track. Red: outliers.",
              magnify),
       11.5);

  // Back to the photos' span, since the panels show no contacts. At least 60 s of padding keeps t1
  // above t0 with a single photo, as Panel divides by t1 - t0.
  t0 = first;
  t1 = last;
  const double pad = std::max(60.0, (t1 - t0) * 0.04);
  t0 -= pad;
  t1 += pad;
  Panel(cr, 840, 1015, t0, t1, r, true);
  Panel(cr, 1045, 1220, t0, t1, r, false);
  Cairo().set_source_rgb(cr, 0, 0, 0);
  PlotText(cr, Width / 2, 1252, "UTC", 12, 0.5);
}

}  // namespace

void WritePlot(const std::string& path, const Ephemeris& ephemeris, const StationResult& result,
               const std::string& planet, const std::string& date) {
  WriteCairoFile(path, Width, Height, [&](cairo_t* cr) { Draw(cr, ephemeris, result, planet, date); });
}

}  // namespace reduce
