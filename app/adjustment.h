#pragma once
// The circle adjustment: the tick procedure that takes one key code per tick
// and performs its command.
#include "app/application.h"

// Stored in the kernel's TickProcedure slot.
void AdjustmentTick(Application& app);

// The pause: the next key code only ends it.
void BeginPause(Application& app);
void EndPause(Application& app);

// F1: the hint screen, then the pause.
void ShowHintsAndPause(Application& app);

// Performs the command of one key code (the last step of a tick).
void PerformCommand(Application& app, int keyCode);
