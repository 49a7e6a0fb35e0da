#pragma once
// Fonts for the canvas: FreeType faces found through fontconfig, rendered
// monochrome at 96 dpi, glyph bitmaps cached per face, size, weight and character.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// One rendered character: a 0/1 mask, placed relative to the pen position
// on the baseline.
struct Glyph {
  int Width = 0;
  int Height = 0;
  int Left = 0;     // from the pen position to the first column
  int Top = 0;      // from the baseline up to the first row
  int Advance = 0;  // pen movement in pixels
  std::vector<std::uint8_t> Mask;  // Width * Height bytes, 1 = ink
};

class FontFace;

// A face at one size and weight.
class SizedFont {
 public:
  SizedFont(std::shared_ptr<FontFace> face, int points, bool synthBold);
  ~SizedFont();
  SizedFont(const SizedFont&) = delete;
  SizedFont& operator=(const SizedFont&) = delete;

  int Ascent() const { return Ascent_; }
  // Cell height: ascent plus descent.
  int Height() const { return Height_; }
  const Glyph& GetGlyph(char32_t ch);

 private:
  void Render(char32_t ch, Glyph& g);
  std::shared_ptr<FontFace> Face_;
  int Points_;
  bool SynthBold_;
  int Ascent_ = 0;
  int Height_ = 0;
  std::vector<std::unique_ptr<Glyph>> Low_;  // characters below 256
  std::unordered_map<char32_t, std::unique_ptr<Glyph>> High_;
};

// The font for a name, size in points and weight. "Courier" is Nimbus Mono PS,
// "MS Sans Serif" Liberation Sans; missing faces fall back to fontconfig's
// monospace or sans-serif. Throws std::runtime_error when no font can be found.
SizedFont& GetFont(const std::string& name, int points, bool bold);

// Makes sure a font can be loaded; call at start-up so that a missing font is
// reported before anything is drawn.
void CheckFonts();

// The file that serves a font name and weight (for tests and diagnostics).
std::string FontFile(const std::string& name, bool bold);

// A screen text as Unicode: UTF-8 when the bytes are valid UTF-8 with at least
// one multi-byte sequence, otherwise code page 1252.
std::u32string DecodeText(std::string_view text);

}  // namespace platform
