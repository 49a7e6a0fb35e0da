#pragma once
// Times of day as the results files write them.
#include <string>

// UT in decimal hours as hh:mm:ss, from the time rounded to whole seconds
// (halves to even): seconds carry into the minutes and minutes into the
// hours, so no field shows 60; hours are not reduced modulo 24 and widen
// beyond two digits when needed; a time before 0:00 gets a minus sign in
// front of the whole text (-00:01:30). `hours` must be finite; anything else
// raises std::domain_error.
std::string FormatUniversalTime(double hours);
