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

// A time of day as whole seconds and a decimal fraction of `Decimals` digits,
// so that a typed fraction is carried exactly into every time written.
struct ExactTime {
  long long Ticks = 0;  // in units of 10^-Decimals seconds
  int Decimals = 0;
};

constexpr int MostDecimals = 9;

long long TicksPerSecond(int decimals) {
  long long scale = 1;
  for (int k = 0; k < decimals; ++k) scale *= 10;
  return scale;
}

// The seconds field: one or two digits below 60, then optionally a decimal
// point and at most nine digits.
void ReadSeconds(const std::string& field, int h, int m, ExactTime& time, int& errorPos) {
  std::size_t i = 0;
  while (i < field.size() && IsDigit(field[i])) ++i;
  const std::size_t whole = i;
  if (whole == 0 || whole > 2) {
    errorPos = whole == 0 ? 1 : 3;
    return;
  }
  const int s = std::stoi(field.substr(0, whole));
  if (s > 59) {
    errorPos = 1;
    return;
  }
  int decimals = 0;
  long long fraction = 0;
  if (i < field.size() && field[i] == '.') {
    ++i;
    while (i < field.size() && IsDigit(field[i]) && decimals < MostDecimals) {
      fraction = fraction * 10 + (field[i++] - '0');
      ++decimals;
    }
    if (decimals == 0 && i == field.size()) {
      errorPos = static_cast<int>(i) + 1;
      return;
    }
  }
  if (i < field.size()) {
    errorPos = static_cast<int>(i) + 1;
    return;
  }
  time.Decimals = decimals;
  time.Ticks = ((h * 60LL + m) * 60 + s) * TicksPerSecond(decimals) + fraction;
  errorPos = 0;
}

// hh:mm:ss with the fraction's digits; a minus sign in front of a time
// before 0:00; hours widen beyond two digits when needed.
std::string FormatExact(const ExactTime& t) {
  const long long scale = TicksPerSecond(t.Decimals);
  const bool negative = t.Ticks < 0;
  const long long ticks = negative ? -t.Ticks : t.Ticks;
  const long long seconds = ticks / scale;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld", negative ? "-" : "", seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  std::string text = buffer;
  if (t.Decimals > 0) {
    std::string digits = std::to_string(ticks % scale);
    text += "." + std::string(t.Decimals - digits.size(), '0') + digits;
  }
  return text;
}

// Takes the text apart and normalises it as the exposure time question
// does; errorPos 0 on success.
void ParseTime(std::string& t, ExactTime& time, double& hours, int& errorPos) {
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
  ReadSeconds(secondsField, h, m, time, errorPos);
  if (errorPos != 0) return;
  double s = 0;
  ParseReal(secondsField, s, errorPos);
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
  ExactTime time;
  double h = 0;
  ParseTime(timeText, time, h, errorPos);
  if (errorPos != 0) return;
  hours = h;
  time.Ticks += timeDifference * TicksPerSecond(time.Decimals);
  secondTimeText = FormatExact(time);
}

std::string ExposureTimeLater(const std::string& timeText, int seconds) {
  std::string text = timeText;
  ExactTime time;
  double hours = 0;
  int errorPos = 0;
  ParseTime(text, time, hours, errorPos);
  if (errorPos != 0) return std::string();
  time.Ticks += seconds * TicksPerSecond(time.Decimals);
  return FormatExact(time);
}

}  // namespace measure
