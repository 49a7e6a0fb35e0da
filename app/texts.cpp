#include "app/texts.h"

#include <iterator>
#include <stdexcept>

#include "kernel/input.h"
#include "kernel/window.h"

namespace {

struct TextPair {
  const char* German;
  const char* English;
};

// Code page 1252 bytes: "\xE4" is a-umlaut.
constexpr TextPair TextEntries[25] = {
    {"Name der Ergebnisdatei", "Name of the file in which the results will be written"},
    {"Positionsmessung auf doppelt oder einfach belichteten Transitfotos",
     "Position measurement on double or single exposed transit photographs"},
    {"durch Anpassen von Kreisen", "by fitting circles"},
    {"Ein Programm des Projekts venusfit", "A program of the venusfit project"},
    {"Name des Bildes (mit Extension)", "Name of the picture (incl. Extension)"},
    {"Uhrzeit der Aufnahme (UT in hh:mm:00)", "Time of exposure (UT in hh:mm:ss)"},
    {"Deklination der Sonne am Aufnahmetag in Grad", "Declination of the Sun on exposure day in degrees"},
    {"Anzahl der Sonnenbilder auf dem Foto", "Number of pictures of the Sun on the photo"},
    {"Zeitdifferenz zweischen den Aufnahmen in Sekunden", "Time difference between the pictures in seconds"},
    {"Drehwinkel in Grad", "Rotation angle in degrees"},
    {"hor. Position des Bildes", "horizontal pixel position of the upper left edge of the picture"},
    {"vert. Position des Bildes", "vertical position of the upper left edge of the picture"},
    {"Anfangsradius des Kreises", "Initial pixel radius of the circle"},
    {" Anpassung des Kreises an ", " Adjustment of the circle to "},
    {"Sonne", "Sun"},
    {"Sonne 1", "Sun 1"},
    {"Sonne 2", "Sun 2"},
    {" mit Cursor- und Bild-Tasten, \"Return\": Best\xE4tigung, \"F1\": Hilfe, \"Esc\": Abbruch",
     " with cursor and page keys, \"Return\": confirmation, \"F1\": Help, \"Esc\": break"},
    {" \"Esc\": neue Eingabe", " \"Esc\": new input"},
    {"Ergebnisse", "Results:"},
    {"Positionswinkel", "position angle"},
    {"Winkelradius der Sonne", "angular radius of the Sun:"},
    {"Richtung der Verschiebung:", "angle of displacement:"},
    {"Verkleinerungsfaktor (1,2,4,8)", "Factor of size reduction (1,2,4,8)"},
    {"\"F1\": Hilfe, \"Esc\": neue Eingabe !", "\"Esc\": new input, \"Ctrl-C: program stop !"},
};

}  // namespace

void FillTexts(Application& app) {
  for (int k = 0; k < TextEntryCount; ++k) {
    app.RunSettings.Table[1][k] = k < 25 ? TextEntries[k].German : "";
    app.RunSettings.Table[2][k] = k < 25 ? TextEntries[k].English : "";
  }
}

const std::string& Texts(const Application& app, int entry) {
  if (entry < 0 || entry >= TextEntryCount) throw std::out_of_range("text entry " + std::to_string(entry));
  return app.RunSettings.Table[app.RunSettings.Language == 1 ? 1 : 2][entry];
}

void ApplyRunSettingLetters(Application& app) {
  app.RunSettings.Language = (app.RunSettings.LanguageLetter == 'G' || app.RunSettings.LanguageLetter == 'g') ? 1 : 2;
  app.RunSettings.HelpEnabled = !(app.RunSettings.HelpLetter == 'N' || app.RunSettings.HelpLetter == 'n');
  Kernel.NumberRefusals =
      app.RunSettings.Language == 1 ? NumberRefusalTexts{"ganze Zahl erwartet", "Zahl erwartet"} : NumberRefusalTexts{};
}

char LanguageLetterOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (!value || !*value) continue;
    return value[0] == 'd' && value[1] == 'e' ? 'g' : 'e';
  }
  return 'e';
}

const std::string& RefusalText(const Application& app, RefusalReason reason) {
  // German, English; code page 1252 ("\xDF" sharp s, "\xF6" o-umlaut).
  static const std::string Table[][2] = {
      {"Winkel in Grad erwartet", "angle in degrees expected"},
      {"zwischen -90 und 90 Grad", "between -90 and 90 degrees"},
      {"1 oder 2", "1 or 2"},
      {"muss gr\xF6\xDF" "er als 0 sein", "must be above 0"},
      {"zwischen -360 und 360 Grad", "between -360 and 360 degrees"},
      {"Uhrzeit 0:00:00 bis 23:59:59 erwartet", "time 0:00:00 to 23:59:59 expected"},
      {"1, 2, 4 oder 8", "1, 2, 4 or 8"},
      {"bei diesem Faktor zu gro\xDF", "too large at this factor"},
      {"muss gr\xF6\xDF" "er als 0 sein", "must be above 0"},
      {"mindestens der Verkleinerungsfaktor", "at least the reduction factor"},
      {"ein Name fehlt", "a name is needed"},
      {"nur ein Dateiname, ohne / und Steuerzeichen", "a plain file name, without / or control characters"},
  };
  static_assert(std::size(Table) == static_cast<std::size_t>(RefusalReason::ResultsNamePlain) + 1);
  return Table[static_cast<int>(reason)][app.RunSettings.Language == 1 ? 0 : 1];
}

void ComputeProgramDirectory(Application& app) { app.RunSettings.ProgramDirectory = Kernel.Window.ProgramDirectory; }
