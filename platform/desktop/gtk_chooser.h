#pragma once
// The open dialog as GTK's file chooser, loaded at run time as FLTK loads it,
// with the picture filter under a label that lists the extensions, while the
// matching stays blind to letter case.
#include <string>

namespace platform {

enum class GtkChoice { Unavailable, Chosen, Cancelled };

// Shows the chooser titled `title` (UTF-8) in `folder`, `presetFile` selected
// when not empty. Unavailable when GTK cannot be loaded or started: the
// caller then offers FLTK's own chooser.
GtkChoice GtkOpenFile(const std::string& title, const std::string& folder, const std::string& presetFile,
                      std::string& path);

}  // namespace platform
