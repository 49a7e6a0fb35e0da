#include "app/adjustment.h"

#include <algorithm>
#include <cstdlib>

#include "app/adjustment_state.h"
#include "app/autofit.h"
#include "app/completion.h"
#include "app/display.h"
#include "app/results.h"
#include "app/hints.h"
#include "app/input_sequence.h"
#include "app/inputs.h"
#include "app/loupe.h"
#include "app/texts.h"
#include "kernel/drawing.h"
#include "kernel/input.h"
#include "kernel/keys.h"
#include "kernel/palette.h"
#include "kernel/pointer.h"
#include "kernel/text.h"
#include "kernel/window.h"

namespace {
// What r's results screen covers, drawn back by the key that ends it.
platform::TCanvas ScreenUnderResults;
}  // namespace

void EraseActiveCircle() {
  SetLineColour(Black);
  DrawCircleOnScreen(ActiveCircle.x, ActiveCircle.y, ActiveCircle.r);
  SetLineColour(LightRed);
}

void RedrawAfterChange() {
  EraseFitNote();
  DrawPicture();
  ShowPromptLine();
  DrawCircles();
  ShowActiveCircleValues();
  ShowFixedCircleValues();
  ShowFitNote();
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

// The mouse: a press inside the active circle (or within a few pixels of
// a small one's centre) takes it; while the button is held the centre
// follows the pointer by whole screen pixels, within the limits of the
// arrow keys. Only where the pointer ends up counts, so a replay that knows
// the press and the release places the circle where the window did.
void DragActiveCircle(const platform::PointerEvent& e) {
  const int left = MeasurementInputs.PictureLeft, top = MeasurementInputs.PictureTop;
  if (e.What == platform::PointerEvent::Press) {
    const long long dx = static_cast<long long>(e.X) - (ActiveCircle.x + static_cast<long long>(left));
    const long long dy = static_cast<long long>(e.Y) - (ActiveCircle.y + static_cast<long long>(top));
    const long long reach = std::max<long long>(ActiveCircle.r, 5);
    CircleDrag = CircleDragState{dx * dx + dy * dy <= reach * reach, e.X, e.Y, ActiveCircle.x, ActiveCircle.y};
    return;
  }
  if (!CircleDrag.Active) return;
  if (e.What == platform::PointerEvent::Release) CircleDrag.Active = false;
  const long long sx = std::clamp<long long>(static_cast<long long>(CircleDrag.FromX) + left + e.X - CircleDrag.PressX,
                                             0, ScreenMaxX() - 1);
  const long long sy = std::clamp<long long>(static_cast<long long>(CircleDrag.FromY) + top + e.Y - CircleDrag.PressY,
                                             0, ScreenMaxY());
  const int x = static_cast<int>(sx - left), y = static_cast<int>(sy - top);
  if (x == ActiveCircle.x && y == ActiveCircle.y) return;
  ForgetActiveFit();
  EraseActiveCircle();
  ActiveCircle.x = x;
  ActiveCircle.y = y;
  RedrawAfterChange();
}

// The wheel: one notch is one Page Up (towards larger) or Page Down.
void TurnWheel(int notches) {
  for (int i = 0; i < std::abs(notches); ++i) ChangeRadius(notches > 0 ? +1 : -1);
}

// Mouse events act on the adjustment screen only, like the keys they stand
// for; elsewhere (paused, after the evaluation) they are dropped.
void HandlePointerEvents() {
  while (PointerWaiting()) {
    const platform::PointerEvent e = NextPointerEvent();
    if (CurrentMode() != ProgramMode::Adjustment) {
      CircleDrag.Active = false;
      continue;
    }
    if (e.What == platform::PointerEvent::Wheel)
      TurnWheel(e.Notches);
    else
      DragActiveCircle(e);
  }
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
  // Exactly one snapshot per confirmation of this measurement.
  ConfirmationUndo.resize(static_cast<std::size_t>(FixedCircleCount));
  ConfirmationUndo.push_back(AdjustmentState);
  CircleDrag.Active = false;  // a drag belongs to the circle it took, not to the next one
  FixedCircleCount = k;
  if (k == 1 || k == 2) StepWidth = 16;
  if (k == 3) StepWidth = 1;
  Circles[k] = ActiveCircle;
  KeepConfirmedFit(k);

  EraseFitNote();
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

// Backspace: the state before the last confirmation comes back whole (the
// circles, the active one, the step width, the Sun's shift, the presets),
// and the screen is drawn from it: picture, prompt line, circles and both
// value displays. The picture's place, the pause and the GIF count are not
// part of a measurement and stay as they are.
void UndoLastConfirmation() {
  if (FixedCircleCount < 1 || ConfirmationUndo.size() < static_cast<std::size_t>(FixedCircleCount)) return;
  const AdjustmentStateRecord now = AdjustmentState;
  AdjustmentState = ConfirmationUndo[static_cast<std::size_t>(FixedCircleCount) - 1];
  ConfirmationUndo.resize(static_cast<std::size_t>(FixedCircleCount));
  EvaluationDone = now.EvaluationDone;
  Paused = now.Paused;
  HintsShown = now.HintsShown;
  AdjustmentState.ResultsShown = now.ResultsShown;
  InputRunning = now.InputRunning;
  AdjustmentState.InputSequenceActive = now.InputSequenceActive;
  AdjustmentState.InputSequenceIncomplete = now.InputSequenceIncomplete;
  GifNumber = now.GifNumber;
  CurrentKey = now.CurrentKey;
  CircleDrag.Active = false;

  SetFill(255, Black, Black);
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
  DrawPicture();
  ShowPromptLine();
  SetLineColour(LightRed);
  DrawCircles();
  ShowActiveCircleValues();
  ShowFixedCircleValues();
}

// r after the evaluation: its results screen once more, until the next key
// brings back the screen it covered. Over the results themselves that is the
// picture the measurement ended with, as the evaluation picture holds it.
void ShowResultsAgainAndPause() {
  platform::TCanvas& screen = *Window.WindowCanvas;
  platform::TCanvas before = screen;
  if (!ShowLastResults()) return;
  ShowPromptLine();  // draws nothing now; gives back the adjustment's font, as after the evaluation
  const bool overResults = std::equal(before.Data(), before.Data() + static_cast<std::size_t>(before.Width()) * before.Height(),
                                      screen.Data());
  ScreenUnderResults = overResults ? EvaluationScreen() : std::move(before);
  AdjustmentState.ResultsShown = true;
  BeginPause();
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
  if (AdjustmentState.ResultsShown) {
    platform::TCanvas& screen = *Window.WindowCanvas;
    const platform::TCanvas& under = ScreenUnderResults;
    if (under.Width() == screen.Width() && under.Height() == screen.Height()) {
      std::copy(under.Data(), under.Data() + static_cast<std::size_t>(under.Width()) * under.Height(), screen.Data());
      screen.Touch();
      ScreenUnderResults = platform::TCanvas();
      AdjustmentState.ResultsShown = false;
      Paused = false;
      return;
    }
    // The window changed its size meanwhile: as a picture shift draws it.
    SetFill(255, Black, Black);
    FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
    DrawPicture();
    DrawCircles();
    ShowFixedCircleValues();
    AdjustmentState.ResultsShown = false;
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
    case KeyBackSpace:
      if (!EvaluationDone) UndoLastConfirmation();
      break;
    case 'r':
      if (EvaluationDone) ShowResultsAgainAndPause();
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
  const bool input =
      (KeyWaiting() || PointerWaiting()) && mode != ProgramMode::Input && mode != ProgramMode::InputWaits;
  if (input) HideLoupe();
  switch (CurrentMode()) {
    case ProgramMode::Input:
    case ProgramMode::InputWaits:
      HandlePointerEvents();  // dropped: the mouse ends no pause and answers no dialog
      return;
    case ProgramMode::Paused:
      if (!KeyWaiting()) {
        HandlePointerEvents();
        if (input) ShowLoupe();
        return;
      }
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
  HandlePointerEvents();
  if (input) ShowLoupe();
}
