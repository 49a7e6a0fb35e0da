/*
 * Holds the kernel's global state and connects it to the host: window defaults, screen limits, the
 * main window's events and the program's end. RunProgram resets the window state, then calls
 * OnCreate, which needs a current host and takes canvas and cell size from it; a tick then goes
 * through OnTimer to TickProcedure. Files registered with AtProgramEnd are closed on both ways
 * out, after the message loop and in EndProgram.
 */
#include "kernel/window.h"

#include <cstdlib>
#include <vector>

using namespace platform;

KernelState Kernel;
TGrundfenster Grundfenster;

std::string ProgramNameOf(const std::string& path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name. "/opt/tool.v2.exe" gives
  // "tool.v2".
  std::string name = path.substr(path.find_last_of('/') + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string ProgramDirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void ResetWindow() {
  platform::TCanvas* canvas = Kernel.Window.WindowCanvas;
  Kernel.Window = WindowState{};
  Kernel.Window.WindowCanvas = canvas;
  Host* host = CurrentHost();
  std::string exe = host ? host->ExecutablePath() : RunningExecutablePath();
  Kernel.Window.ProgramName = ProgramNameOf(exe);
  Kernel.Window.ProgramDirectory = ProgramDirectoryOf(exe);
}

// Gives -1 with neither host nor canvas: an empty range.
int ScreenMaxX() {
  if (Host* host = CurrentHost()) return host->ClientWidth() - 1;
  return Kernel.Window.WindowCanvas ? Kernel.Window.WindowCanvas->Width() - 1 : -1;
}

int ScreenMaxY() {
  if (Host* host = CurrentHost()) return host->ClientHeight() - 1;
  return Kernel.Window.WindowCanvas ? Kernel.Window.WindowCanvas->Height() - 1 : -1;
}

void AttachCanvas(platform::TCanvas& canvas) {
  Kernel.Window.WindowCanvas = &canvas;
  Kernel.Window.ScreenWidth = canvas.Width();
  Kernel.Window.ScreenHeight = canvas.Height();
  Kernel.Window.CharHeight = canvas.TextHeight("T");
  Kernel.Window.CharWidth = canvas.TextWidth("T");
}

void TGrundfenster::OnCreate() {
  Host& host = *CurrentHost();
  Kernel.Window.ScreenWidth = host.ScreenWidth();
  Kernel.Window.ScreenHeight = host.ScreenHeight();
  Kernel.Window.WindowCanvas = &host.Canvas();
  Kernel.Window.CharHeight = Kernel.Window.WindowCanvas->TextHeight("T");
  Kernel.Window.CharWidth = Kernel.Window.WindowCanvas->TextWidth("T");
  host.SetCaption(Kernel.Window.ProgramName);
  Kernel.TextOutput.CursorX = Kernel.Window.CharWidth;
  Kernel.TextOutput.CursorY = Kernel.Window.CharHeight;
}

void TGrundfenster::OnTimer() {
  Host* host = CurrentHost();
  // Compared first, so an idle tick does not touch the window.
  if (host && host->Caption() != Kernel.Window.ProgramName) host->SetCaption(Kernel.Window.ProgramName);
  // Calling an empty std::function would throw.
  if (Kernel.Window.TickProcedure) Kernel.Window.TickProcedure();
}

bool TGrundfenster::Active() const {
  Host* host = CurrentHost();
  return host ? host->Active() : true;
}

void AtProgramEnd(std::function<void()> closeFiles) { Kernel.ProgramEndHandlers.push_back(std::move(closeFiles)); }

void CloseProgramFiles() {
  // Taken out of Kernel first, so that a handler may register another or call this function
  // without disturbing the loop; a second call finds these handlers gone.
  auto handlers = std::move(Kernel.ProgramEndHandlers);
  Kernel.ProgramEndHandlers.clear();
  for (auto& close : handlers) {
    try {
      close();
    } catch (...) {
      // Ending goes on: the other files still get closed.
    }
  }
}

void EndProgram() {
  CloseProgramFiles();
  if (Host* host = CurrentHost()) host->EndProgram();
  // Reached without a host or when the host's call returns; a noreturn function must not come back
  // to its caller.
  throw ProgramEnd{};
}
