#pragma once
// The kernel's whole state in one value: the main window, the palette, the
// text output, the key and pointer queues, the input dialog and what runs
// when the program ends. Every kernel procedure works on `Kernel`; the
// program body starts it afresh for each run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/host.h"

struct WindowState {
  platform::TCanvas* WindowCanvas = nullptr;
  int ScreenWidth = 0;
  int ScreenHeight = 0;
  int CharWidth = 0;
  int CharHeight = 0;
  // Slots: the timer calls TickProcedure on every tick; the application's
  // tick procedure calls InputProcedure while SetupDone is false.
  std::function<void()> InputProcedure = [] {};
  std::function<void()> TickProcedure = [] {};
  bool SetupDone = false;
  // The executable's file name without folder and extension: the caption
  // and the base of the help file's name.
  std::string ProgramName;
  // The executable's folder with a trailing "/".
  std::string ProgramDirectory;
};

// Palette indices 0..255 and the colours they stand for. Every kernel drawing
// and text operation takes a palette index; ColourTable says what it shows,
// PaletteEntries what was asked for (the bytes picture files store).
struct PaletteState {
  std::array<platform::Colour, 256> ColourTable{};
  // Blue, green, red, 0 for each index.
  std::array<std::array<std::uint8_t, 4>, 256> PaletteEntries{};
  int Black = 0;
  int LightRed = 0;
  int White = 0;
  platform::Colour FillColour = platform::clWhite;
  int BorderColour = 0;
};

struct TextState {
  std::uint8_t HorizontalAlign = 0;  // 0 left, 1 centre, 2 right
  std::uint8_t VerticalAlign = 0;    // 0 bottom, 1 centre, 2 top
  int TextBackground = 0;            // palette index, -1 transparent
  int CursorX = 0;
  int CursorY = 0;
};

struct KeyState {
  std::string KeyBuffer;  // pending codes, oldest first
};

struct PointerState {
  std::deque<platform::PointerEvent> Queue;  // oldest first
};

// Why number entry refuses a text, in the language of the run (code page
// 1252); English until the application sets its own.
struct NumberRefusalTexts {
  std::string WholeNumber = "whole number expected";
  std::string Number = "number expected";
};

struct KernelState {
  WindowState Window;
  PaletteState Palette;
  TextState TextOutput;
  KeyState Keys;
  PointerState PointerInput;
  // The dialog's layout; it lives for the whole run, so the edit field keeps
  // the width of the previous call.
  platform::InputDialogForm EingabeDialog;
  NumberRefusalTexts NumberRefusals;
  // Procedures that close files the program holds open.
  std::vector<std::function<void()>> ProgramEndHandlers;
};

extern KernelState Kernel;
