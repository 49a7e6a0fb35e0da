/*
 * Paints the text of the adjustment from fixed tables and from the current circle values. The hint
 * screen blanks the window and sets two tables one below the other, each line placed by its row
 * number. The value displays take circle coordinates of the reduced picture and scale them up
 * through FullSize before formatting them. Text alignment is drawing state that stays set between
 * calls, so the order of the helpers decides where a text lands.
 */
#include "app/hints.h"

#include <array>
#include <string>

#include "app/texts.h"
#include "kernel/drawing.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"

namespace {

// Gaps in the row numbers, such as 4 and 15 in the first German table, are the blank lines between
// groups.
struct HintLine {
  int Row;  // in character heights
  // Accented letters are single bytes in hex escapes. Where a hex digit follows, as the c after
  // \xFC, the literal is split, or the escape would swallow that letter.
  const char* Text;
};

// The colons of the key lines stand in one column (10 German, 20 English).
// The German lines name the keys that act: a, d, w, s and F9.
constexpr std::array<HintLine, 15> GermanHints{{
    {2, "Bedienungshinweise"},
    {3, "=================="},
    {5, "     \"<-\": Kreis um eine Schrittweite nach links"},
    {6, "     \"->\": Kreis um eine Schrittweite nach rechts"},
    {7, "      \"^\": Kreis um eine Schrittweite nach oben"},
    {8, "      \"v\": Kreis um eine Schrittweite nach unten"},
    {9, "      \"+\": Verdopplung der Schrittweite"},
    {10, "      \"-\": Halbierung  der Schrittweite"},
    {11, "      \"a\": Verschiebung des Bildes nach links"},
    {12, "      \"d\": Verschiebung des Bildes nach rechts"},
    {13, "      \"w\": Verschiebung des Bildes nach oben"},
    {14, "      \"s\": Verschiebung des Bildes nach unten"},
    {16, "     \"F9\": Speicherung des Bildes"},
    {17, "    \"Esc\": R\xFC" "ckkehr zur Eingabe"},
    {18, " \"Ctrl C\": Abbruch des Programms"},
}};

// Needs as many entries as the German table: the conditional that picks one requires both arrays
// to have the same type, and the size belongs to it.
constexpr std::array<HintLine, 15> EnglishHints{{
    {2, "Hints for operation"},
    {3, "==================="},
    {5, "      \"Cursor left\": Circle one step to the left"},
    {6, "     \"Cursor right\": Circle one step to the right"},
    {7, "        \"Cursor up\": Circle one step up"},
    {8, "      \"Cursor down\": Circle one step down"},
    {10, "                \"+\": Doubling of the step width"},
    {11, "                \"-\": Bisection of the step width"},
    {12, "                \"w\": Up shift of the picture"},
    {13, "                \"a\": Left shift of the picture"},
    {14, "                \"s\": Down shift of the picture"},
    {15, "                \"d\": Right shift of the picture"},
    {17, "               \"F9\": Saving of the picture"},
    {18, "              \"Esc\": Back to data input"},
    {19, "           \"Ctrl C\": Break of the program"},
}};

// The keys and mouse actions added to the adjustment, in a section of their
// own below the hints above (which stay as they are); colons in one column.
constexpr std::array<HintLine, 8> GermanExtensionHints{{
    {20, "Erweiterungen"},
    {21, "============="},
    {23, "            \"f\": Kreis an sein Bild anpassen"},
    {24, "            \"z\": Lupe an oder aus"},
    {25, "    \"R\xFC" "cktaste\": letzte Best\xE4tigung zur\xFC" "cknehmen"},
    {26, "            \"r\": Ergebnisse noch einmal (nach dem letzten Kreis)"},
    {27, "  \"Maus ziehen\": Kreis folgt dem Zeiger"},
    {28, "      \"Mausrad\": Radius + 1 / - 1 je Raste"},
}};

// Starts one row below the German section because the English keys above end at row 19, not 18.
constexpr std::array<HintLine, 8> EnglishExtensionHints{{
    {21, "Beyond these keys"},
    {22, "================="},
    {24, "                \"f\": Fit the circle to its image"},
    {25, "                \"z\": app.Screen.Loupe on or off"},
    {26, "        \"Backspace\": Take back the last confirmation"},
    {27, "                \"r\": The results again (after the last circle)"},
    {28, "      \"Mouse, drag\": Circle follows the pointer"},
    {29, "     \"Mouse, wheel\": Radius + 1 / - 1 per notch"},
}};

// A circle value in pixels of the full-size photograph; 64-bit so that no
// coordinate can overflow on the way.
double FullSize(const Application& app, int value) {
  // With a reduction factor of 4, x = 250 becomes 1000, and one step on the screen changes the
  // shown value by 4.
  return static_cast<double>(static_cast<long long>(value) * app.MeasurementInputs.ReductionFactor);
}

// Leaves the alignment at (2, 0), flush right, for whatever text follows.
void ShowPictureName(const Application& app) {
  SetTextAlignment(2, 0);
  PlaceText(ScreenMaxX(), 2 * Kernel.Window.CharHeight, app.MeasurementInputs.PictureName, Kernel.Palette.White);
}

}  // namespace

void ShowOperatingHints(Application& app) {
  SetFill(255, Kernel.Palette.Black, Kernel.Palette.Black);
  FillBox(0, 0, ScreenMaxX(), ScreenMaxY());
  SetTextAlignment(0, 0);
  const int h = Kernel.Window.CharHeight;
  // Language 1 picks German, every other value English.
  for (const HintLine& line : app.RunSettings.Language == 1 ? GermanHints : EnglishHints)
    PlaceText(50, line.Row * h, line.Text, Kernel.Palette.LightRed);
  for (const HintLine& line : app.RunSettings.Language == 1 ? GermanExtensionHints : EnglishExtensionHints)
    PlaceText(50, line.Row * h, line.Text, Kernel.Palette.LightRed);
  // ShowLoupe reads this flag and stays away while the program is paused over the hints.
  app.Screen.HintsShown = true;
}

void ShowActiveCircleValues(Application& app) {
  const int h = Kernel.Window.CharHeight;
  ShowPictureName(app);
  // Undoes the alignment left by ShowPictureName; without it these lines would end at the left
  // edge instead of starting there.
  SetTextAlignment(0, 0);
  PlaceText(0, 2 * h, " xM = " + FormatReal(FullSize(app, app.Adjustment.ActiveCircle.x), 4.0), Kernel.Palette.White);
  PlaceText(0, 3 * h, " yM = " + FormatReal(FullSize(app, app.Adjustment.ActiveCircle.y), 4.0), Kernel.Palette.White);
  PlaceText(0, 4 * h, "  r = " + FormatReal(FullSize(app, app.Adjustment.ActiveCircle.r), 4.0), Kernel.Palette.White);
}

void ShowFixedCircleValues(Application& app) {
  const int h = Kernel.Window.CharHeight;
  // Also sets the flush-right alignment that all the lines below rely on.
  ShowPictureName(app);
  int p = 100;
  // Circles counts from 1. Four is the full set: a Sun and a Venus circle for each of two images.
  for (int k = 1; k <= app.Adjustment.FixedCircleCount && k <= 4; ++k) {
    const Circle& c = app.Adjustment.Circles[k];
    PlaceText(ScreenMaxX(), p, " Radius = " + FormatReal(FullSize(app, c.r), 3.0), Kernel.Palette.LightRed);
    // At a character height of 16 the lines stand at 100, 118, 136 and the next circle starts at
    // 154. PlaceLoupe reckons with the same spacing and twelve lines.
    p += h + 2;
    PlaceText(ScreenMaxX(), p, " xKm = " + FormatReal(FullSize(app, c.x), 3.0), Kernel.Palette.LightRed);
    p += h + 2;
    PlaceText(ScreenMaxX(), p, " yKm = " + FormatReal(FullSize(app, c.y), 3.0), Kernel.Palette.LightRed);
    p += h + 2;
  }
}
