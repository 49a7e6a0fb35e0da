#pragma once
// The bilingual text table and the settings fixed once per run.
#include <array>
#include <cstdint>
#include <string>

constexpr int TextEntryCount = 30;

struct RunSettingsState {
  // Texts[language][entry]; language 1 German, 2 English (0 unused).
  // No "{}": the strings start empty anyway, and clang 14 cannot compile it.
  std::array<std::array<std::string, TextEntryCount>, 3> Table;
  std::uint8_t Language = 0;
  char LanguageLetter = 'e';  // "G" or "g" would select German
  char HelpLetter = 'y';      // "N" or "n" would switch the help off
  bool HelpEnabled = false;
  std::string ProgramDirectory;  // with its trailing "/"
};

extern RunSettingsState RunSettings;

extern std::uint8_t& Language;
extern char& LanguageLetter;
extern char& HelpLetter;
extern bool& HelpEnabled;
extern std::string& ProgramDirectory;

// Back to the start-up state: empty table, Language 0, the fixed letters.
void ResetRunSettings();

// Stores entries 0 to 24 of both languages and empties 25 to 29.
void FillTexts();

// Entry `entry` (0 to 29) in the current Language; German only for
// Language 1, English otherwise. An entry outside the table is an error.
const std::string& Texts(int entry);

// Language from LanguageLetter, HelpEnabled from HelpLetter.
void ApplyRunSettingLetters();

// ProgramDirectory := the running executable's folder, as the window host
// found it (Window.ProgramDirectory).
void ComputeProgramDirectory();
