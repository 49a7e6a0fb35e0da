// ParseInteger against the C library: an accepted text has the value strtoll
// gives; a refused one leaves the value alone and names a position inside it.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int before = 0x5A5A5A5A;
  int value = before;
  int errorPos = -1;
  ParseInteger(text, value, errorPos);
  if (errorPos < 0 || static_cast<std::size_t>(errorPos) > text.size() + 1) std::abort();
  if (errorPos != 0) {
    if (value != before) std::abort();
    return 0;
  }
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos || text.find('\0') != std::string::npos) std::abort();
  std::string digits = text.substr(i);
  int base = 10;
  if (digits[0] == '$' || digits[0] == 'x' || digits[0] == 'X') {
    digits.erase(0, 1);
    base = 16;
  } else if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.erase(0, 2);
    base = 16;
  }
  if (base == 16 && (digits.empty() || digits[0] == '+' || digits[0] == '-' || digits[0] == ' ')) std::abort();
  errno = 0;
  char* end = nullptr;
  const long long expected = std::strtoll(digits.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || expected != value) std::abort();
  return 0;
}
