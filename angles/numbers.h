#pragma once
// Numbers as the user types them, and as the results show them.
#include <string>

// Conversions: errorPos 0 on success, otherwise the 1-based position of
// the first character that cannot be used (1 for the empty text). `value`
// is left unchanged when the text is refused.
void ParseInteger(const std::string& text, int& value, int& errorPos);
void ParseReal(const std::string& text, double& value, int& errorPos);

// Numbers given as command-line options, where a slip must not pass for a
// value: ParseDecimalInteger takes an optional sign and decimal digits only
// (no blanks, no hexadecimal); errorPos and value as for ParseInteger.
void ParseDecimalInteger(const std::string& text, int& value, int& errorPos);
// True when a real number or angle given as an option holds nothing that
// the dialogs' lenient reading would pass over: no blank, a sign only at
// the start or right after an exponent's "e", and a digit after every
// decimal mark ("." or ","), so that "22," is no 22.
bool IsPlainNumberText(const std::string& text);

// spec w.d: d decimals in a field of w + d + 2; spec w: an integer in w characters.
std::string FormatReal(double value, double spec);
