/*
 * Copies text while spelling chosen bytes in hex. Rewrite takes one character at a time from
 * Utf8Length and lets a callback decide between copying and escaping; the two public functions
 * differ in their prefix and callback. A byte that begins no valid sequence is treated alone, so
 * the walk always advances and tries again at the next byte.
 */
#include "angles/escapes.h"

namespace {

// The length of the valid UTF-8 sequence at text[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when the byte there begins none.
std::size_t Utf8Length(std::string_view text, std::size_t i, char32_t& codePoint) {
  // Plain char may be signed, which would make bytes from 0x80 up compare as negative.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t n;
  char32_t cp, least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 gives 3 * 64 + 0x29 = 0xE9.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The lead byte alone does not rule out long forms: E0 80 80 decodes to 0, below 0x800.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  codePoint = cp;
  return n;
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

void AppendHex(std::string& out, const char* prefix, unsigned char byte) {
  static const char Digits[] = "0123456789ABCDEF";
  out += prefix;
  out += Digits[byte >> 4];
  out += Digits[byte & 0x0F];
}

// Walks `text` character by character; `escape(cp, valid)` says whether the
// character's bytes are written as prefix + two hex digits.
template <typename Escape>
std::string Rewrite(std::string_view text, const char* prefix, Escape escape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = Utf8Length(text, i, cp);
    const bool valid = n > 0;
    const std::size_t length = valid ? n : 1;
    if (escape(cp, valid)) {
      // All bytes of the character are escaped: U+0085 becomes \xC2\x85 with the prefix "\x".
      for (std::size_t k = 0; k < length; ++k) AppendHex(out, prefix, static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string EscapeControls(std::string_view text, EscapeFor where) {
  const bool invalidToo = where == EscapeFor::Terminal;
  // cp stays 0 for an invalid byte and would count as a control, so valid has to be tested first.
  return Rewrite(text, "\\x", [&](char32_t cp, bool valid) { return valid ? IsControl(cp) : invalidToo; });
}

std::string PercentEscapedName(std::string_view name) {
  return Rewrite(name, "%", [](char32_t cp, bool valid) { return !valid || IsControl(cp) || cp == '%'; });
}
