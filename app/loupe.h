#pragma once
// The loupe (z): an inset that shows the photograph at full resolution
// around the active circle, magnified and contrast-stretched, with the
// circle drawn at its exact position, so that a fit, by hand or automatic,
// can be judged to a fraction of a photograph pixel. For a Sun it shows the
// four limb points at the top, left, right and bottom of the circle, each in
// its own panel placed in that direction; for a planet the whole planet, or
// its four limb points when the planet is too large for that.
//
// It lies over the adjustment screen and belongs to no picture: the tick
// takes it off before a command draws or saves anything and puts it back
// afterwards, and it is not shown over the hints or after the evaluation.
#include <vector>

#include "app/application.h"
#include "imageio/photograph.h"
#include "measure/measurement.h"
#include "platform/canvas.h"

// Where the loupe goes on a screen of width x height pixels whose text lines
// are charHeight high, for an active circle with its centre at screen point
// (x, y) and radius r: a corner clear of the value displays at the top and
// of the prompt line at the bottom, the one that covers least of the circle
// and, among equals, lies farthest from its centre.
LoupeRect PlaceLoupe(int width, int height, int charHeight, int x, int y, int r);

// The loupe's pixels, size x size, row after row: a frame in frameColour,
// the panels of photograph pixels magnified 4 times or more (each pixel a
// block), black outside the picture, and the circle (full-resolution
// pixels) in circleColour where it passes; grey between the panels. `sun` chooses the four limb
// points whatever the size.
std::vector<platform::Colour> RenderLoupe(const imageio::Channel& channel, const measure::CircleF& circle, bool sun,
                                          int size, platform::Colour circleColour, platform::Colour frameColour);

// z: switches the loupe on or off (it appears or goes with the tick).
void ToggleLoupe(Application& app);
// Gives the screen back what the loupe covered.
void HideLoupe(Application& app);
// Draws the loupe over the screen when it is on and the adjustment shows
// a circle to be laid.
void ShowLoupe(Application& app);
