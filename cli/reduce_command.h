#pragma once
// `venusfit reduce`: one station's measured positions against the
// ephemeris for its site, with the station's unknowns fitted.
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Runs the command on `args` (the words after "reduce"). Returns 0 on
// success, 1 when a log cannot be read or reduced, 2 for a usage error.
int ReduceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const ReduceUsage;

}  // namespace cli
