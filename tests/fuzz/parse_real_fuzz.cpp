// ParseReal against the C library: an accepted text is a finite number equal
// to what strtod reads; a refused one leaves the value alone.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double before = -12345.5;
  double value = before;
  int errorPos = -1;
  ParseReal(text, value, errorPos);
  if (errorPos < 0 || static_cast<std::size_t>(errorPos) > text.size() + 1) std::abort();
  if (errorPos != 0) {
    if (value != before) std::abort();
    return 0;
  }
  if (!std::isfinite(value) || text.find('\0') != std::string::npos) std::abort();
  char* end = nullptr;
  const double expected = std::strtod(text.c_str(), &end);
  if (*end != '\0' || expected != value) std::abort();
  // Hexadecimal floats, "inf" and "nan" are no decimal numbers.
  for (char c : text)
    if (c == 'x' || c == 'X' || c == 'n' || c == 'N' || c == 'i' || c == 'I') std::abort();
  return 0;
}
