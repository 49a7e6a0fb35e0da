// ParseExposureTime on arbitrary text and time differences: an accepted
// time is finite and formats; a refused one changes neither result.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/input_sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::int32_t timeDifference = 0;
  std::memcpy(&timeDifference, data, 4);
  std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
  double hours = -7.25;
  std::string second = "unchanged";
  int errorPos = -1;
  ParseExposureTime(text, timeDifference, hours, second, errorPos);
  if (errorPos < 0) std::abort();
  if (errorPos != 0) {
    if (hours != -7.25 || second != "unchanged") std::abort();
    return 0;
  }
  if (!std::isfinite(hours) || second.empty() || second == "unchanged") std::abort();
  // The normalised text reads again to the same time.
  std::string again = text;
  double hoursAgain = 0;
  std::string secondAgain;
  int errorAgain = -1;
  ParseExposureTime(again, timeDifference, hoursAgain, secondAgain, errorAgain);
  if (errorAgain != 0 || hoursAgain != hours || again != text || secondAgain != second) std::abort();
  return 0;
}
