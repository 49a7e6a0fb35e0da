#include "measure/timetext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "angles/numbers.h"

namespace measure {
namespace {

// Deletes up to n characters at the front.
void DropFront(std::string& text, std::size_t n) { text.erase(0, std::min(n, text.size())); }

}  // namespace

std::string FormatUniversalTime(double hours) {
  if (!std::isfinite(hours)) throw std::domain_error("time of day is not a finite number");
  // Whole seconds first, then split: splitting the hours first lets the
  // rounded seconds reach 60.
  double total = std::nearbyint(hours * 3600.0);
  if (!std::isfinite(total)) throw std::domain_error("time of day out of range");
  const bool negative = total < 0;
  total = std::fabs(total);
  const double h = std::floor(total / 3600.0);
  const double rest = total - h * 3600.0;
  const double m = std::floor(rest / 60.0);
  const double s = rest - m * 60.0;
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%s%02.0f:%02.0f:%02.0f", negative ? "-" : "", h, m, s);
  return buffer;
}

void ParseExposureTime(std::string& timeText, int timeDifference, double& hours, std::string& secondTimeText,
                       int& errorPos) {
  std::string& t = timeText;
  if (t.size() == 1) t = "0" + t + ":00:00";
  if (t.find(':') == std::string::npos) t += ":00:00";
  if (t.find(':') == 1) t = "0" + t;
  const std::string hoursField = t.substr(0, 2);
  int h = 0;
  ParseInteger(hoursField, h, errorPos);
  if (errorPos != 0) return;
  DropFront(t, 3);
  if (t.find(':') == std::string::npos) t += ":00";
  if (t.find(':') == 1) t = "0" + t;
  const std::string minutesField = t.substr(0, 2);
  int m = 0;
  ParseInteger(minutesField, m, errorPos);
  if (errorPos != 0) return;
  DropFront(t, 3);
  const std::string secondsField = t;
  double s = 0;
  ParseReal(secondsField, s, errorPos);
  if (errorPos != 0) return;
  // A seconds field too large for a number is refused like one that is no number.
  if (!std::isfinite(s)) {
    errorPos = 1;
    return;
  }
  t = hoursField + ":" + minutesField + ":" + secondsField;
  hours = h + (m + s / 60) / 60;
  secondTimeText = FormatUniversalTime(timeDifference / 3600.0 + hours);
}

}  // namespace measure
