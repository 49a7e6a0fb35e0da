#include "app/adjustment.h"

#include "app/adjustment_state.h"
#include "app/autofit.h"
#include "app/completion.h"
#include "app/display.h"
#include "app/hints.h"
#include "app/input_sequence.h"
#include "app/inputs.h"
#include "app/loupe.h"
#include "app/texts.h"
#include "kernel/drawing.h"
#include "kernel/input.h"
#include "kernel/keys.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"

void EraseActiveCircle() {
  SetLineColour(Black);
  DrawCircleOnScreen(ActiveCircle.x, ActiveCircle.y, ActiveCircle.r);
  SetLineColour(LightRed);
}

void RedrawAfterChange() {
  DrawPicture();
  ShowPromptLine();
  DrawCircles();
  ShowActiveCircleValues();
  ShowFixedCircleValues();
}

namespace {

// A move that would put the centre outside the window is not made at all.
void MoveActiveCircle(int key) {
  ForgetActiveFit();
  EraseActiveCircle();
  const int sx = ActiveCircle.x + MeasurementInputs.PictureLeft;
  const int sy = ActiveCircle.y + MeasurementInputs.PictureTop;
  switch (key) {
    case KeyLeft:
      if (sx - StepWidth >= 0) ActiveCircle.x -= StepWidth;
      break;
    case KeyRight:
      if (ScreenMaxX() > sx + StepWidth) ActiveCircle.x += StepWidth;
      break;
    case KeyUp:
      if (sy - StepWidth >= 0) ActiveCircle.y -= StepWidth;
      break;
    case KeyDown:
      if (ScreenMaxY() >= sy + StepWidth) ActiveCircle.y += StepWidth;
      break;
  }
  RedrawAfterChange();
  if (key == KeyRight) ShowPromptLine();
}

// A radius below 1 draws no circle the user can lay over an image, so
// Page Down stops at 1 (a refused change redraws like a refused move).
void ChangeRadius(int delta) {
  ForgetActiveFit();
  EraseActiveCircle();
  if (delta > 0 || ActiveCircle.r + delta >= 1) ActiveCircle.r += delta;
  RedrawAfterChange();
}

void ShiftPicture(int dx, int dy) {
  MeasurementInputs.PictureLeft += dx;
  MeasurementInputs.PictureTop += dy;
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
  DrawPicture();
  DrawCircles();
  ShowFixedCircleValues();
}

// Refuses the confirmation: the bell as for a refused number, and the reason
// in the prompt line. Nothing is confirmed.
void RefuseConfirmation(const std::string& english, const std::string& german) {
  RingBell();
  ShowPromptMessage(Language == 1 ? german : english);
}

// A Sun circle needs a radius, and the second Sun a shift from the first:
// the evaluation divides by both.
bool ConfirmationAllowed(int k, int n) {
  if (k <= n && ActiveCircle.r < 1) {
    RefuseConfirmation(" Not confirmed: the circle of the Sun needs a radius of at least 1",
                       " Nicht best\xE4tigt: der Kreis der Sonne braucht einen Radius von mindestens 1");
    return false;
  }
  if (n == 2 && k == 2 && ActiveCircle.x == Circles[1].x && ActiveCircle.y == Circles[1].y) {
    RefuseConfirmation(" Not confirmed: Sun 2 lies on Sun 1, the shift between them is needed",
                       " Nicht best\xE4tigt: Sonne 2 liegt auf Sonne 1, die Verschiebung fehlt");
    return false;
  }
  return true;
}

void ConfirmActiveCircle() {
  const int n = MeasurementInputs.SunImageCount;
  if (FixedCircleCount >= 2 * n) {
    // Every circle is confirmed but the completion stopped on an error: offer it again.
    RepeatCompletion();
    return;
  }
  const int k = FixedCircleCount + 1;
  if (!ConfirmationAllowed(k, n)) return;
  FixedCircleCount = k;
  if (k == 1 || k == 2) StepWidth = 16;
  if (k == 3) StepWidth = 1;
  Circles[k] = ActiveCircle;
  KeepConfirmedFit(k);

  DrawPicture();
  ShowFixedCircleValues();
  ShowPromptLine();
  for (int i = 1; i <= k; ++i) DrawCircleOnScreen(Circles[i].x, Circles[i].y, Circles[i].r);

  if (k == 1 && Circles[2].r == 0 && n == 1)
    Circles[2] = Circle{Circles[1].x, Circles[1].y, VenusStartRadius(ActiveCircle.r)};
  if (k == 2 && Circles[3].r == 0 && n == 2)
    Circles[3] = Circle{Circles[1].x, Circles[1].y, VenusStartRadius(ActiveCircle.r)};

  if (n == 1) {
    ActiveCircle = Circles[2];
    if (k < 2) DrawCircleOnScreen(ActiveCircle.x, ActiveCircle.y, ActiveCircle.r);
  } else if (k == 2) {
    SunShiftX = Circles[2].x - Circles[1].x;
    SunShiftY = Circles[2].y - Circles[1].y;
    ActiveCircle = Circle{Circles[3].x, Circles[3].y, VenusStartRadius(ActiveCircle.r)};
    DrawCircleOnScreen(ActiveCircle.x, ActiveCircle.y, ActiveCircle.r);
  } else {
    ActiveCircle.x += SunShiftX;
    ActiveCircle.y += SunShiftY;
    if (k < 4) DrawCircleOnScreen(ActiveCircle.x, ActiveCircle.y, ActiveCircle.r);
  }

  if (k == 2 * n) CompleteMeasurement();
}

// Esc: the input for the next photograph. Whatever way the sequence is
// left, the loop must not stay deaf: an unfinished sequence runs again at
// the next tick.
void StartNewInput() {
  InputRunning = true;
  try {
    InputSequence();
  } catch (...) {
    InputRunning = false;
    throw;
  }
  if (AdjustmentState.InputSequenceIncomplete) InputRunning = false;
}

}  // namespace

void BeginPause() { Paused = true; }

void ShowHintsAndPause() {
  ShowOperatingHints();
  BeginPause();
}

void EndPause() {
  if (HintsShown) {
    DrawPicture();
    DrawCircles();
    HintsShown = false;
  }
  Paused = false;
}

void PerformCommand(int keyCode) {
  switch (keyCode) {
    case KeyF1:
      ShowHintsAndPause();
      break;
    case KeyF9:
      SaveScreenGif();
      break;
    case KeyLeft:
    case KeyRight:
    case KeyUp:
    case KeyDown:
      if (!EvaluationDone) MoveActiveCircle(keyCode);
      break;
    case KeyPageUp:
      if (!EvaluationDone) ChangeRadius(+1);
      break;
    case KeyPageDown:
      if (!EvaluationDone) ChangeRadius(-1);
      break;
    case KeyReturn:
      if (!EvaluationDone) ConfirmActiveCircle();
      break;
    case KeyEscape:
      StartNewInput();
      break;
    case '+':
      StepWidth = 10;
      break;
    case '-':
      if (StepWidth > 1) StepWidth /= 2;
      break;
    case 'a':
      ShiftPicture(-50, 0);
      break;
    case 'd':
      ShiftPicture(+50, 0);
      break;
    case 's':
      ShiftPicture(0, +50);
      break;
    case 'w':
      ShiftPicture(0, -50);
      break;
    case 'p':
      BeginPause();
      break;
    case 'f':
      if (!EvaluationDone) FitActiveCircle();
      break;
    case 'z':
      ToggleLoupe();
      break;
    default:
      break;
  }
}

void AdjustmentTick() {
  if (CurrentMode() == ProgramMode::Input) Window.InputProcedure();
  // The loupe lies over the screen the commands draw and save: off while
  // they work, back over what they leave.
  const ProgramMode mode = CurrentMode();
  const bool input = KeyWaiting() && mode != ProgramMode::Input && mode != ProgramMode::InputWaits;
  if (input) HideLoupe();
  switch (CurrentMode()) {
    case ProgramMode::Input:
    case ProgramMode::InputWaits:
      return;
    case ProgramMode::Paused:
      if (!KeyWaiting()) return;
      // The key that ends the pause does nothing else.
      EndPause();
      NextKey();
      break;
    case ProgramMode::Adjustment:
    case ProgramMode::Results:
      break;
  }
  CurrentKey = NextKey();
  PerformCommand(CurrentKey);
  if (input) ShowLoupe();
}
