#include "app/autofit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/adjustment.h"
#include "app/display.h"
#include "app/inputs.h"
#include "app/texts.h"
#include "kernel/drawing.h"
#include "kernel/input.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "measure/transfer.h"
#include "platform/host.h"

namespace {

// A copy of the photograph shown keeps the channel the fitter reads alive,
// whatever happens to MeasurementInputs meanwhile.
struct AutoFitState {
  imageio::Photograph Photograph;
  std::unique_ptr<measure::DiscFitter> Fitter;
  // The curve its numbers are read under, decided before the first fit.
  std::optional<measure::CurveChoice> Curve;
};

AutoFitState AutoFit;

// Decoding a picture of this many pixels takes long enough to be noticed.
constexpr long long NoteAbovePixels = 6'000'000;

int Factor() { return MeasurementInputs.ReductionFactor >= 1 ? MeasurementInputs.ReductionFactor : 1; }

// Copies of one photograph share its decoder, so they report the same
// metadata object; two different photographs held at once cannot.
bool SamePhotograph(const imageio::Photograph& a, const imageio::Photograph& b) {
  return !a.Empty() && !b.Empty() && &a.Info() == &b.Info();
}

bool operator==(const Circle& a, const Circle& b) { return a.x == b.x && a.y == b.y && a.r == b.r; }

// A fit counts only while the displayed circle is where the fit put it:
// anything that moved the circle made it a hand circle.
bool FitStillShown(const std::optional<measure::CircleF>& fit, const Circle& shown) {
  return fit && NearestDisplayedCircle(*fit, Factor()) == shown;
}

int NearestInt(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The fitter's reasons, in German for a German run.
std::string ReasonText(measure::FitRefusal reason) {
  return measure::FitRefusalText(reason, Language == 1 ? measure::TextLanguage::German : measure::TextLanguage::English);
}

// The fitter of the photograph shown, made when first needed.
measure::DiscFitter* ShownFitter() {
  const imageio::Channel* channel = ShownChannel();
  if (!channel) return nullptr;
  if (!AutoFit.Fitter) AutoFit.Fitter = std::make_unique<measure::DiscFitter>(*channel);
  return AutoFit.Fitter.get();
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

measure::CircleF ActiveCircleF() {
  if (FitStillShown(ActiveFit, ActiveCircle)) return *ActiveFit;
  return measure::HandCircle(ActiveCircle.x, ActiveCircle.y, ActiveCircle.r, Factor());
}

measure::CircleF ConfirmedCircleF(int k) {
  if (FitStillShown(FittedCircles[k], Circles[k])) return *FittedCircles[k];
  return measure::HandCircle(Circles[k].x, Circles[k].y, Circles[k].r, Factor());
}

void FitActiveCircle() {
  const int n = MeasurementInputs.SunImageCount;
  const int k = FixedCircleCount + 1;
  if (EvaluationDone || (n != 1 && n != 2) || k > 2 * n) return;
  measure::DiscFitter* fitter = ShownFitter();
  if (!fitter) return;
  std::array<measure::CircleF, 4> confirmed{};
  for (int i = 1; i < k; ++i) confirmed[i - 1] = ConfirmedCircleF(i);
  const measure::CircleF at = ActiveCircleF();
  measure::FitResult r = FitMeasurementCircle(*fitter, n, k, at.X, at.Y, confirmed);
  if (r.Found && k > n) {
    const Circle& sun = Circles[k - n];
    if (!WithinReach(r.Circle, at, ActiveCircle.x == sun.x && ActiveCircle.y == sun.y)) {
      r = measure::FitResult{};
      r.Refusal = measure::FitRefusal::NoPlanetNearCircle;
      r.Reason = measure::FitRefusalText(r.Refusal);
    }
  }
  if (!r.Found) {
    RingBell();
    ShowPromptMessage((Language == 1 ? " Nicht gefunden: " : " Not found: ") + ReasonText(r.Refusal));
    return;
  }
  EraseActiveCircle();
  ActiveCircle = NearestDisplayedCircle(r.Circle, Factor());
  ActiveFit = r.Circle;
  RedrawAfterChange();
}

namespace {

// The box of the note on the screen while one is shown.
struct NoteBox {
  bool Shown = false;
  int Left = 0, Top = 0;
  int Lines = 1;
};
NoteBox FitNote;

std::string FitNoteText(const measure::CircleF& c) {
  char text[160];
  // "\xB1" is the plus-minus sign of the screen's code page.
  std::snprintf(text, sizeof text, " %s x %.2f\xB1%.2g  y %.2f\xB1%.2g  r %.2f\xB1%.2g (1 sigma)",
                Language == 1 ? "angepasst:" : "fitted:", c.X, c.XSigma, c.Y, c.YSigma, c.R, c.RSigma);
  return text;
}

// The curve the photograph was read under, where the file or its limb
// decided it; empty where it was read as always.
std::string CurveNoteText() {
  if (!AutoFit.Curve || AutoFit.Curve->From == measure::CurveSource::Default) return "";
  const bool german = Language == 1;
  const char* from = "";
  switch (AutoFit.Curve->From) {
    case measure::CurveSource::File: from = german ? "Datei" : "file"; break;
    case measure::CurveSource::Limb: from = german ? "Sonnenrand" : "limb"; break;
    case measure::CurveSource::Option: from = "option"; break;
    case measure::CurveSource::Default: break;
  }
  return std::string(german ? " Kurve: " : " curve: ") + AutoFit.Curve->Curve.Name() + " (" + from + ")";
}

}  // namespace

void ShowFitNote() {
  if (!FitStillShown(ActiveFit, ActiveCircle)) return;
  const std::string text = FitNoteText(*ActiveFit);
  const int c = Window.CharWidth, h = Window.CharHeight;
  // Right-aligned below the picture's name, above the confirmed circles'
  // values (from 100 down) and clear of the active circle's values.
  if (c <= 0 || static_cast<long long>(text.size() + 12) * c > ScreenMaxX()) return;
  SetTextAlignment(2, 0);
  PlaceText(ScreenMaxX(), 4 * h, text, LightRed);
  const std::string curve = CurveNoteText();
  if (!curve.empty()) PlaceText(ScreenMaxX(), 5 * h, curve, LightRed);
  SetTextAlignment(0, 0);
  const std::size_t widest = std::max(text.size(), curve.size());
  FitNote = NoteBox{true, ScreenMaxX() - static_cast<int>(widest) * c, 3 * h, curve.empty() ? 1 : 2};
}

void EraseFitNote() {
  if (!FitNote.Shown) return;
  SetFill(255, Black, Black);
  FillBox(FitNote.Left, FitNote.Top, ScreenMaxX() + 1 - FitNote.Left, FitNote.Lines * Window.CharHeight);
  FitNote.Shown = false;
}

void ForgetActiveFit() { ActiveFit.reset(); }

void KeepConfirmedFit(int k) {
  FittedCircles[k] = FitStillShown(ActiveFit, Circles[k]) ? ActiveFit : std::nullopt;
  ActiveFit.reset();
}

void ForgetPhotograph() {
  ActiveFit.reset();
  AutoFit = AutoFitState{};
}

const imageio::Channel* ShownChannel() {
  const imageio::Photograph& shown = MeasurementInputs.Photograph;
  if (shown.Empty()) return nullptr;
  if (!SamePhotograph(AutoFit.Photograph, shown)) {
    AutoFit = AutoFitState{};
    AutoFit.Photograph = shown;
  }
  const imageio::Photograph& photo = AutoFit.Photograph;
  // The curve first: a channel decoded under another is decoded anew.
  auto decoded = [&photo]() -> const imageio::Channel& {
    if (!AutoFit.Curve) AutoFit.Curve = measure::DecideCurve(photo, std::nullopt);
    return photo.Luminance();
  };
  const bool note = !photo.LuminanceDecoded() &&
                    static_cast<long long>(photo.Width()) * photo.Height() >= NoteAbovePixels;
  if (!note) return &decoded();
  ShowPromptMessage(Language == 1 ? " Lese das Foto in voller Aufl\xF6sung ..."
                                  : " Reading the photograph at full resolution ...");
  if (platform::Host* host = platform::CurrentHost()) host->ShowCanvas();
  auto restorePrompt = [] {
    ShowPromptMessage("");
    ShowPromptLine();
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
