#pragma once
// A campaign drawn: the Sun's disc with every station's track at the fitted
// parallax scale, their separation from the stations' mean track magnified,
// the measured positions with their error ellipses (magnified further);
// below, each station's across-track separation from that mean against
// time: the fitted parallax curve, the one of the IAU astronomical unit, and
// the measurements. PNG, SVG or PDF by the file name's extension.
#include <string>
#include <vector>

#include "reduce/parallax.h"

namespace reduce {

struct ParallaxPlotStation {
  std::string Name;
  sky::Site Site;
  double Greatest = 0;
};

// std::runtime_error when the file cannot be written.
void WriteParallaxPlot(const std::string& path, sky::Planet planet, const std::vector<ParallaxPlotStation>& stations,
                       const ParallaxResult& result, const std::string& date);

}  // namespace reduce
