/*
 * Checks typed numbers character by character and formats reals into fields. The parsers write
 * value only after the whole text has passed, and a refusal writes just the error position.
 * Integers are summed in a long long and compared with the int limit after each digit, so overflow
 * is noticed at the digit that causes it. IsPlainNumberText converts nothing and is an extra test
 * beside a parser.
 */
#include "angles/numbers.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ParseInteger(const std::string& text, int& value, int& errorPos) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  // Positions are 1-based: the character at index i is at i + 1.
  auto fail = [&](std::size_t at) { errorPos = static_cast<int>(at) + 1; };
  long long v = 0;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X' ||
                (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')))) {
    i += text[i] == '0' ? 2 : 1;
    // A prefix without digits is refused just past the end: "$" gives position 2.
    if (i >= n) return fail(i);
    for (; i < n; ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return fail(i);
      v = v * 16 + d;
      // Hex digits are a magnitude, not a bit pattern: "$80000000" is refused at position 9
      // instead of becoming negative.
      if (v > INT_MAX) return fail(i);
    }
  } else {
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= n) return fail(i);
    // The negative limit is one larger, so that -2147483648 is accepted; it is negated as a long
    // long because the result does not fit an int.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; i < n; ++i) {
      if (text[i] < '0' || text[i] > '9') return fail(i);
      v = v * 10 + (text[i] - '0');
      if (v > limit) return fail(i);
    }
    if (negative) v = -v;
  }
  value = static_cast<int>(v);
  errorPos = 0;
}

void ParseDecimalInteger(const std::string& text, int& value, int& errorPos) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  const bool negative = n > 0 && text[0] == '-';
  if (n > 0 && (text[0] == '+' || text[0] == '-')) ++i;
  if (i >= n) {
    errorPos = static_cast<int>(i) + 1;
    return;
  }
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long v = 0;
  for (; i < n; ++i) {
    // Adding before the digit test does no harm: v was within the limit, so the sum fits a long
    // long, and a wrong character is refused before the sum is used.
    v = v * 10 + (text[i] - '0');
    if (text[i] < '0' || text[i] > '9' || v > limit) {
      errorPos = static_cast<int>(i) + 1;
      return;
    }
  }
  value = static_cast<int>(negative ? -v : v);
  errorPos = 0;
}

// Looks for the listed slips only, so the empty text and stray letters pass and are left to the
// parser.
bool IsPlainNumberText(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') return false;
    // "1e-5" passes, "5-3" does not.
    if ((c == '+' || c == '-') && i > 0 && text[i - 1] != 'e' && text[i - 1] != 'E') return false;
    if ((c == '.' || c == ',') && !(i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')) return false;
  }
  return true;
}

void ParseReal(const std::string& text, double& value, int& errorPos) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  auto fail = [&](std::size_t at) { errorPos = static_cast<int>(at) + 1; };
  auto digit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  const std::size_t start = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  while (digit(i)) ++i, digits = true;
  if (i < n && text[i] == '.') {
    ++i;
    while (digit(i)) ++i, digits = true;
  }
  if (!digits) return fail(i);
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit(i)) return fail(i);
    while (digit(i)) ++i;
  }
  if (i < n) return fail(i);
  errno = 0;
  // The scan above has admitted decimal notation only, so strtod does not get to see "inf", "nan"
  // or hexadecimal forms.
  double v = std::strtod(text.c_str() + start, nullptr);
  // Beyond the range of a double: refused at the last character.
  if (!std::isfinite(v)) return fail(n - 1);
  value = v;
  errorPos = 0;
}

std::string FormatReal(double value, double spec) {
  const double whole = std::trunc(spec);
  // Clamped while still a double, since converting an out-of-range double to int is undefined.
  const int w = std::isfinite(whole) ? static_cast<int>(std::fmax(0.0, std::fmin(1000.0, whole))) : 0;
  // Rounded, not truncated: 2.3 - 2 is slightly below 0.3, and truncating would give 2 decimals
  // instead of 3. Spec 2.3 thus means 3 decimals in a field of 2 + 3 + 2 = 7.
  const double d = std::isfinite(spec) ? std::nearbyint((spec - whole) * 10) : 0;
  char buf[400];
  int n;
  if (d > 0) {
    const int decimals = static_cast<int>(d);
    n = std::snprintf(buf, sizeof buf, "%*.*f", w + decimals + 2, decimals, value);
  } else {
    // Half to even (the default rounding mode); + 0.0 turns -0 into 0.
    const double rounded = std::nearbyint(value) + 0.0;
    n = std::snprintf(buf, sizeof buf, "%*.0f", w, rounded);
  }
  if (n < 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
  // snprintf returned the full length needed, so a second pass into a string of that size loses
  // nothing; the extra byte holds the terminator and is cut off afterwards.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  if (d > 0)
    std::snprintf(big.data(), big.size(), "%*.*f", w + static_cast<int>(d) + 2, static_cast<int>(d), value);
  else
    std::snprintf(big.data(), big.size(), "%*.0f", w, std::nearbyint(value) + 0.0);
  big.resize(static_cast<std::size_t>(n));
  return big;
}
