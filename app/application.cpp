/*
 * Derives the program's mode from its flags in a fixed precedence, with unfinished input ahead of
 * a pause and a pause ahead of results, and drops per-photograph fit state.
 */
#include "app/application.h"

#include "kernel/state.h"

ProgramMode CurrentMode(const Application& app) {
  const ScreenState& s = app.Screen;
  if (!Kernel.Window.SetupDone || s.InputSequenceIncomplete) return ProgramMode::Input;
  if (s.InputRunning) return ProgramMode::InputWaits;
  if (s.Paused) return ProgramMode::Paused;
  return s.EvaluationDone ? ProgramMode::Results : ProgramMode::Adjustment;
}

void ForgetPhotograph(Application& app) {
  app.Adjustment.ActiveFit.reset();
  app.Screen.AutoFit = AutoFitState{};
}
