/*
 * Runs GTK 2's file chooser through function pointers looked up at run time, so nothing here links
 * against GTK. The first call to GtkOpenFile fills one shared table of pointers and starts GTK;
 * later calls reuse the outcome, so a failed start is not tried again. Each call then builds a
 * fresh dialog, blocks until it is answered, copies the chosen name out and handles GTK's
 * remaining events before returning.
 */
#include "platform/desktop/gtk_chooser.h"

#include <FL/filename.H>
#include <dlfcn.h>

#include <clocale>
#include <cstring>
#include <filesystem>

#include "platform/desktop/desktop_host.h"

namespace platform {

namespace {

// The few GTK 2 types and constants used; the library is opened with
// dlopen, so no GTK header is needed at build time.
using GtkWidget = void;
using GtkFileFilter = void;
using gboolean = int;
// GTK fills this struct and passes its address to the filter callback, so the order and types of
// the fields must match GTK 2's own layout.
struct GtkFileFilterInfo {
  int Contains;
  const char* Filename;
  const char* Uri;
  const char* DisplayName;
  const char* MimeType;
};
constexpr int FileChooserActionOpen = 0;
constexpr int FileFilterFilename = 1;
// Passed with the two buttons and handed back by Run. Closing the dialog by other means gives a
// different id, which also counts as cancelled.
constexpr int ResponseAccept = -3;
constexpr int ResponseCancel = -6;

// Outside TheGtk, check Ready before calling through any pointer: it is true only when all
// required symbols were found and gtk_init_check succeeded.
struct Gtk {
  bool Ready = false;
  gboolean (*InitCheck)(int*, char***) = nullptr;
  void (*DisableSetlocale)() = nullptr;
  GtkWidget* (*DialogNew)(const char*, void*, int, const char*, ...) = nullptr;
  GtkFileFilter* (*FilterNew)() = nullptr;
  void (*FilterSetName)(GtkFileFilter*, const char*) = nullptr;
  void (*FilterAddCustom)(GtkFileFilter*, int, gboolean (*)(const GtkFileFilterInfo*, void*), void*,
                          void (*)(void*)) = nullptr;
  void (*FilterAddPattern)(GtkFileFilter*, const char*) = nullptr;
  void (*AddFilter)(GtkWidget*, GtkFileFilter*) = nullptr;
  void (*SetFilter)(GtkWidget*, GtkFileFilter*) = nullptr;
  gboolean (*SetCurrentFolder)(GtkWidget*, const char*) = nullptr;
  gboolean (*SetFilename)(GtkWidget*, const char*) = nullptr;
  int (*Run)(GtkWidget*) = nullptr;
  char* (*GetFilename)(GtkWidget*) = nullptr;
  void (*Destroy)(GtkWidget*) = nullptr;
  gboolean (*EventsPending)() = nullptr;
  gboolean (*MainIteration)() = nullptr;
  void (*Free)(void*) = nullptr;
  void (*KeepAbove)(GtkWidget*, gboolean) = nullptr;  // optional
};

// F is deduced from the member, so the symbol is cast to whatever signature Gtk declares. Nothing
// compares that with the library; a wrong declaration would still compile.
template <typename F>
bool Load(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(library, name));
  return f != nullptr;
}

// Opened and started once; GTK 2 as FLTK 1.3 uses it.
Gtk& TheGtk() {
  static Gtk gtk = [] {
    Gtk g;
    void* library = dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_GLOBAL);
    if (!library) return g;
    // dlsym also searches the libraries GTK depends on, which is how g_free from GLib is found
    // through this handle. The handle stays open because the pointers are used until the program
    // ends.
    const bool all =
        Load(library, "gtk_init_check", g.InitCheck) && Load(library, "gtk_disable_setlocale", g.DisableSetlocale) &&
        Load(library, "gtk_file_chooser_dialog_new", g.DialogNew) && Load(library, "gtk_file_filter_new", g.FilterNew) &&
        Load(library, "gtk_file_filter_set_name", g.FilterSetName) &&
        Load(library, "gtk_file_filter_add_custom", g.FilterAddCustom) &&
        Load(library, "gtk_file_filter_add_pattern", g.FilterAddPattern) &&
        Load(library, "gtk_file_chooser_add_filter", g.AddFilter) &&
        Load(library, "gtk_file_chooser_set_filter", g.SetFilter) &&
        Load(library, "gtk_file_chooser_set_current_folder", g.SetCurrentFolder) &&
        Load(library, "gtk_file_chooser_set_filename", g.SetFilename) && Load(library, "gtk_dialog_run", g.Run) &&
        Load(library, "gtk_file_chooser_get_filename", g.GetFilename) &&
        Load(library, "gtk_widget_destroy", g.Destroy) && Load(library, "gtk_events_pending", g.EventsPending) &&
        Load(library, "gtk_main_iteration", g.MainIteration) && Load(library, "g_free", g.Free);
    if (!all) return g;
    Load(library, "gtk_window_set_keep_above", g.KeepAbove);
    // GTK would set the locale from the environment; numbers are read in
    // the C locale's way.
    g.DisableSetlocale();
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    g.Ready = g.InitCheck(nullptr, nullptr) != 0;
    std::setlocale(LC_ALL, saved.c_str());
    return g;
  }();
  return gtk;
}

// Filename can be null for an entry that is no local file; such an entry is hidden. The folder is
// cut off because IsPictureFileName expects a bare name.
gboolean MatchesPicture(const GtkFileFilterInfo* info, void*) {
  return info && info->Filename && IsPictureFileName(fl_filename_name(info->Filename));
}

}  // namespace

GtkChoice GtkOpenFile(const std::string& title, const std::string& folder, const std::string& presetFile,
                      std::string& path) {
  Gtk& gtk = TheGtk();
  if (!gtk.Ready) return GtkChoice::Unavailable;
  // The button labels and response ids form a variable argument list that GTK reads up to the null
  // pointer.
  GtkWidget* dialog = gtk.DialogNew(title.c_str(), nullptr, FileChooserActionOpen, "gtk-cancel", ResponseCancel,
                                    "gtk-open", ResponseAccept, static_cast<const char*>(nullptr));
  if (!dialog) return GtkChoice::Unavailable;
  // Above the borderless window that fills the screen.
  if (gtk.KeepAbove) gtk.KeepAbove(dialog, 1);
  // The dialog takes over both filters when they are added, so they are not released here.
  GtkFileFilter* pictures = gtk.FilterNew();
  gtk.FilterSetName(pictures, PictureFilterLabel);
  gtk.FilterAddCustom(pictures, FileFilterFilename, MatchesPicture, nullptr, nullptr);
  gtk.AddFilter(dialog, pictures);
  GtkFileFilter* all = gtk.FilterNew();
  gtk.FilterSetName(all, "All Files (*)");
  gtk.FilterAddPattern(all, "*");
  gtk.AddFilter(dialog, all);
  gtk.SetFilter(dialog, pictures);
  if (!folder.empty()) gtk.SetCurrentFolder(dialog, folder.c_str());
  // Folder "/home/a" with preset "b.fits" selects "/home/a/b.fits"; an absolute presetFile would
  // replace the folder.
  if (!presetFile.empty()) gtk.SetFilename(dialog, (std::filesystem::path(folder) / presetFile).c_str());

  GtkChoice choice = GtkChoice::Cancelled;
  if (gtk.Run(dialog) == ResponseAccept) {
    // GTK allocates the name, so it goes back through g_free once copied. A null name leaves path
    // untouched and the choice cancelled.
    if (char* name = gtk.GetFilename(dialog)) {
      path = name;
      gtk.Free(name);
      choice = path.empty() ? GtkChoice::Cancelled : GtkChoice::Chosen;
    }
  }
  gtk.Destroy(dialog);
  // Let the dialog leave the screen before the window draws again.
  while (gtk.EventsPending()) gtk.MainIteration();
  return choice;
}

}  // namespace platform
