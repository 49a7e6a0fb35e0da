#pragma once
// State of the circle adjustment, shared with the set-up, the displays and
// the evaluation. Circle coordinates are pixels of the displayed (reduced)
// picture from its upper left corner, y downwards.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "measure/measurement.h"

struct Circle {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t r = 0;
};

struct AdjustmentStateRecord {
  Circle ActiveCircle;
  // Entries 1 to 4 (index 0 unused): double exposure Sun 1, Sun 2, Venus 1,
  // Venus 2; single exposure Sun, Venus. They outlive a measurement and give
  // the start positions of the next one.
  std::array<Circle, 5> Circles{};
  std::int32_t FixedCircleCount = 0;
  std::int32_t StepWidth = 0;
  // Centre of Circles[2] minus centre of Circles[1], taken at the second
  // confirmation of a double exposure.
  std::int32_t SunShiftX = 0;
  std::int32_t SunShiftY = 0;
  bool EvaluationDone = false;
  bool Paused = false;
  bool HintsShown = false;
  // r showed the results again over the picture: the end of the pause draws
  // the adjustment screen back.
  bool ResultsShown = false;
  bool InputRunning = false;
  // The input sequence is running now: nested ticks inside its dialogs must
  // not start it again.
  bool InputSequenceActive = false;
  // An input sequence was started and has not reached its end (an error, or
  // the main window was not active): the next tick runs it again.
  bool InputSequenceIncomplete = false;
  std::int32_t GifNumber = 0;
  std::int32_t CurrentKey = 0;
  // The automatic fit, in full-resolution pixels: what the active circle
  // stands for while it holds a fit (ActiveCircle is then its nearest
  // displayed position), and the fit each confirmed entry was taken from.
  // Empty for a circle laid by hand.
  std::optional<measure::CircleF> ActiveFit;
  std::array<std::optional<measure::CircleF>, 5> FittedCircles{};
};

extern AdjustmentStateRecord AdjustmentState;

extern Circle& ActiveCircle;
extern std::array<Circle, 5>& Circles;
extern std::int32_t& FixedCircleCount;
extern std::int32_t& StepWidth;
extern std::int32_t& SunShiftX;
extern std::int32_t& SunShiftY;
extern bool& EvaluationDone;
extern bool& Paused;
extern bool& HintsShown;
extern bool& InputRunning;
extern std::int32_t& GifNumber;
extern std::int32_t& CurrentKey;
extern std::optional<measure::CircleF>& ActiveFit;
extern std::array<std::optional<measure::CircleF>, 5>& FittedCircles;

// A drag of the active circle with the left mouse button.
struct CircleDragState {
  bool Active = false;          // pressed inside the active circle, not yet released
  int PressX = 0, PressY = 0;   // screen point of the press
  int FromX = 0, FromY = 0;     // the circle's centre then, in picture pixels
};
extern CircleDragState CircleDrag;

// The whole adjustment state as it stood before each confirmation of the
// current measurement, oldest first: Backspace returns to the last one.
extern std::vector<AdjustmentStateRecord> ConfirmationUndo;

// Everything zero or false, as at program start; no drag, nothing to undo.
void ResetAdjustmentState();

// What the program does at a tick. The flags above and the window's
// SetupDone are its whole state; this is the one place that reads them
// together.
enum class ProgramMode {
  Input,       // the set-up or an input sequence has not reached its end: the tick runs it (again)
  InputWaits,  // the input sequence Esc started asks in a dialog: nested ticks do nothing
  Paused,      // p or F1: the next key only ends the pause
  Adjustment,  // the keys move, size and confirm the circles
  Results,     // the evaluation is done: the circle commands rest
};
ProgramMode CurrentMode();
