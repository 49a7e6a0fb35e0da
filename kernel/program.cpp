#include "kernel/program.h"

#include "kernel/help.h"
#include "kernel/input.h"
#include "kernel/keys.h"
#include "kernel/pointer.h"
#include "kernel/window.h"

using namespace platform;

int RunProgram(Host& host, std::function<void()> inputProcedure, std::function<void()> tickProcedure) {
  SetCurrentHost(&host);
  ResetWindow();
  // Everything else starts afresh; files registered to be closed before
  // the body started are still closed at its end.
  KernelState fresh;
  fresh.Window = std::move(Kernel.Window);
  fresh.ProgramEndHandlers = std::move(Kernel.ProgramEndHandlers);
  Kernel = std::move(fresh);
  Grundfenster.OnCreate();
  InitGraphics("Courier", 10, 0);
  Kernel.Window.InputProcedure = std::move(inputProcedure);
  Kernel.Window.TickProcedure = std::move(tickProcedure);
  Host::Events events;
  events.Tick = [] { Grundfenster.OnTimer(); };
  events.KeyDown = [](int key, TShiftState shift) { OnKeyDown(key, shift); };
  events.KeyTyped = [](std::uint8_t ch) { OnKeyPressed(ch); };
  events.Pointer = [](const PointerEvent& e) { OnPointer(e); };
  events.KeysPending = [] { return KeyWaiting() || PointerWaiting(); };
  int status = host.Run(events);
  // The window was closed (or the replay ended): the program ends.
  CloseProgramFiles();
  SetCurrentHost(nullptr);
  return status;
}
