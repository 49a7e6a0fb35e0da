#pragma once
// cairo, opened when the first plot is drawn rather than at start: the
// library brings X11, FreeType and fontconfig, which a command that draws
// nothing (venusfit measure, predict, a reduce without --plot) should not load.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

namespace reduce {

struct CairoApi {
  decltype(&::cairo_arc) arc;
  decltype(&::cairo_create) create;
  decltype(&::cairo_destroy) destroy;
  decltype(&::cairo_fill) fill;
  decltype(&::cairo_fill_preserve) fill_preserve;
  decltype(&::cairo_image_surface_create) image_surface_create;
  decltype(&::cairo_line_to) line_to;
  decltype(&::cairo_move_to) move_to;
  decltype(&::cairo_new_path) new_path;
  decltype(&::cairo_paint) paint;
  decltype(&::cairo_pdf_surface_create) pdf_surface_create;
  decltype(&::cairo_rectangle) rectangle;
  decltype(&::cairo_restore) restore;
  decltype(&::cairo_rotate) rotate;
  decltype(&::cairo_save) save;
  decltype(&::cairo_scale) scale;
  decltype(&::cairo_select_font_face) select_font_face;
  decltype(&::cairo_set_dash) set_dash;
  decltype(&::cairo_set_font_size) set_font_size;
  decltype(&::cairo_set_line_width) set_line_width;
  decltype(&::cairo_set_source_rgb) set_source_rgb;
  decltype(&::cairo_set_source_rgba) set_source_rgba;
  decltype(&::cairo_show_text) show_text;
  decltype(&::cairo_status) status;
  decltype(&::cairo_status_to_string) status_to_string;
  decltype(&::cairo_stroke) stroke;
  decltype(&::cairo_surface_finish) surface_finish;
  decltype(&::cairo_surface_destroy) surface_destroy;
  decltype(&::cairo_surface_status) surface_status;
  decltype(&::cairo_surface_write_to_png) surface_write_to_png;
  decltype(&::cairo_svg_surface_create) svg_surface_create;
  decltype(&::cairo_text_extents) text_extents;
  decltype(&::cairo_translate) translate;
};

// cairo's functions; raises std::runtime_error saying why when the library
// cannot be had.
const CairoApi& Cairo();

}  // namespace reduce
