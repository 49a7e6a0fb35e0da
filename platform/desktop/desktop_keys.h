#pragma once
// FLTK key numbers to the virtual keys of key-down events, and the
// characters a key event types. Kept apart from the window so that it can be
// checked without a display.
#include <string>
#include <string_view>

#include "platform/host.h"

namespace platform {

struct DesktopKey {
  int VirtualKey = 0;  // 0: no key-down event
  bool Types = false;  // the key can type a character
};

// `key` is Fl::event_key(): the unshifted key, lower case for letters.
DesktopKey VirtualKeyOfFltkKey(int key);

// What a key event types, in code page 1252: `eventText` is
// Fl::event_text() (UTF-8). Alt types nothing; Ctrl+Return and Ctrl+J type
// the line feed (10), as a terminal and the replay host have it, so that
// Ctrl+Return is never taken for Return.
std::string TypedByFltkKey(int key, TShiftState shift, std::string_view eventText);

}  // namespace platform
