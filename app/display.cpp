#include "app/display.h"

#include <cmath>
#include <numbers>

#include "angles/angles.h"
#include "app/adjustment_state.h"
#include "app/autofit.h"
#include "app/inputs.h"
#include "app/texts.h"
#include "kernel/drawing.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "pictures/bitmap.h"
#include "pictures/jpeg.h"

namespace {

struct Point {
  int x, y;
};

Point OnScreen(const Circle& c) { return {c.x + MeasurementInputs.PictureLeft, c.y + MeasurementInputs.PictureTop}; }

// Direction from p to q with y counted upwards, radians.
double Direction(Point p, Point q) { return DirectionAngle(p.y - q.y, q.x - p.x); }

double Degrees(double radians) { return radians / DegreeFactor; }

// Nearest integer, halves to even (the default rounding mode).
int Round(long double v) { return static_cast<int>(std::nearbyint(v)); }

// The object of the prompt line for the circle being adjusted.
std::string PromptObject() {
  const bool single = MeasurementInputs.SunImageCount == 1;
  switch (FixedCircleCount) {
    case 0:
      return single ? Texts(14) : Texts(15);
    case 1:
      return single ? "Venus" : Texts(16);
    case 2:
      return "Venus 1";
    case 3:
      return "Venus 2";
    default:
      return "";
  }
}

bool MeasurementComplete() { return FixedCircleCount == 2 * MeasurementInputs.SunImageCount; }

}  // namespace

int VenusStartRadius(int sunRadius) {
  const long double factor = 5777.0L / 6000.0L;
  return Round(static_cast<long double>(sunRadius) / 15.7L * factor) + 2;
}

void DrawCircleOnScreen(int x, int y, int r) {
  DrawArc(x + MeasurementInputs.PictureLeft, y + MeasurementInputs.PictureTop, r, 0, 360);
}

void DrawPicture() {
  MeasurementInputsRecord& in = MeasurementInputs;
  platform::TCanvas* canvas = Window.WindowCanvas;
  if (!canvas) return;
  if (in.PictureIsJpeg) {
    if (in.JpegPicture) in.JpegPicture->Draw(*canvas, in.PictureLeft, in.PictureTop);
  } else if (in.BitmapPicture) {
    canvas->Draw(in.PictureLeft, in.PictureTop, in.BitmapPicture->Canvas);
  }
}

void DrawCircles() {
  for (int k = 1; k <= FixedCircleCount && k <= 4; ++k) DrawCircleOnScreen(Circles[k].x, Circles[k].y, Circles[k].r);
  DrawCircleOnScreen(ActiveCircle.x, ActiveCircle.y, ActiveCircle.r);
}

void StartAdjustment() {
  ForgetPhotograph();
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
  ActiveCircle = Circle{Circles[1].x, Circles[1].y, MeasurementInputs.InitialRadius};
  DrawPicture();
  SetFont("Courier", 10, 1);
  SetTextAlignment(2, 0);
  PlaceText(ScreenMaxX(), 2 * Window.CharHeight, MeasurementInputs.PictureName, White);
  SetTextAlignment(0, 0);
  SetLineColour(LightRed);
  DrawCircleOnScreen(ActiveCircle.x, ActiveCircle.y, ActiveCircle.r);
  EvaluationDone = false;
  FixedCircleCount = 0;
  ConfirmationUndo.clear();  // a new measurement: nothing to take back
  StepWidth = 16;
  ShowPromptLine();
  HintsShown = false;
}

void ShowPromptLine() {
  if (!HelpEnabled) return;
  SetTextAlignment(0, 0);
  std::string leadIn = Texts(13);
  std::string object = PromptObject();
  std::string hint = Texts(17);
  if (MeasurementComplete()) leadIn = object = hint = "";
  const int y = ScreenMaxY();
  const int c = Window.CharWidth;
  PlaceText(0, y, leadIn, White);
  PlaceText(static_cast<int>(leadIn.size()) * c, y, object + " ", LightRed);
  PlaceText(static_cast<int>(leadIn.size() + object.size()) * c, y, hint, White);
  SetFont("Courier", 10, 1);
}

void ShowPromptMessage(const std::string& message) {
  std::size_t length = Texts(13).size() + PromptObject().size() + Texts(17).size();
  std::string text = message;
  if (text.size() < length) text.append(length - text.size(), ' ');
  SetTextAlignment(0, 0);
  PlaceText(0, ScreenMaxY(), text, LightRed);
}

void DrawEvaluationFigure() {
  constexpr double FullTurn = 2 * std::numbers::pi;
  SetFill(255, LightRed, LightRed);
  if (MeasurementInputs.SunImageCount == 2) {
    const Point s1 = OnScreen(Circles[1]), s2 = OnScreen(Circles[2]);
    const Point v1 = OnScreen(Circles[3]), v2 = OnScreen(Circles[4]);
    const long double r1 = Circles[1].r, r2 = Circles[2].r;
    DrawFilledEllipse(s1.x, s1.y, 3, 3);
    DrawFilledEllipse(s2.x, s2.y, 3, 3);
    DrawFilledEllipse(v1.x, v1.y, 2, 2);
    DrawFilledEllipse(v2.x, v2.y, 2, 2);
    DrawLine(s1.x, s1.y, v1.x, v1.y, LightRed);
    DrawLine(s2.x, s2.y, v2.x, v2.y, LightRed);
    const double phi = Direction(s1, s2);
    double alpha1 = Direction(s1, v1);
    if (alpha1 < phi) alpha1 += FullTurn;
    DrawArc(s1.x, s1.y, 50, Degrees(phi), Degrees(alpha1));
    double alpha2 = Direction(s2, v2);
    if (alpha2 < phi) alpha2 += FullTurn;
    DrawArc(s2.x, s2.y, 50, Degrees(phi), Degrees(alpha2));
    const long double c = std::cos(phi), s = std::sin(phi);
    DrawLine(s1.x - Round(1.1L * r1 * c), s1.y + Round(1.1L * r1 * s), s2.x + Round(1.1L * r2 * c),
             s2.y - Round(1.1L * r2 * s), LightRed);
  } else {
    const Point sun = OnScreen(Circles[1]), venus = OnScreen(Circles[2]);
    const long double r = Circles[1].r;
    const double rho = MeasurementInputs.RotationAngle;
    DrawFilledEllipse(sun.x, sun.y, 3, 3);
    DrawFilledEllipse(venus.x, venus.y, 2, 2);
    DrawLine(sun.x, sun.y, venus.x, venus.y, LightRed);
    double alpha = Direction(sun, venus);
    if (alpha < rho) alpha += FullTurn;
    DrawArc(sun.x, sun.y, 50, Degrees(rho), Degrees(alpha));
    const long double c = std::cos(rho), s = std::sin(rho);
    DrawLine(sun.x - Round(1.1L * r * c), sun.y + Round(1.1L * r * s), sun.x + Round(1.1L * r * c),
             sun.y - Round(1.1L * r * s), LightRed);
  }
}
