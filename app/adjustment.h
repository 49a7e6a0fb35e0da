#pragma once
// The circle adjustment: the tick procedure that takes one key code per tick
// and performs its command.

// Stored in the kernel's TickProcedure slot.
void AdjustmentTick();

// The pause: the next key code only ends it.
void BeginPause();
void EndPause();

// F1: the hint screen, then the pause.
void ShowHintsAndPause();

// Performs the command of one key code (the last step of a tick).
void PerformCommand(int keyCode);

// The active circle drawn in Black, as a move does before it changes it.
void EraseActiveCircle();
// Picture, prompt line, circles and both value displays, after the active
// circle changed.
void RedrawAfterChange();
