/*
 * Turns a drawing callback into a PNG, SVG or PDF file with cairo and supplies helpers for such
 * callbacks. WriteCairoFile picks the surface by extension, runs the callback on it and reports a
 * failed status as an exception. DrawSunDisc and PlotText draw under the context's current matrix;
 * PlotText also uses its current colour, so callers set that first.
 */
#include "reduce/plot_surface.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "reduce/cairo_api.h"

namespace reduce {

namespace {

constexpr const char* Font = "Liberation Sans";

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, so the char goes through unsigned
  // char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool PlotFormatKnown(const std::string& path) {
  const std::string l = Lower(path);
  return EndsWith(l, ".png") || EndsWith(l, ".svg") || EndsWith(l, ".pdf");
}

void WriteCairoFile(const std::string& path, double width, double height, const std::function<void(cairo_t*)>& draw) {
  const std::string l = Lower(path);
  cairo_surface_t* surface = nullptr;
  const bool png = EndsWith(l, ".png");
  // A PNG at 1.5 pixels to the point keeps the small type readable.
  const double scale = png ? 1.5 : 1.0;
  if (png)
    surface = Cairo().image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * scale),
                                         static_cast<int>(height * scale));
  else if (EndsWith(l, ".svg"))
    surface = Cairo().svg_surface_create(path.c_str(), width, height);
  else if (EndsWith(l, ".pdf"))
    surface = Cairo().pdf_surface_create(path.c_str(), width, height);
  else
    throw std::runtime_error("the plot " + path + " must end in .png, .svg or .pdf");
  // The guard comes before the status check because cairo returns an error surface, not null, and
  // that has to be destroyed as well.
  std::unique_ptr<cairo_surface_t, decltype(CairoApi::surface_destroy)> guard(surface, Cairo().surface_destroy);
  if (Cairo().surface_status(surface) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write the plot " + path + ": " +
                             Cairo().status_to_string(Cairo().surface_status(surface)));
  cairo_t* cr = Cairo().create(surface);
  Cairo().scale(cr, scale, scale);
  draw(cr);
  // Drawing errors stay in the context, so the status is read before destroy releases it.
  const cairo_status_t drawn = Cairo().status(cr);
  Cairo().destroy(cr);
  cairo_status_t status = drawn;
  if (png && status == CAIRO_STATUS_SUCCESS) status = Cairo().surface_write_to_png(surface, path.c_str());
  // Finishing writes out what an SVG or PDF surface still holds, which can fail, so the surface's
  // status is asked once more afterwards.
  Cairo().surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = Cairo().surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write the plot " + path + ": " + Cairo().status_to_string(status));
}

void DrawSunDisc(cairo_t* cr, double x, double y, double r) {
  Cairo().set_source_rgb(cr, 1.0, 0.93, 0.72);
  Cairo().arc(cr, x, y, r, 0, 2 * M_PI);
  Cairo().fill_preserve(cr);
  Cairo().set_source_rgb(cr, 0.55, 0.4, 0.1);
  Cairo().set_line_width(cr, 1.5);
  Cairo().stroke(cr);
  Cairo().set_source_rgb(cr, 0.3, 0.3, 0.3);
  PlotText(cr, x, y - r - 8, "N", 12, 0.5);
  PlotText(cr, x + r + 8, y + 4, "W", 12, 0);
  PlotText(cr, x - r - 18, y + 4, "E", 12, 0);
}

void PlotText(cairo_t* cr, double x, double y, const std::string& s, double size, double align, bool bold) {
  Cairo().select_font_face(cr, Font, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  Cairo().set_font_size(cr, size);
  cairo_text_extents_t e;
  Cairo().text_extents(cr, s.c_str(), &e);
  // At align 0.5 a text 200 wide asked for at x = 450 starts at 350.
  Cairo().move_to(cr, x - align * e.x_advance, y);
  Cairo().show_text(cr, s.c_str());
  // Text leaves a current point, from which the next arc would draw a line.
  Cairo().new_path(cr);
}

double RoundDown125(double x) {
  // x must be positive for the logarithm. For 0.63 the power is 0.1 and m is 6.3, giving 0.5; for
  // 11.9 they are 10 and 1.19, giving 10.
  const double p = std::pow(10.0, std::floor(std::log10(x)));
  const double m = x / p;
  return (m >= 5 ? 5 : m >= 2 ? 2 : 1) * p;
}

}  // namespace reduce
