/*
 * Gives each kernel test a fresh canvas and a freshly reset global Kernel, plus helpers that scan
 * every pixel for counts, colours and extents. The canvas is attached before InitPalette runs,
 * because building the palette also paints on it.
 */
#pragma once
#include <gtest/gtest.h>

#include <set>

#include "kernel/drawing.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "platform/canvas.h"

// A window canvas of its own for each test, the palette built, Courier 10.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Canvas.Resize(320, 200);
    AttachCanvas(Canvas);
    ResetPalette();
    ResetText();
    InitPalette();
    SetFont("Courier", 10, 0);
  }
  // Kernel outlives the test while Canvas does not, so the window state is emptied here.
  void TearDown() override { Kernel.Window = WindowState{}; }

  int Count(platform::Colour c) const {
    int n = 0;
    for (int y = 0; y < Canvas.Height(); ++y)
      for (int x = 0; x < Canvas.Width(); ++x) n += Canvas.GetPixel(x, y) == c;
    return n;
  }
  std::set<platform::Colour> Colours() const {
    std::set<platform::Colour> s;
    for (int y = 0; y < Canvas.Height(); ++y)
      for (int x = 0; x < Canvas.Width(); ++x) s.insert(Canvas.GetPixel(x, y));
    return s;
  }
  // Bounding box of pixels that differ from `background`: left, top, right, bottom (inclusive).
  std::array<int, 4> Box(platform::Colour background) const {
    // If no pixel differs, these starting values come back, with left greater than right.
    std::array<int, 4> b{1 << 30, 1 << 30, -1, -1};
    for (int y = 0; y < Canvas.Height(); ++y)
      for (int x = 0; x < Canvas.Width(); ++x)
        if (Canvas.GetPixel(x, y) != background) {
          b[0] = std::min(b[0], x), b[1] = std::min(b[1], y);
          b[2] = std::max(b[2], x), b[3] = std::max(b[3], y);
        }
    return b;
  }

  platform::TCanvas Canvas;
};
