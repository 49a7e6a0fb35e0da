/*
 * Turns vectors into directions and typed angle text into radians. ParseAngle cuts the text at its
 * unit marks and passes each piece to ReadNumber, which accepts a piece whole or gives no value.
 * The pieces add up in degrees or hours, and sign and unit are applied once at the end. Since ok
 * turns true just before the last return, each earlier return reports a refusal.
 */
#include "angles/angles.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

double DirectionAngle(double y, double x) {
  // Without this, the zero vector would reach a / b as 0 / 0 and give NaN.
  if (x == 0.0 && y == 0.0) return 0.0;
  const double a = std::fabs(x);
  const double b = std::fabs(y);
  // Keep the arc tangent's argument at most 1.
  double h = a > b ? std::atan(b / a) : std::numbers::pi / 2 - std::atan(a / b);
  // h is still the first-quadrant angle here. Mirror at the y axis first, then at the x axis: (-1,
  // -1) goes pi/4, 3pi/4, -3pi/4. The other order would give 5pi/4, outside the range.
  if (x < 0.0) h = std::numbers::pi - h;
  if (y < 0.0) h = -h;
  return h;
}

namespace {

// One component: leading blanks, optional sign, digits with an optional
// fraction, optional exponent. Anything else, nothing at all, trailing blanks
// or a value too large for a double gives no value.
std::optional<double> ReadNumber(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // from_chars takes no leading plus, so conversion starts behind the sign and the sign is put
  // back at the end.
  const std::size_t start = i;
  int digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // "5." and ".5" pass, a lone "." does not.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    int expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double v = 0.0;
  const auto r = std::from_chars(s.data() + start, s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

// Prefers a wherever it stands; b is looked for only when a is absent.
std::size_t FirstOf(const std::string& s, char a, char b) {
  std::size_t p = s.find(a);
  return p != std::string::npos ? p : s.find(b);
}

}  // namespace

double ParseAngle(const std::string& text, bool& ok) {
  ok = false;
  std::string s = text;
  std::size_t lead = 0;
  while (lead < s.size() && s[lead] == ' ') ++lead;
  s.erase(0, lead);
  if (s.empty()) return 0.0;
  for (char& c : s)
    if (c == ',') c = '.';
  // The sign is taken off first so that it covers the whole sum: "-5d30m" is -(5 + 0.5) = -5.5
  // degrees, not -4.5.
  double sign = 1.0;
  if (s[0] == '-') {
    sign = -1.0;
    s.erase(0, 1);
  }

  double value = 0.0;
  const std::size_t degreeMark = FirstOf(s, 'd', 'g');
  const std::size_t hourMark = s.find('h');
  if (degreeMark == std::string::npos && hourMark == std::string::npos) {
    const auto v = ReadNumber(s);
    if (!v) return 0.0;
    value = *v;
  } else if (degreeMark != std::string::npos) {
    const auto degrees = ReadNumber(s.substr(0, degreeMark));
    if (!degrees) return 0.0;
    s.erase(0, degreeMark + 1);
    value = *degrees;
    if (!s.empty()) {
      const std::size_t minuteMark = FirstOf(s, 'm', '\'');
      // Without a minute mark ReadNumber gets an empty text and refuses it, so "5d30" fails and
      // the erase below is not reached with npos.
      const auto minutes = ReadNumber(minuteMark == std::string::npos ? std::string() : s.substr(0, minuteMark));
      if (!minutes) return 0.0;
      s.erase(0, minuteMark + 1);
      value += *minutes / 60.0;
      if (!s.empty()) {
        const std::size_t quote = s.find('"');
        if (quote != std::string::npos) s.erase(quote, 1);
        const auto seconds = ReadNumber(s);
        if (!seconds) return 0.0;
        value += *seconds / 3600.0;
      }
    }
  } else {
    const auto hours = ReadNumber(s.substr(0, hourMark));
    if (!hours) return 0.0;
    s.erase(0, hourMark + 1);
    value = *hours;
    if (!s.empty()) {
      std::optional<double> minutes;
      // "min" is tried before "m"; otherwise its "in" would be left in front of the seconds.
      const std::size_t min = s.find("min");
      if (min != std::string::npos) {
        minutes = ReadNumber(s.substr(0, min));
        s.erase(0, min + 3);
      } else {
        const std::size_t m = s.find('m');
        minutes = ReadNumber(m == std::string::npos ? std::string() : s.substr(0, m));
        if (m != std::string::npos) s.erase(0, m + 1);
      }
      if (!minutes) return 0.0;
      value += *minutes / 60.0;
      if (!s.empty()) {
        const std::size_t sMark = s.find('s');
        if (sMark != std::string::npos) s.erase(sMark, 1);
        const auto seconds = ReadNumber(s);
        if (!seconds) return 0.0;
        value += *seconds / 3600.0;
      }
    }
    // "5h30min15s" is 5.504166... hours, hence 82.5625 degrees.
    value *= 15.0;
  }
  const double result = sign * value * DegreeFactor;
  // Finite parts can still overflow in the sum or in the factor 15.
  if (!std::isfinite(result)) return 0.0;
  ok = true;
  return result;
}
