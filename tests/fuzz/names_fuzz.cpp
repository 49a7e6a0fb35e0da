// Names of any bytes: the terminal form holds no control character and no
// byte outside valid UTF-8; the CSV/JSON form is valid UTF-8 without
// control characters and decodes back to the very name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "angles/escapes.h"

namespace {

// True when `text` is valid UTF-8 holding no C0, DEL or C1 character.
bool PrintableUtf8(const std::string& text) {
  return EscapeControls(text, EscapeFor::Terminal) == text;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (!PrintableUtf8(EscapeControls(name, EscapeFor::Terminal))) std::abort();
  const std::string file = EscapeControls(name, EscapeFor::File);
  if (file.find_first_of("\r\n\x1b") != std::string::npos) std::abort();

  const std::string percent = PercentEscapedName(name);
  if (!PrintableUtf8(percent)) std::abort();
  std::string decoded;
  for (std::size_t i = 0; i < percent.size(); ++i) {
    if (percent[i] != '%') {
      decoded += percent[i];
      continue;
    }
    if (i + 2 >= percent.size() || Hex(percent[i + 1]) < 0 || Hex(percent[i + 2]) < 0) std::abort();
    decoded += static_cast<char>(Hex(percent[i + 1]) * 16 + Hex(percent[i + 2]));
    i += 2;
  }
  if (decoded != name) std::abort();
  return 0;
}
