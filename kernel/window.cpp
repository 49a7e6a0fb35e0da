#include "kernel/window.h"

WindowState Window;

int ScreenMaxX() { return Window.WindowCanvas ? Window.WindowCanvas->Width() - 1 : -1; }
int ScreenMaxY() { return Window.WindowCanvas ? Window.WindowCanvas->Height() - 1 : -1; }

void AttachCanvas(platform::TCanvas& canvas) {
  Window.WindowCanvas = &canvas;
  Window.ScreenWidth = canvas.Width();
  Window.ScreenHeight = canvas.Height();
  Window.CharHeight = canvas.TextHeight("T");
  Window.CharWidth = canvas.TextWidth("T");
}
