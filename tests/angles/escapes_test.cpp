#include <gtest/gtest.h>

#include <string>

#include "angles/escapes.h"

namespace {

struct Case {
  std::string Name;
  std::string File;      // EscapeControls for a file
  std::string Terminal;  // EscapeControls for a terminal
  std::string Percent;   // PercentEscapedName
};

// Odd names as they reach the program, and the three forms of each.
const Case Cases[] = {
    {"/photos/Ostel0800.jpg", "/photos/Ostel0800.jpg", "/photos/Ostel0800.jpg", "/photos/Ostel0800.jpg"},
    {"Ven\xC3\xBCs 100%.jpg", "Ven\xC3\xBCs 100%.jpg", "Ven\xC3\xBCs 100%.jpg", "Ven\xC3\xBCs 100%25.jpg"},
    {"fake.jpg\nvenusfit: x.jpg: injected", "fake.jpg\\x0Avenusfit: x.jpg: injected",
     "fake.jpg\\x0Avenusfit: x.jpg: injected", "fake.jpg%0Avenusfit: x.jpg: injected"},
    {"\x1B[31mred\x1B[0m", "\\x1B[31mred\\x1B[0m", "\\x1B[31mred\\x1B[0m", "%1B[31mred%1B[0m"},
    {"\x1B]0;title\x07.jpg", "\\x1B]0;title\\x07.jpg", "\\x1B]0;title\\x07.jpg", "%1B]0;title%07.jpg"},
    {"tab\tcr\rdel\x7F", "tab\\x09cr\\x0Ddel\\x7F", "tab\\x09cr\\x0Ddel\\x7F", "tab%09cr%0Ddel%7F"},
    // U+009B, the one-byte CSI, encoded in UTF-8; U+00A0 is the first one kept.
    {"a\xC2\x9B" "1m\xC2\xA0", "a\\xC2\\x9B1m\xC2\xA0", "a\\xC2\\x9B1m\xC2\xA0", "a%C2%9B1m\xC2\xA0"},
    // Not UTF-8: a Latin-1 byte, a cut sequence, an overlong slash, a surrogate.
    {"caf\xE9.jpg", "caf\xE9.jpg", "caf\\xE9.jpg", "caf%E9.jpg"},
    {"end\xE2\x82", "end\xE2\x82", "end\\xE2\\x82", "end%E2%82"},
    {"\xC0\xAF", "\xC0\xAF", "\\xC0\\xAF", "%C0%AF"},
    {"\xED\xA0\x80", "\xED\xA0\x80", "\\xED\\xA0\\x80", "%ED%A0%80"},
    {"\xF0\x9F\x8C\x9E sun", "\xF0\x9F\x8C\x9E sun", "\xF0\x9F\x8C\x9E sun", "\xF0\x9F\x8C\x9E sun"},
    {std::string("nul\0byte", 8), "nul\\x00byte", "nul\\x00byte", "nul%00byte"},
    {"", "", "", ""},
};

TEST(EscapeControls, OrdinaryNamesKeepTheirBytesControlsAreHex) {
  for (const Case& c : Cases) {
    EXPECT_EQ(EscapeControls(c.Name, EscapeFor::File), c.File) << c.Name;
    EXPECT_EQ(EscapeControls(c.Name, EscapeFor::Terminal), c.Terminal) << c.Name;
  }
}

// Decoding %XX must give back the very bytes of the name.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(PercentEscapedName, IsLosslessAndLeavesOrdinaryCharacters) {
  for (const Case& c : Cases) {
    EXPECT_EQ(PercentEscapedName(c.Name), c.Percent) << c.Name;
    EXPECT_EQ(PercentDecoded(PercentEscapedName(c.Name)), c.Name) << c.Name;
  }
}

}  // namespace
