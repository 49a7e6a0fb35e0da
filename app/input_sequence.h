#pragma once
// The inputs for one photograph: choosing and loading it, times and angles,
// the picture position and the first circle's radius; it ends by putting up
// the adjustment screen.
#include <string>

#include "app/timetext.h"  // ParseExposureTime

// Its flags in the adjustment state (InputSequenceActive and
// InputSequenceIncomplete) back to false.
void ResetInputSequenceState();

// Stored in the kernel's InputProcedure slot; also called by the Esc command.
void InputSequence();
