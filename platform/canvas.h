#pragma once
// A 32-bit drawing surface with pen, brush and font state. Colours are the
// platform's values 0x00BBGGRR (red in the low byte). Every operation clips
// to the surface: no coordinate, size or text writes outside it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Colour = std::uint32_t;

constexpr Colour RGB(int r, int g, int b) {
  return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(Colour c) { return c & 0xFF; }
constexpr int GreenOf(Colour c) { return (c >> 8) & 0xFF; }
constexpr int BlueOf(Colour c) { return (c >> 16) & 0xFF; }

constexpr Colour clWhite = 0x00FFFFFF;
constexpr Colour clBlack = 0x00000000;

enum class PenStyle { Solid, Clear };
enum class BrushStyle { Solid, Clear };

struct TPen {
  Colour Color = clBlack;
  PenStyle Style = PenStyle::Solid;
};

struct TBrush {
  Colour Color = clWhite;
  BrushStyle Style = BrushStyle::Solid;
};

struct TFont {
  std::string Name = "Courier";
  int Size = 10;  // points at 96 dpi
  bool Bold = false;
  Colour Color = clBlack;
};

class TCanvas {
 public:
  TCanvas() = default;
  TCanvas(int width, int height, Colour fill = clWhite);

  // Changes the size; pixels that stay inside keep their colour, new ones get `fill`.
  void Resize(int width, int height, Colour fill = clWhite);
  // Takes `pixels` (width x height, row after row) over as the surface,
  // without copying them; pen, brush and font stay.
  void Adopt(int width, int height, std::vector<Colour>&& pixels);
  int Width() const { return Width_; }
  int Height() const { return Height_; }

  // Direct row access for picture objects, capture and display.
  Colour* Row(int y) { return Pixels_.data() + static_cast<std::size_t>(y) * Width_; }
  const Colour* Row(int y) const { return Pixels_.data() + static_cast<std::size_t>(y) * Width_; }
  Colour* Data() { return Pixels_.data(); }
  const Colour* Data() const { return Pixels_.data(); }

  // Changes with every drawing call (not every pixel), so that a display can
  // tell cheaply whether anything may have changed: a number no other content
  // of any canvas had, kept by a copy. Whoever writes through Row() or Data()
  // calls Touch().
  std::uint64_t Changes() const { return Changes_; }
  void Touch();
  // The same for writes within (x1, y1)-(x2, y2), right and bottom excluded.
  void Touch(int x1, int y1, int x2, int y2);

  TPen Pen;
  TBrush Brush;
  TFont Font;

  // Fills (x1, y1)-(x2, y2) with the brush, right and bottom edges excluded.
  // A clear brush fills nothing.
  void FillRect(int x1, int y1, int x2, int y2);
  // Pen line from the first point to the second; the last pixel is not drawn.
  void Polyline(int x1, int y1, int x2, int y2);
  // Pen arc of the ellipse in the box (x1, y1)-(x2, y2), counter-clockwise on
  // the screen from the ray through (x3, y3) to the ray through (x4, y4);
  // equal rays give the whole ellipse.
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  // Ellipse in the box (x1, y1)-(x2, y2): interior with the brush, outline with the pen.
  void Ellipse(int x1, int y1, int x2, int y2);

  // The same with 64-bit corners, for callers whose sums may leave int.
  void FillRect64(long long x1, long long y1, long long x2, long long y2);
  void Polyline64(long long x1, long long y1, long long x2, long long y2);
  void Arc64(long long x1, long long y1, long long x2, long long y2, long long x3, long long y3, long long x4,
             long long y4);
  void Ellipse64(long long x1, long long y1, long long x2, long long y2);

  // Reading outside the surface gives clBlack; writing outside does nothing.
  Colour GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Colour c);

  // Text with its top-left corner at (x, y) in the font colour; a solid brush
  // fills the text cell first, a clear brush leaves it transparent.
  void TextOut(int x, int y, std::string_view text);
  void TextOut64(long long x, long long y, std::string_view text);
  int TextWidth(std::string_view text) const;
  int TextHeight(std::string_view text) const;

  // A picture (another surface) with its top-left corner at (x, y). Drawn
  // again unchanged at the same place, only what was drawn over it since is
  // copied, so that its cost follows what changed, not the picture's size.
  void Draw(int x, int y, const TCanvas& picture);
  // Copies the source rectangle of `source` into the destination rectangle of
  // this canvas (both right/bottom exclusive); equal sizes copy pixel for pixel.
  void CopyRect(int dx1, int dy1, int dx2, int dy2, const TCanvas& source, int sx1, int sy1, int sx2, int sy2);

 private:
  // Row y from x1 to x2 inclusive, clipped.
  void FillSpan(int y, long long x1, long long x2, Colour c);
  // A drawing call begins: a new content number, the picture drawn last kept.
  void Changed();
  // Pixels about to be written (on the surface): the tiles they lie in no
  // longer hold the picture drawn last.
  void MarkPixel(long long x, long long y) {
    if (Drawn_.Version) Dirty_[static_cast<std::size_t>(y >> TileShift) * TilesX_ + static_cast<std::size_t>(x >> TileShift)] = 1;
  }
  void MarkRect(long long x1, long long y1, long long x2, long long y2);  // right/bottom exclusive, clipped

  static constexpr int TileShift = 4;
  int Width_ = 0;
  int Height_ = 0;
  std::vector<Colour> Pixels_;
  std::uint64_t Changes_ = 0;
  // The picture drawn last (its content number, 0 for none) and where; the
  // tiles of 16 x 16 pixels written since, one byte each.
  struct DrawnPicture {
    std::uint64_t Version = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
  } Drawn_;
  std::size_t TilesX_ = 0;
  std::vector<std::uint8_t> Dirty_;
};

}  // namespace platform
