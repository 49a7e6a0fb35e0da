#include "kernel/window.h"

#include <cstdlib>
#include <vector>

#include "kernel/help.h"
#include "kernel/input.h"
#include "kernel/keys.h"
#include "kernel/palette.h"
#include "kernel/pointer.h"
#include "kernel/text.h"

using namespace platform;

WindowState Window;
TGrundfenster Grundfenster;

namespace {
std::vector<std::function<void()>> ProgramEndHandlers;
}

std::string ProgramNameOf(const std::string& path) {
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
  platform::TCanvas* canvas = Window.WindowCanvas;
  Window = WindowState{};
  Window.WindowCanvas = canvas;
  Host* host = CurrentHost();
  std::string exe = host ? host->ExecutablePath() : RunningExecutablePath();
  Window.ProgramName = ProgramNameOf(exe);
  Window.ProgramDirectory = ProgramDirectoryOf(exe);
}

int ScreenMaxX() {
  if (Host* host = CurrentHost()) return host->ClientWidth() - 1;
  return Window.WindowCanvas ? Window.WindowCanvas->Width() - 1 : -1;
}

int ScreenMaxY() {
  if (Host* host = CurrentHost()) return host->ClientHeight() - 1;
  return Window.WindowCanvas ? Window.WindowCanvas->Height() - 1 : -1;
}

void AttachCanvas(platform::TCanvas& canvas) {
  Window.WindowCanvas = &canvas;
  Window.ScreenWidth = canvas.Width();
  Window.ScreenHeight = canvas.Height();
  Window.CharHeight = canvas.TextHeight("T");
  Window.CharWidth = canvas.TextWidth("T");
}

void TGrundfenster::OnCreate() {
  Host& host = *CurrentHost();
  Window.ScreenWidth = host.ScreenWidth();
  Window.ScreenHeight = host.ScreenHeight();
  Window.WindowCanvas = &host.Canvas();
  Window.CharHeight = Window.WindowCanvas->TextHeight("T");
  Window.CharWidth = Window.WindowCanvas->TextWidth("T");
  host.SetCaption(Window.ProgramName);
  SetTextCursor(Window.CharWidth, Window.CharHeight);
}

void TGrundfenster::OnTimer() {
  Host* host = CurrentHost();
  // Compared first, so an idle tick does not touch the window.
  if (host && host->Caption() != Window.ProgramName) host->SetCaption(Window.ProgramName);
  if (Window.TickProcedure) Window.TickProcedure();
}

bool TGrundfenster::Active() const {
  Host* host = CurrentHost();
  return host ? host->Active() : true;
}

void AtProgramEnd(std::function<void()> closeFiles) { ProgramEndHandlers.push_back(std::move(closeFiles)); }

static void CloseProgramFiles() {
  auto handlers = std::move(ProgramEndHandlers);
  ProgramEndHandlers.clear();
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
  throw ProgramEnd{};
}

int RunProgram(Host& host, std::function<void()> inputProcedure, std::function<void()> tickProcedure) {
  SetCurrentHost(&host);
  ResetWindow();
  ResetKeys();
  ResetPointer();
  ResetText();
  ResetPalette();
  Grundfenster.OnCreate();
  ResetEingabeDialog();
  InitGraphics("Courier", 10, 0);
  Window.InputProcedure = std::move(inputProcedure);
  Window.TickProcedure = std::move(tickProcedure);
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
