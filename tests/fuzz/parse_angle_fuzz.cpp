// ParseAngle on arbitrary text: ok with a finite angle, or 0 with ok false.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "angles/angles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool ok = true;
  const double angle = ParseAngle(text, ok);
  if (ok ? !std::isfinite(angle) : angle != 0.0) std::abort();
  // "," is read as the decimal point.
  std::string dotted = text;
  for (char& c : dotted)
    if (c == ',') c = '.';
  bool okDotted = false;
  const double same = ParseAngle(dotted, okDotted);
  if (okDotted != ok || (ok && same != angle)) std::abort();
  return 0;
}
