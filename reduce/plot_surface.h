#pragma once
// What the station's and the campaign's plots share: the file by its
// extension through cairo, their type, and round steps for their scales.
#include <functional>
#include <string>

#include <cairo.h>

namespace reduce {

// Whether the name ends in .png, .svg or .pdf (any letter case).
bool PlotFormatKnown(const std::string& path);

// A page of width x height points drawn by `draw` into the file `path`, a
// PNG, SVG or PDF by its extension; std::runtime_error when the file cannot
// be written or its extension names no format.
void WriteCairoFile(const std::string& path, double width, double height, const std::function<void(cairo_t*)>& draw);

// Text at (x, y) in the plots' face; `align` 0 left, 0.5 centred, 1 right.
void PlotText(cairo_t* cr, double x, double y, const std::string& s, double size, double align = 0,
              bool bold = false);

// The Sun's disc centred at (x, y) with radius r, as an upright picture
// shows it (north up, west right), its rim and the N, W and E marks.
void DrawSunDisc(cairo_t* cr, double x, double y, double r);

// 1, 2 or 5 times a power of ten, at or below x.
double RoundDown125(double x);

}  // namespace reduce
