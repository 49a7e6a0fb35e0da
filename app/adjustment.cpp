#include "app/adjustment.h"

#include <algorithm>
#include <cstdlib>

#include "app/autofit.h"
#include "app/completion.h"
#include "app/display.h"
#include "app/hints.h"
#include "app/input_sequence.h"
#include "app/loupe.h"
#include "app/results.h"
#include "app/texts.h"
#include "kernel/drawing.h"
#include "kernel/input.h"
#include "kernel/keys.h"
#include "kernel/palette.h"
#include "kernel/pointer.h"
#include "kernel/text.h"
#include "kernel/window.h"

namespace {

// A move that would put the centre outside the window is not made at all.
void MoveActiveCircle(Application& app, int key) {
  ForgetActiveFit(app);
  EraseActiveCircle(app);
  const int sx = app.Adjustment.ActiveCircle.x + app.MeasurementInputs.PictureLeft;
  const int sy = app.Adjustment.ActiveCircle.y + app.MeasurementInputs.PictureTop;
  switch (key) {
    case KeyLeft:
      if (sx - app.Adjustment.StepWidth >= 0) app.Adjustment.ActiveCircle.x -= app.Adjustment.StepWidth;
      break;
    case KeyRight:
      if (ScreenMaxX() > sx + app.Adjustment.StepWidth) app.Adjustment.ActiveCircle.x += app.Adjustment.StepWidth;
      break;
    case KeyUp:
      if (sy - app.Adjustment.StepWidth >= 0) app.Adjustment.ActiveCircle.y -= app.Adjustment.StepWidth;
      break;
    case KeyDown:
      if (ScreenMaxY() >= sy + app.Adjustment.StepWidth) app.Adjustment.ActiveCircle.y += app.Adjustment.StepWidth;
      break;
  }
  RedrawAfterChange(app);
  if (key == KeyRight) ShowPromptLine(app);
}

// A radius below 1 draws no circle the user can lay over an image, so
// Page Down stops at 1 (a refused change redraws like a refused move).
void ChangeRadius(Application& app, int delta) {
  ForgetActiveFit(app);
  EraseActiveCircle(app);
  if (delta > 0 || app.Adjustment.ActiveCircle.r + delta >= 1) app.Adjustment.ActiveCircle.r += delta;
  RedrawAfterChange(app);
}

// The mouse: a press inside the active circle (or within a few pixels of
// a small one's centre) takes it; while the button is held the centre
// follows the pointer by whole screen pixels, within the limits of the
// arrow keys. Only where the pointer ends up counts, so a replay that knows
// the press and the release places the circle where the window did.
void DragActiveCircle(Application& app, const platform::PointerEvent& e) {
  const int left = app.MeasurementInputs.PictureLeft, top = app.MeasurementInputs.PictureTop;
  if (e.What == platform::PointerEvent::Press) {
    const long long dx = static_cast<long long>(e.X) - (app.Adjustment.ActiveCircle.x + static_cast<long long>(left));
    const long long dy = static_cast<long long>(e.Y) - (app.Adjustment.ActiveCircle.y + static_cast<long long>(top));
    const long long reach = std::max<long long>(app.Adjustment.ActiveCircle.r, 5);
    app.Screen.CircleDrag = CircleDragState{dx * dx + dy * dy <= reach * reach, e.X, e.Y, app.Adjustment.ActiveCircle.x,
                                            app.Adjustment.ActiveCircle.y};
    return;
  }
  if (!app.Screen.CircleDrag.Active) return;
  if (e.What == platform::PointerEvent::Release) app.Screen.CircleDrag.Active = false;
  const long long sx = std::clamp<long long>(
      static_cast<long long>(app.Screen.CircleDrag.FromX) + left + e.X - app.Screen.CircleDrag.PressX, 0,
      ScreenMaxX() - 1);
  const long long sy = std::clamp<long long>(
      static_cast<long long>(app.Screen.CircleDrag.FromY) + top + e.Y - app.Screen.CircleDrag.PressY, 0, ScreenMaxY());
  const int x = static_cast<int>(sx - left), y = static_cast<int>(sy - top);
  if (x == app.Adjustment.ActiveCircle.x && y == app.Adjustment.ActiveCircle.y) return;
  ForgetActiveFit(app);
  EraseActiveCircle(app);
  app.Adjustment.ActiveCircle.x = x;
  app.Adjustment.ActiveCircle.y = y;
  RedrawAfterChange(app);
}

// The wheel: one notch is one Page Up (towards larger) or Page Down.
void TurnWheel(Application& app, int notches) {
  for (int i = 0; i < std::abs(notches); ++i) ChangeRadius(app, notches > 0 ? +1 : -1);
}

// Mouse events act on the adjustment screen only, like the keys they stand
// for; elsewhere (paused, after the evaluation) they are dropped.
void HandlePointerEvents(Application& app) {
  while (PointerWaiting()) {
    const platform::PointerEvent e = NextPointerEvent();
    if (CurrentMode(app) != ProgramMode::Adjustment) {
      app.Screen.CircleDrag.Active = false;
      continue;
    }
    if (e.What == platform::PointerEvent::Wheel)
      TurnWheel(app, e.Notches);
    else
      DragActiveCircle(app, e);
  }
}

void ShiftPicture(Application& app, int dx, int dy) {
  app.MeasurementInputs.PictureLeft += dx;
  app.MeasurementInputs.PictureTop += dy;
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
  DrawPicture(app);
  DrawCircles(app);
  ShowFixedCircleValues(app);
}

// Refuses the confirmation: the bell as for a refused number, and the reason
// in the prompt line. Nothing is confirmed.
void RefuseConfirmation(Application& app, const std::string& english, const std::string& german) {
  RingBell();
  ShowPromptMessage(app, app.RunSettings.Language == 1 ? german : english);
}

// A Sun circle needs a radius, and the second Sun a shift from the first:
// the evaluation divides by both.
bool ConfirmationAllowed(Application& app, int k, int n) {
  if (k <= n && app.Adjustment.ActiveCircle.r < 1) {
    RefuseConfirmation(app, " Not confirmed: the circle of the Sun needs a radius of at least 1",
                       " Nicht best\xE4tigt: der Kreis der Sonne braucht einen Radius von mindestens 1");
    return false;
  }
  if (n == 2 && k == 2 && app.Adjustment.ActiveCircle.x == app.Adjustment.Circles[1].x &&
      app.Adjustment.ActiveCircle.y == app.Adjustment.Circles[1].y) {
    RefuseConfirmation(app, " Not confirmed: Sun 2 lies on Sun 1, the shift between them is needed",
                       " Nicht best\xE4tigt: Sonne 2 liegt auf Sonne 1, die Verschiebung fehlt");
    return false;
  }
  return true;
}

void ConfirmActiveCircle(Application& app) {
  const int n = app.MeasurementInputs.SunImageCount;
  if (app.Adjustment.FixedCircleCount >= 2 * n) {
    // Every circle is confirmed but the completion stopped on an error: offer it again.
    RepeatCompletion(app);
    return;
  }
  const int k = app.Adjustment.FixedCircleCount + 1;
  if (!ConfirmationAllowed(app, k, n)) return;
  // Exactly one snapshot per confirmation of this measurement.
  app.ConfirmationUndo.resize(static_cast<std::size_t>(app.Adjustment.FixedCircleCount));
  app.ConfirmationUndo.push_back(app.Adjustment);
  app.Screen.CircleDrag.Active = false;  // a drag belongs to the circle it took, not to the next one
  app.Adjustment.FixedCircleCount = k;
  if (k == 1 || k == 2) app.Adjustment.StepWidth = 16;
  if (k == 3) app.Adjustment.StepWidth = 1;
  app.Adjustment.Circles[k] = app.Adjustment.ActiveCircle;
  KeepConfirmedFit(app, k);

  EraseFitNote(app);
  DrawPicture(app);
  ShowFixedCircleValues(app);
  ShowPromptLine(app);
  for (int i = 1; i <= k; ++i)
    DrawCircleOnScreen(app, app.Adjustment.Circles[i].x, app.Adjustment.Circles[i].y, app.Adjustment.Circles[i].r);

  if (k == 1 && app.Adjustment.Circles[2].r == 0 && n == 1)
    app.Adjustment.Circles[2] = Circle{app.Adjustment.Circles[1].x, app.Adjustment.Circles[1].y,
                                       VenusStartRadius(app.Adjustment.ActiveCircle.r)};
  if (k == 2 && app.Adjustment.Circles[3].r == 0 && n == 2)
    app.Adjustment.Circles[3] = Circle{app.Adjustment.Circles[1].x, app.Adjustment.Circles[1].y,
                                       VenusStartRadius(app.Adjustment.ActiveCircle.r)};

  if (n == 1) {
    app.Adjustment.ActiveCircle = app.Adjustment.Circles[2];
    if (k < 2)
      DrawCircleOnScreen(app, app.Adjustment.ActiveCircle.x, app.Adjustment.ActiveCircle.y,
                         app.Adjustment.ActiveCircle.r);
  } else if (k == 2) {
    app.Adjustment.SunShiftX = app.Adjustment.Circles[2].x - app.Adjustment.Circles[1].x;
    app.Adjustment.SunShiftY = app.Adjustment.Circles[2].y - app.Adjustment.Circles[1].y;
    app.Adjustment.ActiveCircle = Circle{app.Adjustment.Circles[3].x, app.Adjustment.Circles[3].y,
                                         VenusStartRadius(app.Adjustment.ActiveCircle.r)};
    DrawCircleOnScreen(app, app.Adjustment.ActiveCircle.x, app.Adjustment.ActiveCircle.y,
                       app.Adjustment.ActiveCircle.r);
  } else {
    app.Adjustment.ActiveCircle.x += app.Adjustment.SunShiftX;
    app.Adjustment.ActiveCircle.y += app.Adjustment.SunShiftY;
    if (k < 4)
      DrawCircleOnScreen(app, app.Adjustment.ActiveCircle.x, app.Adjustment.ActiveCircle.y,
                         app.Adjustment.ActiveCircle.r);
  }

  if (k == 2 * n) CompleteMeasurement(app);
}

// Backspace: the measurement before the last confirmation comes back whole
// (the circles, the active one, the step width, the Sun's shift, the
// presets, the fits), and the screen is drawn from it: picture, prompt line,
// circles and both value displays. The picture's place, the pause and the
// GIF count are not part of a measurement and stay as they are.
void UndoLastConfirmation(Application& app) {
  const auto k = static_cast<std::size_t>(app.Adjustment.FixedCircleCount);
  if (k < 1 || app.ConfirmationUndo.size() < k) return;
  app.Adjustment = app.ConfirmationUndo[k - 1];
  app.ConfirmationUndo.resize(k - 1);
  app.Screen.CircleDrag.Active = false;

  SetFill(255, Kernel.Palette.Black, Kernel.Palette.Black);
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
  DrawPicture(app);
  ShowPromptLine(app);
  SetLineColour(Kernel.Palette.LightRed);
  DrawCircles(app);
  ShowActiveCircleValues(app);
  ShowFixedCircleValues(app);
}

// r after the evaluation: its results screen once more, until the next key
// brings back the screen it covered. Over the results themselves that is the
// picture the measurement ended with, as the evaluation picture holds it.
void ShowResultsAgainAndPause(Application& app) {
  platform::TCanvas& screen = *Kernel.Window.WindowCanvas;
  platform::TCanvas before = screen;
  if (!ShowLastResults(app)) return;
  ShowPromptLine(app);  // draws nothing now; gives back the adjustment's font, as after the evaluation
  const bool overResults = std::equal(before.Data(), before.Data() + static_cast<std::size_t>(before.Width()) * before.Height(),
                                      screen.Data());
  app.Screen.ScreenUnderResults = overResults ? EvaluationScreen(app) : std::move(before);
  app.Screen.ResultsShown = true;
  BeginPause(app);
}

// Esc: the input for the next photograph. Whatever way the sequence is
// left, the loop must not stay deaf: an unfinished sequence runs again at
// the next tick.
void StartNewInput(Application& app) {
  app.Screen.InputRunning = true;
  try {
    InputSequence(app);
  } catch (...) {
    app.Screen.InputRunning = false;
    throw;
  }
  if (app.Screen.InputSequenceIncomplete) app.Screen.InputRunning = false;
}

}  // namespace

void BeginPause(Application& app) { app.Screen.Paused = true; }

void ShowHintsAndPause(Application& app) {
  ShowOperatingHints(app);
  BeginPause(app);
}

void EndPause(Application& app) {
  if (app.Screen.HintsShown) {
    DrawPicture(app);
    DrawCircles(app);
    app.Screen.HintsShown = false;
  }
  if (app.Screen.ResultsShown) {
    platform::TCanvas& screen = *Kernel.Window.WindowCanvas;
    const platform::TCanvas& under = app.Screen.ScreenUnderResults;
    if (under.Width() == screen.Width() && under.Height() == screen.Height()) {
      std::copy(under.Data(), under.Data() + static_cast<std::size_t>(under.Width()) * under.Height(), screen.Data());
      screen.Touch();
      app.Screen.ScreenUnderResults = platform::TCanvas();
      app.Screen.ResultsShown = false;
      app.Screen.Paused = false;
      return;
    }
    // The window changed its size meanwhile: as a picture shift draws it.
    SetFill(255, Kernel.Palette.Black, Kernel.Palette.Black);
    FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
    DrawPicture(app);
    DrawCircles(app);
    ShowFixedCircleValues(app);
    app.Screen.ResultsShown = false;
  }
  app.Screen.Paused = false;
}

void PerformCommand(Application& app, int keyCode) {
  switch (keyCode) {
    case KeyF1:
      ShowHintsAndPause(app);
      break;
    case KeyF9:
      SaveScreenGif(app);
      break;
    case KeyLeft:
    case KeyRight:
    case KeyUp:
    case KeyDown:
      if (!app.Screen.EvaluationDone) MoveActiveCircle(app, keyCode);
      break;
    case KeyPageUp:
      if (!app.Screen.EvaluationDone) ChangeRadius(app, +1);
      break;
    case KeyPageDown:
      if (!app.Screen.EvaluationDone) ChangeRadius(app, -1);
      break;
    case KeyReturn:
      if (!app.Screen.EvaluationDone) ConfirmActiveCircle(app);
      break;
    case KeyBackSpace:
      if (!app.Screen.EvaluationDone) UndoLastConfirmation(app);
      break;
    case 'r':
      if (app.Screen.EvaluationDone) ShowResultsAgainAndPause(app);
      break;
    case KeyEscape:
      StartNewInput(app);
      break;
    case '+':
      app.Adjustment.StepWidth = 10;
      break;
    case '-':
      if (app.Adjustment.StepWidth > 1) app.Adjustment.StepWidth /= 2;
      break;
    case 'a':
      ShiftPicture(app, -50, 0);
      break;
    case 'd':
      ShiftPicture(app, +50, 0);
      break;
    case 's':
      ShiftPicture(app, 0, +50);
      break;
    case 'w':
      ShiftPicture(app, 0, -50);
      break;
    case 'p':
      BeginPause(app);
      break;
    case 'f':
      if (!app.Screen.EvaluationDone) FitActiveCircle(app);
      break;
    case 'z':
      ToggleLoupe(app);
      break;
    default:
      break;
  }
}

void AdjustmentTick(Application& app) {
  if (CurrentMode(app) == ProgramMode::Input) Kernel.Window.InputProcedure();
  // The loupe lies over the screen the commands draw and save: off while
  // they work, back over what they leave.
  const ProgramMode mode = CurrentMode(app);
  const bool input =
      (KeyWaiting() || PointerWaiting()) && mode != ProgramMode::Input && mode != ProgramMode::InputWaits;
  if (input) HideLoupe(app);
  switch (CurrentMode(app)) {
    case ProgramMode::Input:
    case ProgramMode::InputWaits:
      HandlePointerEvents(app);  // dropped: the mouse ends no pause and answers no dialog
      return;
    case ProgramMode::Paused:
      if (!KeyWaiting()) {
        HandlePointerEvents(app);
        if (input) ShowLoupe(app);
        return;
      }
      // The key that ends the pause does nothing else.
      EndPause(app);
      NextKey();
      break;
    case ProgramMode::Adjustment:
    case ProgramMode::Results:
      break;
  }
  app.Screen.CurrentKey = NextKey();
  PerformCommand(app, app.Screen.CurrentKey);
  HandlePointerEvents(app);
  if (input) ShowLoupe(app);
}
