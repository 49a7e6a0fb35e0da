#pragma once
// Directions of vectors in the picture plane and angles typed by the user.
// Angles are radians inside the program; degrees appear only at the edges.
#include <string>

// Degrees to radians (pi/180); the one factor used everywhere.
constexpr double DegreeFactor = 0.017453292519943295769;

// Angle of the vector (x, y), counter-clockwise from +x, in (-pi, pi].
// Note the order: y first. The zero vector gives 0; (y = 0, x < 0) gives +pi,
// also for a negative zero y.
double DirectionAngle(double y, double x);

// Reads an angle in degrees ("22.7", "22,7", "-5d30m", "10d30'15\"") or hours
// ("5h30min15s", one hour = 15 degrees) and returns it in radians with
// ok = true. A text that is no such angle gives 0 with ok = false.
double ParseAngle(const std::string& text, bool& ok);
