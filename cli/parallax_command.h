#pragma once
// `venusfit parallax`: two or more stations' positions reduced together for
// the planet's parallax, and from it the astronomical unit.
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Runs the command on `args` (the words after "parallax"). Returns 0 on
// success, 1 when a log cannot be read or the stations cannot be reduced,
// 2 for a usage error.
int ParallaxCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const ParallaxUsage;

}  // namespace cli
