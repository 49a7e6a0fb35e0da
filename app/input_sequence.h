#pragma once
// The inputs for one photograph: choosing and loading it, times and angles,
// the picture position and the first circle's radius; it ends by putting up
// the adjustment screen.
#include <string>

#include "app/application.h"
#include "app/timetext.h"  // ParseExposureTime

// Stored in the kernel's InputProcedure slot; also called by the Esc command.
void InputSequence(Application& app);
