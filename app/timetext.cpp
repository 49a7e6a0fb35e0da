/*
 * Writes hours as signed hh:mm:ss without wrapping at 24; 1.99999 h is 7199.964 s, rounds to 7200
 * and gives "02:00:00".
 */
#include "app/timetext.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

std::string FormatUniversalTime(double hours) {
  if (!std::isfinite(hours)) throw std::domain_error("time of day is not a finite number");
  // Whole seconds first, then split: splitting the hours first lets the
  // rounded seconds reach 60.
  double total = std::nearbyint(hours * 3600.0);
  // Finite hours can still overflow in the product, as 1e306 does.
  if (!std::isfinite(total)) throw std::domain_error("time of day out of range");
  // Taken after rounding, so -0.0001 h (-0.36 s) gets no minus sign.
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
