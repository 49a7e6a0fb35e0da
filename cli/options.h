#pragma once
// What the subcommands share: their usage errors, numbers and sites as they
// are typed, the logs they read, and a check that what they printed
// reached standard output.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sky/sky.h"

namespace cli {

struct UsageError {
  std::string Message;
};

// A decimal number as typed: an optional sign, digits, a decimal mark and
// an exponent; no blank, hexadecimal form or trailing text; finite.
bool ReadNumber(const std::string& text, double& value);

// The fields between separators, an empty one after a separator at the end.
std::vector<std::string> Split(const std::string& text, char separator);

// "LAT,LON[,HEIGHT]": latitude and longitude as venusfit reads angles
// ("48.2", "-5d30m"), east positive, taken to -180..180; the height in
// metres from -500 to 10,000. Nothing for anything else.
std::optional<sky::Site> ReadSite(const std::string& text);

// A log's whole text; "-" is standard input. reduce::LogError when it
// cannot be read.
std::string ReadInput(const std::string& path);

// `value` with `decimals` decimals, a "+" in front of positive ones if `sign`.
std::string Fixed(double value, int decimals, bool sign = false);

// `status`, once standard output has taken what was printed; a write that
// failed (a full disk, a closed pipe) is said on `err` and the status is 1.
int Finished(std::ostream& out, std::ostream& err, const std::string& command, int status);

}  // namespace cli
