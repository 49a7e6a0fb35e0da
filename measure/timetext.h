#pragma once
// Times of day as they are typed and as the results files write them.
#include <string>

namespace measure {

// UT in decimal hours as hh:mm:ss, from the time rounded to whole seconds
// (halves to even): seconds carry into the minutes and minutes into the
// hours, so no field shows 60; hours are not reduced modulo 24 and widen
// beyond two digits when needed; a time before 0:00 gets a minus sign in
// front of the whole text (-00:01:30). `hours` must be finite; anything else
// raises std::domain_error.
std::string FormatUniversalTime(double hours);

// Normalises the exposure time text (hh:mm:ss, seconds as typed) and gives
// the time in decimal hours and the second exposure's time text, which is
// `timeDifference` seconds later. A time of day is read: hours 0 to 23,
// minutes and seconds 0 to 59, digits only (no sign, blank or hexadecimal
// form); the seconds may carry a fraction, and the second time is written
// to whole seconds. errorPos 0 on success; otherwise the position
// within the field that failed, and `hours` and `secondTimeText` are left
// unchanged.
void ParseExposureTime(std::string& timeText, int timeDifference, double& hours, std::string& secondTimeText,
                       int& errorPos);

}  // namespace measure
