/*
 * Keeps the palette as two parallel tables, the colours the canvas shows and the bytes asked for,
 * and derives the fill colour from the shown ones. InitPalette fills all 256 entries through
 * SetPaletteEntry and sets the named indices, so it has to run before indices such as White mean
 * anything. ResetPalette takes all of this back.
 */
#include "kernel/palette.h"

const std::array<RgbTriple, 16> BaseColours = {{
    {0, 0, 0},
    {0, 0, 40},
    {0, 40, 0},
    {0, 40, 40},
    {40, 7, 7},
    {40, 0, 40},
    {40, 30, 0},
    {49, 49, 49},
    {26, 26, 26},
    {0, 0, 63},
    {9, 63, 9},
    {0, 63, 63},
    {63, 10, 10},
    {44, 0, 63},
    {63, 63, 18},
    {63, 63, 63},
}};

void ResetPalette() { Kernel.Palette = PaletteState{}; }

platform::Colour ShownColour(int colourIndex) { return Kernel.Palette.ColourTable[colourIndex & 0xFF]; }

void SetPaletteEntry(int index, int factor, int red, int green, int blue) {
  index &= 0xFF;
  // Unsigned so that odd arguments wrap instead of overflowing.
  const auto f = static_cast<std::uint32_t>(factor);
  const std::uint32_t r = f * static_cast<std::uint32_t>(red);
  const std::uint32_t g = f * static_cast<std::uint32_t>(green);
  const std::uint32_t b = f * static_cast<std::uint32_t>(blue);
  // Red is in the lowest byte. A product above 255 would carry into the next component here, while
  // PaletteEntries keeps only its low 8 bits.
  const platform::Colour requested = r + 256u * g + 65536u * b;
  // The canvas tells what it really shows for the colour.
  platform::TCanvas* canvas = Kernel.Window.WindowCanvas;
  if (canvas && canvas->Width() > 0 && canvas->Height() > 0) {
    // This overwrites the top left pixel of the canvas, so entries are best set before drawing.
    canvas->SetPixel(0, 0, requested);
    Kernel.Palette.ColourTable[index] = canvas->GetPixel(0, 0);
  } else {
    Kernel.Palette.ColourTable[index] = requested;
  }
  Kernel.Palette.PaletteEntries[index] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                          static_cast<std::uint8_t>(r), 0};
}

void InitPalette() {
  for (int i = 0; i < 256; ++i) {
    const RgbTriple& c = BaseColours[i % 16];
    SetPaletteEntry(i, 4, c.Red, c.Green, c.Blue);
  }
  Kernel.Palette.White = 15;
  Kernel.Palette.Black = 0;
  Kernel.Palette.LightRed = 12;
  // Four times 63 is only 252, so entry 15 is set again to reach full white.
  SetPaletteEntry(15, 1, 255, 255, 255);
  // Text is drawn on White from now on.
  Kernel.TextOutput.TextBackground = Kernel.Palette.White;
}

void SetFill(int intensity, int colourIndex, int borderIndex) {
  // factor = 1.15 * intensity rounded half to even, done in integers so that
  // 11.5 and 34.5 are exact halves.
  const long long num = 115LL * intensity;  // factor * 100
  long long q = num / 100;
  long long rem = num % 100;
  // Division truncates towards zero; this turns it into a floor, so that rem is 0 to 99 for
  // negative intensities too.
  if (rem < 0) {
    rem += 100;
    --q;
  }
  // Intensity 10 gives 11 remainder 50 and goes up to 12; intensity 30 gives 34 remainder 50 and
  // stays at 34.
  if (rem > 50 || (rem == 50 && (q & 1))) ++q;
  const long long factor = q < 0 ? 0 : (q > 255 ? 255 : q);

  const platform::Colour c = ShownColour(colourIndex);
  auto scale = [factor](int component) {
    // No exact halves can occur: 255 is odd.
    return static_cast<int>((2 * component * factor + 255) / 510);
  };
  // Each component becomes component * factor / 255, rounded: 252 at factor 115 gives 114.
  Kernel.Palette.FillColour =
      platform::RGB(scale(platform::RedOf(c)), scale(platform::GreenOf(c)), scale(platform::BlueOf(c)));
  if (Kernel.Window.WindowCanvas) Kernel.Window.WindowCanvas->Brush.Color = Kernel.Palette.FillColour;
  // Kept as an index and looked up when the ellipse is drawn, so a later palette change alters the
  // border but not the fill.
  Kernel.Palette.BorderColour = borderIndex;
}
