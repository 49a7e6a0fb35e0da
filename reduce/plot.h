#pragma once
// The station's reduction drawn: the Sun's disc with the predicted and the
// fitted track, each measured position with its error ellipse (both
// magnified, by a factor the plot states), the contacts; below, O - C along
// and across the track against time with 1-sigma bars. PNG, SVG or PDF by
// the file name's extension, through cairo.
#include <string>

#include "reduce/plot_surface.h"
#include "reduce/station.h"

namespace reduce {

// Writes the plot; std::runtime_error when the file cannot be written or
// its extension names no format.
void WritePlot(const std::string& path, const Ephemeris& ephemeris, const StationResult& result,
               const std::string& planet, const std::string& date);

}  // namespace reduce
