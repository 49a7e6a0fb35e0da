#pragma once
// Drawing on the window canvas in screen pixels; colours are palette indices.
// Without a window canvas these do nothing.

void ClearScreen();
void DrawLine(int x1, int y1, int x2, int y2, int colourIndex);
void FillBox(int x, int y, int width, int height);
void SetLineColour(int colourIndex);
// Angles in degrees, counter-clockwise on the screen, 0 pointing right.
void DrawArc(int x, int y, int r, double startAngle, double endAngle);
void DrawFilledEllipse(int x, int y, int rx, int ry);
