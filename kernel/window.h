#pragma once
// The main window's state as the kernel sees it: the canvas every drawing
// goes to, the screen and character cell sizes, the two procedure slots.
#include <functional>
#include <string>

#include "platform/canvas.h"

struct WindowState {
  platform::TCanvas* WindowCanvas = nullptr;
  int ScreenWidth = 0;
  int ScreenHeight = 0;
  int CharWidth = 0;
  int CharHeight = 0;
};

extern WindowState Window;

// Largest pixel coordinates of the drawing area (client width and height - 1).
int ScreenMaxX();
int ScreenMaxY();

// Makes `canvas` the window canvas: the screen takes its size and the
// character cell is measured in its current font.
void AttachCanvas(platform::TCanvas& canvas);
