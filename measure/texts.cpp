/*
 * Keeps the program's texts as German and English pairs in one table and looks them up by number.
 * The language is picked from three locale strings, then passed with an entry number to the
 * lookup, which returns one half of the pair. The results labels come through that same lookup.
 * Entries are known by position alone, so inserting or moving a text shifts what the later numbers
 * mean.
 */
#include "measure/texts.h"

#include <stdexcept>

namespace measure {

namespace {

struct TextPair {
  const char* German;
  const char* English;
};

// Code page 1252 bytes: "\xE4" is a-umlaut.
constexpr TextPair TextEntries[TextCount] = {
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

const char* Text(int entry, TextLanguage language) {
  // The last valid entry is 24; 25 or -1 throws before the table is read. The pointer returned is
  // to a string literal, so it stays valid for the whole run and must not be freed.
  if (entry < 0 || entry >= TextCount) throw std::out_of_range("text entry " + std::to_string(entry));
  return language == TextLanguage::German ? TextEntries[entry].German : TextEntries[entry].English;
}

TextLanguage LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (!value || !*value) continue;
    // The first non-empty value settles it even if a later one differs: lcAll "C" with lang
    // "de_DE" gives English. For a lone "d", value[1] is the terminating zero, hence English.
    return value[0] == 'd' && value[1] == 'e' ? TextLanguage::German : TextLanguage::English;
  }
  return TextLanguage::English;
}

ResultsLabels ResultsLabelsOf(TextLanguage language) {
  // Members are filled by position, so this order must follow that of ResultsLabels.
  return {Text(19, language), Text(14, language), Text(20, language),
          Text(21, language), Text(22, language), Text(24, language)};
}

}  // namespace measure
