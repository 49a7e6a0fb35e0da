#pragma once
// The inputs for one photograph: choosing and loading it, times and angles,
// the picture position and the first circle's radius; it ends by putting up
// the adjustment screen.
#include <string>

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

// Normalises the exposure time text (hh:mm:ss, seconds as typed) and gives
// the time in decimal hours and the second exposure's time text, which is
// `timeDifference` seconds later. errorPos 0 on success; otherwise the
// position within the field that failed, and `hours` and `secondTimeText`
// are left unchanged.
void ParseExposureTime(std::string& timeText, int timeDifference, double& hours, std::string& secondTimeText,
                       int& errorPos);
