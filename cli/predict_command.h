#pragma once
// `venusfit predict`: a transit's contacts and the planet's predicted
// positions, geocentric or for a site, as text or JSON.
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Runs the command on `args` (the words after "predict"). Returns 0 on
// success, 1 when the date has no transit or the sky cannot be computed, 2
// for a usage error (the usage text follows the message on `err`).
int PredictCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const PredictUsage;

}  // namespace cli
