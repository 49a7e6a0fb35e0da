#include "app/autofit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/display.h"
#include "app/hints.h"
#include "app/texts.h"
#include "kernel/drawing.h"
#include "kernel/input.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "measure/transfer.h"
#include "platform/host.h"

namespace {

// Decoding a picture of this many pixels takes long enough to be noticed.
constexpr long long NoteAbovePixels = 6'000'000;

int Factor(const Application& app) {
  return app.MeasurementInputs.ReductionFactor >= 1 ? app.MeasurementInputs.ReductionFactor : 1;
}

// Copies of one photograph share its decoder, so they report the same
// metadata object; two different photographs held at once cannot.
bool SamePhotograph(const imageio::Photograph& a, const imageio::Photograph& b) {
  return !a.Empty() && !b.Empty() && &a.Info() == &b.Info();
}

bool operator==(const Circle& a, const Circle& b) { return a.x == b.x && a.y == b.y && a.r == b.r; }

// A fit counts only while the displayed circle is where the fit put it:
// anything that moved the circle made it a hand circle.
bool FitStillShown(const Application& app, const std::optional<measure::CircleF>& fit, const Circle& shown) {
  return fit && NearestDisplayedCircle(*fit, Factor(app)) == shown;
}

int NearestInt(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The fitter's reasons, in German for a German run.
std::string ReasonText(const Application& app, measure::FitRefusal reason) {
  return measure::FitRefusalText(reason, app.RunSettings.Language == 1 ? measure::TextLanguage::German
                                                                       : measure::TextLanguage::English);
}

// The fitter of the photograph shown, made when first needed.
measure::DiscFitter* ShownFitter(Application& app) {
  const imageio::Channel* channel = ShownChannel(app);
  if (!channel) return nullptr;
  if (!app.Screen.AutoFit.Fitter) app.Screen.AutoFit.Fitter = std::make_unique<measure::DiscFitter>(*channel);
  return app.Screen.AutoFit.Fitter.get();
}

// A planet circle fits only a planet near it: within three of the planet's
// radii of its centre, or its own radius if that is larger, so that f
// never moves a circle laid over one planet image to another. A circle
// still at its Sun's centre, where the first planet circle starts, was
// laid nowhere: it takes the planet nearest the centre.
bool WithinReach(const measure::CircleF& planet, const measure::CircleF& circle, bool atSunCentre) {
  if (atSunCentre) return true;
  const double reach = std::max(3 * planet.R, circle.R);
  return std::hypot(planet.X - circle.X, planet.Y - circle.Y) <= reach;
}

}  // namespace

measure::FitResult FitMeasurementCircle(measure::DiscFitter& fitter, int sunImageCount, int k, double x, double y,
                                        const std::array<measure::CircleF, 4>& confirmed) {
  const int n = sunImageCount;
  if (k <= n) {
    std::vector<measure::CircleF> exclude;
    if (k == 2) exclude.push_back(confirmed[0]);
    return fitter.FitSun(x, y, exclude);
  }
  return fitter.FitPlanet(confirmed[k - n - 1], x, y, measure::PlanetKind::Either);
}

Circle NearestDisplayedCircle(const measure::CircleF& fitted, int factor) {
  const double f = factor >= 1 ? factor : 1;
  Circle c{NearestInt(fitted.X / f), NearestInt(fitted.Y / f), NearestInt(fitted.R / f)};
  if (c.r < 1) c.r = 1;
  return c;
}

measure::CircleF ActiveCircleF(const Application& app) {
  if (FitStillShown(app, app.Adjustment.ActiveFit, app.Adjustment.ActiveCircle)) return *app.Adjustment.ActiveFit;
  return measure::HandCircle(app.Adjustment.ActiveCircle.x, app.Adjustment.ActiveCircle.y,
                             app.Adjustment.ActiveCircle.r, Factor(app));
}

measure::CircleF ConfirmedCircleF(const Application& app, int k) {
  if (FitStillShown(app, app.Adjustment.FittedCircles[k], app.Adjustment.Circles[k]))
    return *app.Adjustment.FittedCircles[k];
  return measure::HandCircle(app.Adjustment.Circles[k].x, app.Adjustment.Circles[k].y, app.Adjustment.Circles[k].r,
                             Factor(app));
}

void FitActiveCircle(Application& app) {
  const int n = app.MeasurementInputs.SunImageCount;
  const int k = app.Adjustment.FixedCircleCount + 1;
  if (app.Screen.EvaluationDone || (n != 1 && n != 2) || k > 2 * n) return;
  measure::DiscFitter* fitter = ShownFitter(app);
  if (!fitter) return;
  std::array<measure::CircleF, 4> confirmed{};
  for (int i = 1; i < k; ++i) confirmed[i - 1] = ConfirmedCircleF(app, i);
  const measure::CircleF at = ActiveCircleF(app);
  measure::FitResult r = FitMeasurementCircle(*fitter, n, k, at.X, at.Y, confirmed);
  if (r.Found && k > n) {
    const Circle& sun = app.Adjustment.Circles[k - n];
    const Circle& active = app.Adjustment.ActiveCircle;
    if (!WithinReach(r.Circle, at, active.x == sun.x && active.y == sun.y)) {
      r = measure::FitResult{};
      r.Refusal = measure::FitRefusal::NoPlanetNearCircle;
      r.Reason = measure::FitRefusalText(r.Refusal);
    }
  }
  if (!r.Found) {
    RingBell();
    ShowPromptMessage(
        app, (app.RunSettings.Language == 1 ? " Nicht gefunden: " : " Not found: ") + ReasonText(app, r.Refusal));
    return;
  }
  EraseActiveCircle(app);
  app.Adjustment.ActiveCircle = NearestDisplayedCircle(r.Circle, Factor(app));
  app.Adjustment.ActiveFit = r.Circle;
  RedrawAfterChange(app);
}

namespace {

std::string FitNoteText(const Application& app, const measure::CircleF& c) {
  char text[160];
  // "\xB1" is the plus-minus sign of the screen's code page.
  std::snprintf(text, sizeof text, " %s x %.2f\xB1%.2g  y %.2f\xB1%.2g  r %.2f\xB1%.2g (1 sigma)",
                app.RunSettings.Language == 1 ? "angepasst:" : "fitted:", c.X, c.XSigma, c.Y, c.YSigma, c.R, c.RSigma);
  return text;
}

// The curve the photograph was read under, where the file or its limb
// decided it; empty where it was read as always.
std::string CurveNoteText(const Application& app) {
  const std::optional<measure::CurveChoice>& choice = app.Screen.AutoFit.Curve;
  if (!choice || choice->From == measure::CurveSource::Default) return "";
  const bool german = app.RunSettings.Language == 1;
  const char* from = "";
  switch (choice->From) {
    case measure::CurveSource::File: from = german ? "Datei" : "file"; break;
    case measure::CurveSource::Limb: from = german ? "Sonnenrand" : "limb"; break;
    case measure::CurveSource::Option: from = "option"; break;
    case measure::CurveSource::Default: break;
  }
  return std::string(german ? " Kurve: " : " curve: ") + choice->Curve.Name() + " (" + from + ")";
}

}  // namespace

void ShowFitNote(Application& app) {
  if (!FitStillShown(app, app.Adjustment.ActiveFit, app.Adjustment.ActiveCircle)) return;
  const std::string text = FitNoteText(app, *app.Adjustment.ActiveFit);
  const int c = Kernel.Window.CharWidth, h = Kernel.Window.CharHeight;
  // Right-aligned below the picture's name, above the confirmed circles'
  // values (from 100 down) and clear of the active circle's values.
  if (c <= 0 || static_cast<long long>(text.size() + 12) * c > ScreenMaxX()) return;
  SetTextAlignment(2, 0);
  PlaceText(ScreenMaxX(), 4 * h, text, Kernel.Palette.LightRed);
  const std::string curve = CurveNoteText(app);
  if (!curve.empty()) PlaceText(ScreenMaxX(), 5 * h, curve, Kernel.Palette.LightRed);
  SetTextAlignment(0, 0);
  const std::size_t widest = std::max(text.size(), curve.size());
  app.Screen.FitNote = NoteBox{true, ScreenMaxX() - static_cast<int>(widest) * c, 3 * h, curve.empty() ? 1 : 2};
}

void EraseFitNote(Application& app) {
  if (!app.Screen.FitNote.Shown) return;
  SetFill(255, Kernel.Palette.Black, Kernel.Palette.Black);
  FillBox(app.Screen.FitNote.Left, app.Screen.FitNote.Top, ScreenMaxX() + 1 - app.Screen.FitNote.Left,
          app.Screen.FitNote.Lines * Kernel.Window.CharHeight);
  app.Screen.FitNote.Shown = false;
}

void RedrawAfterChange(Application& app) {
  EraseFitNote(app);
  DrawPicture(app);
  ShowPromptLine(app);
  DrawCircles(app);
  ShowActiveCircleValues(app);
  ShowFixedCircleValues(app);
  ShowFitNote(app);
}

void ForgetActiveFit(Application& app) { app.Adjustment.ActiveFit.reset(); }

void KeepConfirmedFit(Application& app, int k) {
  app.Adjustment.FittedCircles[k] =
      FitStillShown(app, app.Adjustment.ActiveFit, app.Adjustment.Circles[k]) ? app.Adjustment.ActiveFit : std::nullopt;
  app.Adjustment.ActiveFit.reset();
}

const imageio::Channel* ShownChannel(Application& app) {
  const imageio::Photograph& shown = app.MeasurementInputs.Photograph;
  if (shown.Empty()) return nullptr;
  if (!SamePhotograph(app.Screen.AutoFit.Photograph, shown)) {
    app.Screen.AutoFit = AutoFitState{};
    app.Screen.AutoFit.Photograph = shown;
  }
  const imageio::Photograph& photo = app.Screen.AutoFit.Photograph;
  // The curve first: a channel decoded under another is decoded anew.
  auto decoded = [&app, &photo]() -> const imageio::Channel& {
    if (!app.Screen.AutoFit.Curve) app.Screen.AutoFit.Curve = measure::DecideCurve(photo, app.RunSettings.Transfer);
    return photo.Luminance();
  };
  const bool note = !photo.LuminanceDecoded() &&
                    static_cast<long long>(photo.Width()) * photo.Height() >= NoteAbovePixels;
  if (!note) return &decoded();
  ShowPromptMessage(app, app.RunSettings.Language == 1 ? " Lese das Foto in voller Aufl\xF6sung ..."
                                                       : " Reading the photograph at full resolution ...");
  if (platform::Host* host = platform::CurrentHost()) host->ShowCanvas();
  auto restorePrompt = [&app] {
    ShowPromptMessage(app, "");
    ShowPromptLine(app);
  };
  try {
    const imageio::Channel& channel = decoded();
    restorePrompt();
    return &channel;
  } catch (...) {
    restorePrompt();
    throw;
  }
}
