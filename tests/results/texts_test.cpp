/*
 * Checks how the program picks its language and which texts it then shows. The letters in the run
 * settings are turned into a language number and a help flag, and the text lookups read that
 * number from the shared application state. ApplyRunSettingLetters therefore has to be called
 * again after a letter is changed. A separate table covers how a letter is derived from locale
 * variables.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "fixtures/application.h"
#include "app/texts.h"

namespace {

// Each test starts from a fresh application with its texts filled but no letters applied yet, so a
// test applies them or sets the language itself before it looks up a text.
class TextTable : public ::testing::Test {
 protected:
  void SetUp() override {
    FillTexts(FreshApplication());
  }
};

TEST_F(TextTable, FixedLettersGiveEnglishWithHelp) {
  ApplyRunSettingLetters(App());
  EXPECT_EQ(App().RunSettings.Language, 2);
  EXPECT_TRUE(App().RunSettings.HelpEnabled);
  EXPECT_EQ(Texts(App(), 0), "Name of the file in which the results will be written");
  EXPECT_EQ(Texts(App(), 19), "Results:");
  EXPECT_EQ(Texts(App(), 24), "\"Esc\": new input, \"Ctrl-C: program stop !");
}

TEST_F(TextTable, LettersSelectLanguageAndHelp) {
  struct Case {
    char language, help;
    int expectedLanguage;
    bool expectedHelp;
  } cases[] = {{'e', 'y', 2, true}, {'g', 'y', 1, true}, {'G', 'N', 1, false}, {'x', 'n', 2, false}};
  for (const Case& c : cases) {
    App().RunSettings.LanguageLetter = c.language;
    App().RunSettings.HelpLetter = c.help;
    ApplyRunSettingLetters(App());
    EXPECT_EQ(App().RunSettings.Language, c.expectedLanguage) << c.language;
    EXPECT_EQ(App().RunSettings.HelpEnabled, c.expectedHelp) << c.help;
  }
}

TEST_F(TextTable, GermanColumnIsCodePage1252) {
  App().RunSettings.LanguageLetter = 'g';
  ApplyRunSettingLetters(App());
  EXPECT_EQ(Texts(App(), 19), "Ergebnisse");
  EXPECT_EQ(Texts(App(), 5), "Uhrzeit der Aufnahme (UT in hh:mm:00)");
  // One byte 0xE4 for the a-umlaut, not a UTF-8 pair.
  EXPECT_NE(Texts(App(), 17).find("Best\xE4tigung"), std::string::npos);
  // C3 is the byte that starts an a-umlaut in UTF-8, so finding it would mean the table was saved
  // in the wrong encoding.
  EXPECT_EQ(Texts(App(), 17).find('\xC3'), std::string::npos);
}

// The first variable that is set and not empty decides alone, in the order LC_ALL, LC_MESSAGES,
// LANG. So "C" in LC_ALL gives English even when both others are German. The language must be "de"
// itself, alone or before "_" or a similar mark: "d" and "dk_DK" stay English.
TEST(Locale, LanguageLetterAsLinuxProgramsChooseIt) {
  struct Case {
    const char* LcAll;
    const char* LcMessages;
    const char* Lang;
    char Letter;
  } cases[] = {
      {nullptr, nullptr, nullptr, 'e'},
      {nullptr, nullptr, "de_DE.UTF-8", 'g'},
      {nullptr, nullptr, "de", 'g'},
      {nullptr, nullptr, "de_AT@euro", 'g'},
      {nullptr, nullptr, "en_GB.UTF-8", 'e'},
      {nullptr, nullptr, "C", 'e'},
      {nullptr, nullptr, "d", 'e'},
      {nullptr, nullptr, "dk_DK", 'e'},
      {nullptr, "de_CH.UTF-8", "en_US.UTF-8", 'g'},
      {nullptr, "C.UTF-8", "de_DE.UTF-8", 'e'},
      {"C", "de_DE.UTF-8", "de_DE.UTF-8", 'e'},
      {"de_DE", nullptr, "en_US", 'g'},
      // Set but empty counts as not set.
      {"", "", "de_DE.UTF-8", 'g'},
      {"", "en_US", "de_DE.UTF-8", 'e'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LanguageLetterOfLocale(c.LcAll, c.LcMessages, c.Lang), c.Letter)
        << (c.LcAll ? c.LcAll : "-") << " " << (c.LcMessages ? c.LcMessages : "-") << " " << (c.Lang ? c.Lang : "-");
}

TEST_F(TextTable, RefusalReasonsFollowTheLanguage) {
  ApplyRunSettingLetters(App());
  EXPECT_EQ(RefusalText(App(), RefusalReason::Factor), "1, 2, 4 or 8");
  App().RunSettings.LanguageLetter = 'g';
  ApplyRunSettingLetters(App());
  EXPECT_EQ(RefusalText(App(), RefusalReason::Factor), "1, 2, 4 oder 8");
  EXPECT_EQ(RefusalText(App(), RefusalReason::FactorTooLarge), "bei diesem Faktor zu gro\xDF");
  // Walks the reasons by number and takes ResultsNamePlain as the last one. A reason added after
  // it would not be covered until this bound is moved.
  for (int r = 0; r <= static_cast<int>(RefusalReason::ResultsNamePlain); ++r)
    EXPECT_FALSE(RefusalText(App(), static_cast<RefusalReason>(r)).empty()) << r;
}

TEST_F(TextTable, EveryEntryFilledUpTo24AndEmptyAfter) {
  for (int language : {1, 2}) {
    App().RunSettings.Language = static_cast<std::uint8_t>(language);
    // Entries 0 to 24 must have a text in both languages, and the rest of the table must be empty.
    // A text added at 25 needs this bound changed.
    for (int k = 0; k < TextEntryCount; ++k) EXPECT_EQ(Texts(App(), k).empty(), k >= 25) << language << " " << k;
  }
  // An index outside the table is refused with an exception instead of reading past its end.
  EXPECT_THROW(Texts(App(), 30), std::out_of_range);
  EXPECT_THROW(Texts(App(), -1), std::out_of_range);
}

}  // namespace
