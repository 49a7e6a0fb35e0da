#pragma once
// FLTK key numbers to the virtual keys of key-down events. Kept apart from
// the window so that it can be checked without a display.

namespace platform {

struct DesktopKey {
  int VirtualKey = 0;  // 0: no key-down event
  bool Types = false;  // the key can type a character
};

// `key` is Fl::event_key(): the unshifted key, lower case for letters.
DesktopKey VirtualKeyOfFltkKey(int key);

}  // namespace platform
