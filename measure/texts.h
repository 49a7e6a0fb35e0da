#pragma once
// The program's texts in its two languages, and the answers a run offers
// first: shared by the window and the command line, so that both write the
// same labels into the same files.
#include <string>

#include "measure/language.h"
#include "measure/results.h"

namespace measure {

// Entries 0 to 24 of the text table, in code page 1252.
constexpr int TextCount = 25;
const char* Text(int entry, TextLanguage language);

// The language a Linux program takes from its locale: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty decides; one that begins
// with "de" gives German, anything else (or none) English.
TextLanguage LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

// The labels of the results screen and files in `language`.
ResultsLabels ResultsLabelsOf(TextLanguage language);

// The answers the first input sequence of a run offers, as typed.
struct DefaultInputTexts {
  std::string PictureName = "Ostel0800.jpg";
  std::string ExposureTime = "8:00:00";
  std::string Declination = "22.7";
  std::string SunImageCount = "2";
  std::string TimeDifference = "150";
  std::string RotationAngle = "0.0";
  std::string PictureLeft = "0";
  std::string PictureTop = "0";
  std::string InitialRadius = "400";
  std::string ReductionFactor = "2";
  std::string ResultsFileName = "venus.txt";
};

}  // namespace measure
