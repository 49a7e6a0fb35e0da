/*
 * Draws the adjustment screen, its prompt line and the evaluation figure on the window. Circles
 * are kept in picture pixels and shifted by the picture's corner only when drawn. StartAdjustment
 * prepares the shared drawing state, above all the red line colour, which the circle drawing then
 * takes as it finds it. The drawing is layered: the picture covers what lies under it, so circles
 * have to be drawn after it.
 */
#include "app/display.h"

#include <cmath>
#include <numbers>

#include "angles/angles.h"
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

// Only a shift, y still counting downwards: a circle centred at (100, 50) in a picture placed at
// (20, 30) lies at (120, 80).
Point OnScreen(const Application& app, const Circle& c) {
  return {c.x + app.MeasurementInputs.PictureLeft, c.y + app.MeasurementInputs.PictureTop};
}

// Direction from p to q with y counted upwards, radians.
double Direction(Point p, Point q) { return DirectionAngle(p.y - q.y, q.x - p.x); }

double Degrees(double radians) { return radians / DegreeFactor; }

// Nearest integer, halves to even (the default rounding mode).
int Round(long double v) { return static_cast<int>(std::nearbyint(v)); }

// The object of the prompt line for the circle being adjusted.
std::string PromptObject(const Application& app) {
  const bool single = app.MeasurementInputs.SunImageCount == 1;
  // The count of confirmed circles names the next one. With one Sun image a count of 2 also
  // reaches "Venus 1", but ShowPromptLine blanks the line by then.
  switch (app.Adjustment.FixedCircleCount) {
    case 0: return single ? Texts(app, 14) : Texts(app, 15);
    case 1: return single ? "Venus" : Texts(app, 16);
    case 2:
      return "Venus 1";
    case 3:
      return "Venus 2";
    default:
      return "";
  }
}

// Each Sun image needs a Sun and a Venus circle, so 2 confirmations complete a single exposure and
// 4 a double one.
bool MeasurementComplete(const Application& app) {
  return app.Adjustment.FixedCircleCount == 2 * app.MeasurementInputs.SunImageCount;
}

}  // namespace

int VenusStartRadius(int sunRadius) {
  const long double factor = 5777.0L / 6000.0L;
  // For a Sun radius of 157 this is 10 * 0.9628 = 9.63, rounded to 10, plus 2 gives 12. A radius
  // of 0 still yields 2.
  return Round(static_cast<long double>(sunRadius) / 15.7L * factor) + 2;
}

void DrawCircleOnScreen(const Application& app, int x, int y, int r) {
  DrawArc(x + app.MeasurementInputs.PictureLeft, y + app.MeasurementInputs.PictureTop, r, 0, 360);
}

// Works from the stored position, so call it before ActiveCircle changes. DrawPicture repaints
// only the picture's own area; without this, an arc reaching past the edge would stay on the
// screen. The red line colour is put back for the next circle.
void EraseActiveCircle(Application& app) {
  SetLineColour(Kernel.Palette.Black);
  DrawCircleOnScreen(app, app.Adjustment.ActiveCircle.x, app.Adjustment.ActiveCircle.y, app.Adjustment.ActiveCircle.r);
  SetLineColour(Kernel.Palette.LightRed);
}

void DrawPicture(Application& app) {
  MeasurementInputsRecord& in = app.MeasurementInputs;
  platform::TCanvas* canvas = Kernel.Window.WindowCanvas;
  if (!canvas) return;
  if (in.PictureIsJpeg) {
    if (in.JpegPicture) in.JpegPicture->Draw(*canvas, in.PictureLeft, in.PictureTop);
  } else if (in.BitmapPicture) {
    canvas->Draw(in.PictureLeft, in.PictureTop, in.BitmapPicture->Canvas);
  }
}

void DrawCircles(Application& app) {
  for (int k = 1; k <= app.Adjustment.FixedCircleCount && k <= 4; ++k)
    DrawCircleOnScreen(app, app.Adjustment.Circles[k].x, app.Adjustment.Circles[k].y, app.Adjustment.Circles[k].r);
  DrawCircleOnScreen(app, app.Adjustment.ActiveCircle.x, app.Adjustment.ActiveCircle.y, app.Adjustment.ActiveCircle.r);
}

void StartAdjustment(Application& app) {
  ForgetPhotograph(app);
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
  // Only the centre is carried over from the last first circle; the radius comes from the current
  // input.
  app.Adjustment.ActiveCircle =
      Circle{app.Adjustment.Circles[1].x, app.Adjustment.Circles[1].y, app.MeasurementInputs.InitialRadius};
  DrawPicture(app);
  SetFont("Courier", 10, 1);
  SetTextAlignment(2, 0);
  PlaceText(ScreenMaxX(), 2 * Kernel.Window.CharHeight, app.MeasurementInputs.PictureName, Kernel.Palette.White);
  // Back to the default alignment, since the right-aligned setting would otherwise apply to later
  // text.
  SetTextAlignment(0, 0);
  SetLineColour(Kernel.Palette.LightRed);
  DrawCircleOnScreen(app, app.Adjustment.ActiveCircle.x, app.Adjustment.ActiveCircle.y, app.Adjustment.ActiveCircle.r);
  app.Screen.EvaluationDone = false;
  // Must precede ShowPromptLine, which chooses its object by this count.
  app.Adjustment.FixedCircleCount = 0;
  app.ConfirmationUndo.clear();  // a new measurement: nothing to take back
  app.Adjustment.StepWidth = 16;
  ShowPromptLine(app);
  app.Screen.HintsShown = false;
}

void ShowPromptLine(Application& app) {
  if (!app.RunSettings.HelpEnabled) return;
  SetTextAlignment(0, 0);
  std::string leadIn = Texts(app, 13);
  std::string object = PromptObject(app);
  std::string hint = Texts(app, 17);
  if (MeasurementComplete(app)) leadIn = object = hint = "";
  const int y = ScreenMaxY();
  const int c = Kernel.Window.CharWidth;
  PlaceText(0, y, leadIn, Kernel.Palette.White);
  PlaceText(static_cast<int>(leadIn.size()) * c, y, object + " ", Kernel.Palette.LightRed);
  // Columns are counted in characters of equal width: a lead-in of 10 and an object of 7 put the
  // hint at 17 * c, on the blank after the object.
  PlaceText(static_cast<int>(leadIn.size() + object.size()) * c, y, hint, Kernel.Palette.White);
  SetFont("Courier", 10, 1);
}

void ShowPromptMessage(const Application& app, const std::string& message) {
  std::size_t length = Texts(app, 13).size() + PromptObject(app).size() + Texts(app, 17).size();
  std::string text = message;
  // Padded to the length of the normal prompt so that its tail is overwritten: 12 characters over
  // a prompt of 40 get 28 blanks. An empty message therefore blanks the prompt.
  if (text.size() < length) text.append(length - text.size(), ' ');
  SetTextAlignment(0, 0);
  PlaceText(0, ScreenMaxY(), text, Kernel.Palette.LightRed);
}

void DrawEvaluationFigure(Application& app) {
  constexpr double FullTurn = 2 * std::numbers::pi;
  SetFill(255, Kernel.Palette.LightRed, Kernel.Palette.LightRed);
  if (app.MeasurementInputs.SunImageCount == 2) {
    const Point s1 = OnScreen(app, app.Adjustment.Circles[1]), s2 = OnScreen(app, app.Adjustment.Circles[2]);
    const Point v1 = OnScreen(app, app.Adjustment.Circles[3]), v2 = OnScreen(app, app.Adjustment.Circles[4]);
    const long double r1 = app.Adjustment.Circles[1].r, r2 = app.Adjustment.Circles[2].r;
    DrawFilledEllipse(s1.x, s1.y, 3, 3);
    DrawFilledEllipse(s2.x, s2.y, 3, 3);
    DrawFilledEllipse(v1.x, v1.y, 2, 2);
    DrawFilledEllipse(v2.x, v2.y, 2, 2);
    DrawLine(s1.x, s1.y, v1.x, v1.y, Kernel.Palette.LightRed);
    DrawLine(s2.x, s2.y, v2.x, v2.y, Kernel.Palette.LightRed);
    const double phi = Direction(s1, s2);
    double alpha1 = Direction(s1, v1);
    // Keeps the arc running upwards from phi: with phi at 90 degrees and alpha1 at 45, alpha1
    // becomes 405 and the arc spans 315.
    if (alpha1 < phi) alpha1 += FullTurn;
    DrawArc(s1.x, s1.y, 50, Degrees(phi), Degrees(alpha1));
    double alpha2 = Direction(s2, v2);
    if (alpha2 < phi) alpha2 += FullTurn;
    DrawArc(s2.x, s2.y, 50, Degrees(phi), Degrees(alpha2));
    const long double c = std::cos(phi), s = std::sin(phi);
    // The line through both Sun centres runs on past each by 1.1 of that Sun's radius, 110 pixels
    // for a radius of 100. The y terms have the opposite sign to the x terms because phi counts y
    // upwards and the screen downwards.
    DrawLine(s1.x - Round(1.1L * r1 * c), s1.y + Round(1.1L * r1 * s), s2.x + Round(1.1L * r2 * c),
             s2.y - Round(1.1L * r2 * s), Kernel.Palette.LightRed);
  } else {
    const Point sun = OnScreen(app, app.Adjustment.Circles[1]), venus = OnScreen(app, app.Adjustment.Circles[2]);
    const long double r = app.Adjustment.Circles[1].r;
    // With one Sun image there is no second centre to give a direction, so the entered rotation
    // angle serves as the reference for both the arc and the axis.
    const double rho = app.MeasurementInputs.RotationAngle;
    DrawFilledEllipse(sun.x, sun.y, 3, 3);
    DrawFilledEllipse(venus.x, venus.y, 2, 2);
    DrawLine(sun.x, sun.y, venus.x, venus.y, Kernel.Palette.LightRed);
    double alpha = Direction(sun, venus);
    if (alpha < rho) alpha += FullTurn;
    DrawArc(sun.x, sun.y, 50, Degrees(rho), Degrees(alpha));
    const long double c = std::cos(rho), s = std::sin(rho);
    DrawLine(sun.x - Round(1.1L * r * c), sun.y + Round(1.1L * r * s), sun.x + Round(1.1L * r * c),
             sun.y - Round(1.1L * r * s), Kernel.Palette.LightRed);
  }
}
