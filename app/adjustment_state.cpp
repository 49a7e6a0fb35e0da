/*
 * Holds the adjustment state in one record and derives the program's mode from it. The references
 * below are other names for the record's fields, so a change through either is seen by both.
 */
#include "app/adjustment_state.h"

#include "kernel/window.h"

AdjustmentStateRecord AdjustmentState;

// Bound once, to the live record; copies kept in ConfirmationUndo are not reached through these
// names.
Circle& ActiveCircle = AdjustmentState.ActiveCircle;
std::array<Circle, 5>& Circles = AdjustmentState.Circles;
std::int32_t& FixedCircleCount = AdjustmentState.FixedCircleCount;
std::int32_t& StepWidth = AdjustmentState.StepWidth;
std::int32_t& SunShiftX = AdjustmentState.SunShiftX;
std::int32_t& SunShiftY = AdjustmentState.SunShiftY;
bool& EvaluationDone = AdjustmentState.EvaluationDone;
bool& Paused = AdjustmentState.Paused;
bool& HintsShown = AdjustmentState.HintsShown;
bool& InputRunning = AdjustmentState.InputRunning;
std::int32_t& GifNumber = AdjustmentState.GifNumber;
std::int32_t& CurrentKey = AdjustmentState.CurrentKey;
std::optional<measure::CircleF>& ActiveFit = AdjustmentState.ActiveFit;
std::array<std::optional<measure::CircleF>, 5>& FittedCircles = AdjustmentState.FittedCircles;

CircleDragState CircleDrag;
std::vector<AdjustmentStateRecord> ConfirmationUndo;

void ResetAdjustmentState() {
  // Assigned in place, so the references stay valid.
  AdjustmentState = AdjustmentStateRecord{};
  CircleDrag = CircleDragState{};
  ConfirmationUndo.clear();
}

ProgramMode CurrentMode() {
  const AdjustmentStateRecord& s = AdjustmentState;
  // The order ranks the flags: an unfinished sequence outweighs InputRunning, and a pause over the
  // results counts as Paused until it ends.
  if (!Window.SetupDone || s.InputSequenceIncomplete) return ProgramMode::Input;
  if (s.InputRunning) return ProgramMode::InputWaits;
  if (s.Paused) return ProgramMode::Paused;
  return s.EvaluationDone ? ProgramMode::Results : ProgramMode::Adjustment;
}
