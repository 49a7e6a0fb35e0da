#include "app/hints.h"

#include <array>
#include <string>

#include "app/adjustment_state.h"
#include "app/inputs.h"
#include "app/texts.h"
#include "kernel/drawing.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"

namespace {

struct HintLine {
  int Row;  // in character heights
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

constexpr std::array<HintLine, 8> EnglishExtensionHints{{
    {21, "Beyond these keys"},
    {22, "================="},
    {24, "                \"f\": Fit the circle to its image"},
    {25, "                \"z\": Loupe on or off"},
    {26, "        \"Backspace\": Take back the last confirmation"},
    {27, "                \"r\": The results again (after the last circle)"},
    {28, "      \"Mouse, drag\": Circle follows the pointer"},
    {29, "     \"Mouse, wheel\": Radius + 1 / - 1 per notch"},
}};

// A circle value in pixels of the full-size photograph; 64-bit so that no
// coordinate can overflow on the way.
double FullSize(int value) {
  return static_cast<double>(static_cast<long long>(value) * MeasurementInputs.ReductionFactor);
}

void ShowPictureName() {
  SetTextAlignment(2, 0);
  PlaceText(ScreenMaxX(), 2 * Window.CharHeight, MeasurementInputs.PictureName, White);
}

}  // namespace

void ShowOperatingHints() {
  SetFill(255, Black, Black);
  FillBox(0, 0, ScreenMaxX(), ScreenMaxY());
  SetTextAlignment(0, 0);
  const int h = Window.CharHeight;
  for (const HintLine& line : Language == 1 ? GermanHints : EnglishHints) PlaceText(50, line.Row * h, line.Text, LightRed);
  for (const HintLine& line : Language == 1 ? GermanExtensionHints : EnglishExtensionHints)
    PlaceText(50, line.Row * h, line.Text, LightRed);
  HintsShown = true;
}

void ShowActiveCircleValues() {
  const int h = Window.CharHeight;
  ShowPictureName();
  SetTextAlignment(0, 0);
  PlaceText(0, 2 * h, " xM = " + FormatReal(FullSize(ActiveCircle.x), 4.0), White);
  PlaceText(0, 3 * h, " yM = " + FormatReal(FullSize(ActiveCircle.y), 4.0), White);
  PlaceText(0, 4 * h, "  r = " + FormatReal(FullSize(ActiveCircle.r), 4.0), White);
}

void ShowFixedCircleValues() {
  const int h = Window.CharHeight;
  ShowPictureName();
  int p = 100;
  for (int k = 1; k <= FixedCircleCount && k <= 4; ++k) {
    const Circle& c = Circles[k];
    PlaceText(ScreenMaxX(), p, " Radius = " + FormatReal(FullSize(c.r), 3.0), LightRed);
    p += h + 2;
    PlaceText(ScreenMaxX(), p, " xKm = " + FormatReal(FullSize(c.x), 3.0), LightRed);
    p += h + 2;
    PlaceText(ScreenMaxX(), p, " yKm = " + FormatReal(FullSize(c.y), 3.0), LightRed);
    p += h + 2;
  }
}
