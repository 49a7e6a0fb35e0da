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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A field of digits only (no blank, sign or hexadecimal form) from 0 to
// `largest`; errorPos is the 1-based position that cannot be used.
void ReadField(const std::string& field, int largest, int& value, int& errorPos) {
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (!IsDigit(field[i])) {
      errorPos = static_cast<int>(i) + 1;
      return;
    }
  }
  if (field.empty()) {
    errorPos = 1;
    return;
  }
  const int v = std::stoi(field);
  if (v > largest) {
    errorPos = 1;
    return;
  }
  value = v;
  errorPos = 0;
}

// The seconds field: digits with at most one decimal point and at least one
// digit before it (no sign, blank or exponent), below 60.
void ReadSeconds(const std::string& field, double& seconds, int& errorPos) {
  std::size_t i = 0;
  while (i < field.size() && IsDigit(field[i])) ++i;
  if (i == 0) {
    errorPos = 1;
    return;
  }
  if (i < field.size() && field[i] == '.') {
    ++i;
    const std::size_t fractionStart = i;
    while (i < field.size() && IsDigit(field[i])) ++i;
    if (i == fractionStart && i == field.size()) {
      errorPos = static_cast<int>(i) + 1;
      return;
    }
  }
  if (i < field.size()) {
    errorPos = static_cast<int>(i) + 1;
    return;
  }
  ParseReal(field, seconds, errorPos);
  if (errorPos != 0) return;
  if (!(seconds < 60.0)) errorPos = 1;
}

// Takes the text apart and normalises it as the exposure time question
// does; errorPos 0 on success.
void ParseTime(std::string& t, double& hours, int& errorPos) {
  if (t.size() == 1) t = "0" + t + ":00:00";
  if (t.find(':') == std::string::npos) t += ":00:00";
  if (t.find(':') == 1) t = "0" + t;
  const std::string hoursField = t.substr(0, 2);
  int h = 0;
  ReadField(hoursField, 23, h, errorPos);
  if (errorPos != 0) return;
  DropFront(t, 3);
  if (t.find(':') == std::string::npos) t += ":00";
  if (t.find(':') == 1) t = "0" + t;
  const std::string minutesField = t.substr(0, 2);
  int m = 0;
  ReadField(minutesField, 59, m, errorPos);
  if (errorPos != 0) return;
  DropFront(t, 3);
  const std::string secondsField = t;
  double s = 0;
  ReadSeconds(secondsField, s, errorPos);
  if (errorPos != 0) return;
  t = hoursField + ":" + minutesField + ":" + secondsField;
  hours = h + (m + s / 60) / 60;
}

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
  double h = 0;
  ParseTime(timeText, h, errorPos);
  if (errorPos != 0) return;
  hours = h;
  secondTimeText = FormatUniversalTime(timeDifference / 3600.0 + hours);
}

}  // namespace measure
