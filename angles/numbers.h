#pragma once
// Numbers as the user types them, and as the results show them.
#include <string>

// Conversions: errorPos 0 on success, otherwise the 1-based position of
// the first character that cannot be used (1 for the empty text). `value`
// is left unchanged when the text is refused.
void ParseInteger(const std::string& text, int& value, int& errorPos);
void ParseReal(const std::string& text, double& value, int& errorPos);

// spec w.d: d decimals in a field of w + d + 2; spec w: an integer in w characters.
std::string FormatReal(double value, double spec);
