/*
 * Opens cairo at run time with dlopen, looks up its drawing functions by symbol name and hands the
 * filled table to callers through Cairo(). The first call to Cairo() runs Load(), and the outcome,
 * a table or an error text, stays in a function-local static that later calls share. Load()
 * reports a failure as text, and Cairo() turns that text into an exception.
 */
#include "reduce/cairo_api.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace reduce {

namespace {

constexpr const char* CairoLibrary = "libcairo.so.2";

// Api is fit for use only while Error is empty; otherwise some or all of its pointers are null.
struct LoadedCairo {
  CairoApi Api{};
  std::string Error;  // empty once every function is found
};

// F is deduced from the table's field, so the pointer takes the type that cairo's own header
// declares. Only the first missing name is recorded; later misses keep that message.
template <class F>
void Find(void* library, const char* name, F* f, std::string* error) {
  *f = reinterpret_cast<F>(::dlsym(library, name));
  if (!*f && error->empty()) *error = std::string(CairoLibrary) + " lacks " + name;
}

LoadedCairo Load() {
  LoadedCairo l;
  // RTLD_NOW resolves the library's undefined symbols here, so a broken dependency fails at the
  // open and not in the middle of a drawing.
  void* library = ::dlopen(CairoLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror can return null, and a std::string must not be built from null.
    const char* why = ::dlerror();
    l.Error = why ? why : std::string("cannot open ") + CairoLibrary;
    return l;
  }
  CairoApi& a = l.Api;
  Find(library, "cairo_arc", &a.arc, &l.Error);
  Find(library, "cairo_create", &a.create, &l.Error);
  Find(library, "cairo_destroy", &a.destroy, &l.Error);
  Find(library, "cairo_fill", &a.fill, &l.Error);
  Find(library, "cairo_fill_preserve", &a.fill_preserve, &l.Error);
  Find(library, "cairo_image_surface_create", &a.image_surface_create, &l.Error);
  Find(library, "cairo_line_to", &a.line_to, &l.Error);
  Find(library, "cairo_move_to", &a.move_to, &l.Error);
  Find(library, "cairo_new_path", &a.new_path, &l.Error);
  Find(library, "cairo_paint", &a.paint, &l.Error);
  Find(library, "cairo_pdf_surface_create", &a.pdf_surface_create, &l.Error);
  Find(library, "cairo_rectangle", &a.rectangle, &l.Error);
  Find(library, "cairo_restore", &a.restore, &l.Error);
  Find(library, "cairo_rotate", &a.rotate, &l.Error);
  Find(library, "cairo_save", &a.save, &l.Error);
  Find(library, "cairo_scale", &a.scale, &l.Error);
  Find(library, "cairo_select_font_face", &a.select_font_face, &l.Error);
  Find(library, "cairo_set_dash", &a.set_dash, &l.Error);
  Find(library, "cairo_set_font_size", &a.set_font_size, &l.Error);
  Find(library, "cairo_set_line_width", &a.set_line_width, &l.Error);
  Find(library, "cairo_set_source_rgb", &a.set_source_rgb, &l.Error);
  Find(library, "cairo_set_source_rgba", &a.set_source_rgba, &l.Error);
  Find(library, "cairo_show_text", &a.show_text, &l.Error);
  Find(library, "cairo_status", &a.status, &l.Error);
  Find(library, "cairo_status_to_string", &a.status_to_string, &l.Error);
  Find(library, "cairo_stroke", &a.stroke, &l.Error);
  Find(library, "cairo_surface_finish", &a.surface_finish, &l.Error);
  Find(library, "cairo_surface_destroy", &a.surface_destroy, &l.Error);
  Find(library, "cairo_surface_status", &a.surface_status, &l.Error);
  Find(library, "cairo_surface_write_to_png", &a.surface_write_to_png, &l.Error);
  Find(library, "cairo_svg_surface_create", &a.svg_surface_create, &l.Error);
  Find(library, "cairo_text_extents", &a.text_extents, &l.Error);
  Find(library, "cairo_translate", &a.translate, &l.Error);
  return l;  // the library stays open for the rest of the run
}

}  // namespace

const CairoApi& Cairo() {
  // A failed load is kept as well: Load() has returned normally, so the library is not tried again
  // and each call throws the same message.
  static const LoadedCairo loaded = Load();
  if (!loaded.Error.empty()) throw std::runtime_error("cannot draw the plot: " + loaded.Error);
  return loaded.Api;
}

}  // namespace reduce
