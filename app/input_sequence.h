#pragma once
// The inputs for one photograph: choosing and loading it, times and angles,
// the picture position and the first circle's radius; it ends by putting up
// the adjustment screen.
#include <string>

#include "app/timetext.h"  // ParseExposureTime

struct InputSequenceStateRecord {
  // The sequence is running now (nested ticks inside its dialogs must not
  // start it again).
  bool Active = false;
  // A sequence was started and has not reached its end (an error, or the
  // main window was not active); the next tick runs it again.
  bool Incomplete = false;
};

extern InputSequenceStateRecord InputSequenceState;

void ResetInputSequenceState();

// Stored in the kernel's InputProcedure slot; also called by the Esc command.
void InputSequence();
