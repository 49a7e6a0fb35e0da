// The canvas's change count, by which the desktop window knows that a tick
// drew: one step per drawing call, none for reading.
#include <gtest/gtest.h>

#include <functional>

#include "platform/canvas.h"

using namespace platform;

namespace {

// Table-driven: each row runs its call on a new canvas and compares the growth of Changes() with
// an exact number, so a call that counts twice fails just as one that doesn't count.
TEST(CanvasChanges, EveryDrawingCallCountsOnceReadingNever) {
  // The Draw and CopyRect rows capture this picture by reference, so it has to outlive the loop
  // over the table.
  TCanvas picture(4, 4, clBlack);
  struct Case {
    const char* What;
    std::function<void(TCanvas&)> Call;
    int Steps;
  };
  const Case cases[] = {
      {"FillRect", [](TCanvas& c) { c.FillRect(0, 0, 50, 50); }, 1},
      {"FillRect outside", [](TCanvas& c) { c.FillRect(500, 500, 600, 600); }, 1},
      {"Polyline", [](TCanvas& c) { c.Polyline(0, 0, 90, 40); }, 1},
      {"Arc", [](TCanvas& c) { c.Arc(0, 0, 40, 40, 40, 20, 40, 20); }, 1},
      {"Ellipse", [](TCanvas& c) { c.Ellipse(0, 0, 40, 30); }, 1},
      {"SetPixel", [](TCanvas& c) { c.SetPixel(3, 3, clBlack); }, 1},
      {"TextOut", [](TCanvas& c) { c.TextOut(0, 0, "Venus"); }, 1},
      {"TextOut with a clear brush",
       [](TCanvas& c) {
         // Setting the brush must not count by itself: the row expects one step for both
         // statements, and that one belongs to TextOut.
         c.Brush.Style = BrushStyle::Clear;
         c.TextOut(0, 0, "Venus");
       },
       1},
      {"Draw", [&](TCanvas& c) { c.Draw(5, 5, picture); }, 1},
      {"CopyRect", [&](TCanvas& c) { c.CopyRect(0, 0, 8, 8, picture, 0, 0, 4, 4); }, 1},
      {"Resize", [](TCanvas& c) { c.Resize(120, 90); }, 1},
      {"Touch after writing rows", [](TCanvas& c) { c.Row(2)[2] = clBlack; c.Touch(); }, 1},
      {"GetPixel", [](TCanvas& c) { (void)c.GetPixel(1, 1); }, 0},
      {"TextWidth and TextHeight", [](TCanvas& c) { (void)c.TextWidth("Venus"); (void)c.TextHeight("Venus"); }, 0},
      {"Row and Data", [](TCanvas& c) { (void)c.Row(0); (void)c.Data(); }, 0},
  };
  // With 100 x 80 pixels, the rectangle from 500 to 600 lies wholly outside, yet its row still
  // expects one step.
  for (const auto& c : cases) {
    TCanvas canvas(100, 80);
    // Only the difference is judged, so the count a new canvas starts with doesn't matter.
    const auto before = canvas.Changes();
    c.Call(canvas);
    EXPECT_EQ(canvas.Changes() - before, static_cast<std::uint64_t>(c.Steps)) << c.What;
  }
}

}  // namespace
