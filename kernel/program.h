#pragma once
// The program body that starts the kernel and runs the window's events.
#include <functional>

#include "platform/host.h"

// Makes `host` current, starts the kernel afresh (keeping a canvas attached
// before), creates the main window and the input dialog, sets the font
// "Courier" 10 and clears the screen, stores the two procedures in their
// slots and runs the host's message loop. Returns the process exit status.
int RunProgram(platform::Host& host, std::function<void()> inputProcedure, std::function<void()> tickProcedure);
