/*
 * Serves the program's wording in the language of the run. Both languages are stored at once, so
 * Language can be settled after FillTexts without filling again; the lookups read it at each call.
 * Number entry cannot look it up that way and is handed its texts through Kernel.
 */
#include "app/texts.h"

#include <iterator>
#include <stdexcept>

#include "kernel/input.h"
#include "kernel/window.h"
#include "measure/texts.h"

void FillTexts(Application& app) {
  // Entries from measure::TextCount on become empty, so measure::Text is asked only for indices
  // below its count. The rows carry the Language numbers, 1 and 2.
  for (int k = 0; k < TextEntryCount; ++k) {
    app.RunSettings.Table[1][k] = k < measure::TextCount ? measure::Text(k, measure::TextLanguage::German) : "";
    app.RunSettings.Table[2][k] = k < measure::TextCount ? measure::Text(k, measure::TextLanguage::English) : "";
  }
}

const std::string& Texts(const Application& app, int entry) {
  // Checked before indexing, so -1 or TextEntryCount throws. The reference returned points into
  // app and must not outlive it.
  if (entry < 0 || entry >= TextEntryCount) throw std::out_of_range("text entry " + std::to_string(entry));
  return app.RunSettings.Table[app.RunSettings.Language == 1 ? 1 : 2][entry];
}

// The defaults differ: any letter but G or g means English, and any but N or n leaves help on. The
// English branch assigns a default NumberRefusalTexts, which also replaces German texts set by an
// earlier call.
void ApplyRunSettingLetters(Application& app) {
  app.RunSettings.Language = (app.RunSettings.LanguageLetter == 'G' || app.RunSettings.LanguageLetter == 'g') ? 1 : 2;
  app.RunSettings.HelpEnabled = !(app.RunSettings.HelpLetter == 'N' || app.RunSettings.HelpLetter == 'n');
  Kernel.NumberRefusals =
      app.RunSettings.Language == 1 ? NumberRefusalTexts{"ganze Zahl erwartet", "Zahl erwartet"} : NumberRefusalTexts{};
}

char LanguageLetterOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  return measure::LanguageOfLocale(lcAll, lcMessages, lang) == measure::TextLanguage::German ? 'g' : 'e';
}

// The strings are cut before "er" because a hex escape would take the e as another digit.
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
  // Ties the row count to the last enumerator; the order of the rows must be kept by hand, as the
  // reason is the index.
  static_assert(std::size(Table) == static_cast<std::size_t>(RefusalReason::ResultsNamePlain) + 1);
  return Table[static_cast<int>(reason)][app.RunSettings.Language == 1 ? 0 : 1];
}

void ComputeProgramDirectory(Application& app) { app.RunSettings.ProgramDirectory = Kernel.Window.ProgramDirectory; }
