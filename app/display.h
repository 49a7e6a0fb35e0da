#pragma once
// The adjustment screen: the photograph at its position, the circles over it,
// the prompt line at the bottom and the figure drawn after the last
// confirmation. Nothing here keeps state of its own.
#include <string>

#include "app/application.h"

// The first screen of a measurement: picture, its name, the first circle and
// the prompt line; resets the active circle, the step and the counters.
void StartAdjustment(Application& app);

// The loaded picture at (PictureLeft, PictureTop), pixel for pixel.
void DrawPicture(Application& app);
// Confirmed circles 1 to FixedCircleCount, then the active circle, in the
// current pen colour.
void DrawCircles(Application& app);
// One circle at its screen position in the current pen colour.
void DrawCircleOnScreen(const Application& app, int x, int y, int r);

// " Adjustment of the circle to <object> <key hint>" on the last pixel row;
// nothing once every circle is confirmed or when the help is off.
void ShowPromptLine(Application& app);
// Puts `message` in the place of the prompt line, in LightRed; blanks fill it
// to the prompt line's length so that no part of the old line remains.
void ShowPromptMessage(const Application& app, const std::string& message);

// The active circle drawn in Black, as a move does before it changes it.
void EraseActiveCircle(Application& app);

// Marks, lines and arcs from which the evaluation picture is saved.
void DrawEvaluationFigure(Application& app);

// The circle preset for Venus from a Sun radius: a little more than the
// diameter Venus has against the Sun.
int VenusStartRadius(int sunRadius);
