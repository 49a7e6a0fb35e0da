#pragma once
// The bilingual text table and the settings fixed once per run.
#include <string>

#include "app/application.h"

// Stores entries 0 to 24 of both languages and empties 25 to 29.
void FillTexts(Application& app);

// Entry `entry` (0 to 29) in the current Language; German only for
// Language 1, English otherwise. An entry outside the table is an error.
const std::string& Texts(const Application& app, int entry);

// Language from LanguageLetter, HelpEnabled from HelpLetter; number entry
// gives its reasons for a refusal in that language.
void ApplyRunSettingLetters(Application& app);

// The language letter a Linux program takes from its locale: the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty decides; one that
// begins with "de" gives "g" (German), anything else "e" (English).
char LanguageLetterOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

// Why an answer is asked again.
enum class RefusalReason {
  Angle,           // declination that is no angle
  Declination,     // declination outside -90..90 degrees
  SunImages,       // not 1 or 2 Sun images
  TimeDifference,  // not above 0 seconds
  Rotation,        // rotation angle outside -360..360 degrees
  ExposureTime,    // time of exposure that cannot be read or is no time of day
  Factor,          // reduction factor not 1, 2, 4 or 8
  FactorTooLarge,  // the picture would be too large at that factor
  Radius,          // initial radius not above 0
  RadiusOnScreen,  // initial radius that shows as 0 at the reduction factor
  ResultsName,     // results name without a base name
  ResultsNamePlain,  // results name with a folder, a control character, "." or ".."
};
// The reason in the current Language (code page 1252).
const std::string& RefusalText(const Application& app, RefusalReason reason);

// ProgramDirectory := the running executable's folder, as the window host
// found it (Window.ProgramDirectory).
void ComputeProgramDirectory(Application& app);
