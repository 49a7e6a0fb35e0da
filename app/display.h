#pragma once
// The adjustment screen: the photograph at its position, the circles over it,
// the prompt line at the bottom and the figure drawn after the last
// confirmation. Nothing here keeps state of its own.
#include <string>

// The first screen of a measurement: picture, its name, the first circle and
// the prompt line; resets the active circle, the step and the counters.
void StartAdjustment();

// The loaded picture at (PictureLeft, PictureTop), pixel for pixel.
void DrawPicture();
// Confirmed circles 1 to FixedCircleCount, then the active circle, in the
// current pen colour.
void DrawCircles();
// One circle at its screen position in the current pen colour.
void DrawCircleOnScreen(int x, int y, int r);

// " Adjustment of the circle to <object> <key hint>" on the last pixel row;
// nothing once every circle is confirmed or when the help is off.
void ShowPromptLine();
// Puts `message` in the place of the prompt line, in LightRed; blanks fill it
// to the prompt line's length so that no part of the old line remains.
void ShowPromptMessage(const std::string& message);

// Marks, lines and arcs from which the evaluation picture is saved.
void DrawEvaluationFigure();

// The circle preset for Venus from a Sun radius: a little more than the
// diameter Venus has against the Sun.
int VenusStartRadius(int sunRadius);
