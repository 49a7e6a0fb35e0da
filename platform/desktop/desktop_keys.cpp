#include "platform/desktop/desktop_keys.h"

#include <FL/Enumerations.H>

#include "platform/host.h"
#include "platform/replay.h"

namespace platform {

namespace {

// Virtual keys the key translation has no code for; only their values
// matter, so that none of them is taken for a navigation key.
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_SNAPSHOT = 0x2C;
constexpr int VK_LWIN = 0x5B;
constexpr int VK_RWIN = 0x5C;
constexpr int VK_APPS = 0x5D;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F13 = 0x7C;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
constexpr int VK_OEM_1 = 0xBA;       // ; :
constexpr int VK_OEM_PLUS = 0xBB;    // = +
constexpr int VK_OEM_COMMA = 0xBC;   // , <
constexpr int VK_OEM_MINUS = 0xBD;   // - _
constexpr int VK_OEM_PERIOD = 0xBE;  // . >
constexpr int VK_OEM_2 = 0xBF;       // / ?
constexpr int VK_OEM_3 = 0xC0;       // ` ~
constexpr int VK_OEM_4 = 0xDB;       // [ {
constexpr int VK_OEM_5 = 0xDC;       // \ |
constexpr int VK_OEM_6 = 0xDD;       // ] }
constexpr int VK_OEM_7 = 0xDE;       // ' "
constexpr int VK_OEM_102 = 0xE2;     // < > beside the left Shift

// The key of a US keyboard that types `c` unshifted, for keys whose event
// carries the character itself (punctuation, or a symbol that a layout puts
// on a key of its own).
int OemKey(int c) {
  switch (c) {
    case ';': case ':': return VK_OEM_1;
    case '=': case '+': return VK_OEM_PLUS;
    case ',': return VK_OEM_COMMA;
    case '-': case '_': return VK_OEM_MINUS;
    case '.': return VK_OEM_PERIOD;
    case '/': case '?': return VK_OEM_2;
    case '`': case '~': return VK_OEM_3;
    case '[': case '{': return VK_OEM_4;
    case '\\': case '|': return VK_OEM_5;
    case ']': case '}': return VK_OEM_6;
    case '\'': case '"': return VK_OEM_7;
    case '<': case '>': return VK_OEM_102;
    default: return 0;  // !, %, and the rest: shifted digits on a US keyboard
  }
}

}  // namespace

DesktopKey VirtualKeyOfFltkKey(int key) {
  if (key > FL_F && key <= FL_F + 12) return {VK_F1 + key - FL_F - 1, false};
  if (key > FL_F + 12 && key <= FL_F_Last) return {VK_F13 + key - FL_F - 13, false};
  switch (key) {
    case FL_Left: return {VK_LEFT, false};
    case FL_Right: return {VK_RIGHT, false};
    case FL_Up: return {VK_UP, false};
    case FL_Down: return {VK_DOWN, false};
    case FL_Home: return {VK_HOME, false};
    case FL_End: return {VK_END, false};
    case FL_Page_Up: return {VK_PRIOR, false};
    case FL_Page_Down: return {VK_NEXT, false};
    case FL_Insert: return {VK_INSERT, false};
    case FL_Delete: return {VK_DELETE, false};
    case FL_Enter:
    case FL_KP_Enter: return {VK_RETURN, true};
    case FL_Escape: return {VK_ESCAPE, true};
    case FL_BackSpace: return {VK_BACK, true};
    case FL_Tab: return {VK_TAB, true};
    case FL_Shift_L:
    case FL_Shift_R: return {VK_SHIFT, false};
    case FL_Control_L:
    case FL_Control_R: return {VK_CONTROL, false};
    case FL_Alt_L:
    case FL_Alt_R: return {VK_MENU, false};
    case FL_Meta_L: return {VK_LWIN, false};
    case FL_Meta_R: return {VK_RWIN, false};
    case FL_Menu: return {VK_APPS, false};
    case FL_Pause: return {VK_PAUSE, false};
    case FL_Print: return {VK_SNAPSHOT, false};
    case FL_Caps_Lock: return {VK_CAPITAL, false};
    case FL_Num_Lock: return {VK_NUMLOCK, false};
    case FL_Scroll_Lock: return {VK_SCROLL, false};
    default: break;
  }
  // The keypad types its characters whatever Num Lock says.
  if (key >= FL_KP && key <= FL_KP_Last) {
    const int c = key - FL_KP;
    if (c >= '0' && c <= '9') return {VK_NUMPAD0 + c - '0', true};
    switch (c) {
      case '*': return {VK_MULTIPLY, true};
      case '+': return {VK_ADD, true};
      case '-': return {VK_SUBTRACT, true};
      case '.':
      case ',': return {VK_DECIMAL, true};
      case '/': return {VK_DIVIDE, true};
      default: return {0, true};
    }
  }
  if (key >= 'a' && key <= 'z') return {key - 'a' + 'A', true};
  if (key >= '0' && key <= '9') return {key, true};
  if (key == ' ') return {VK_SPACE, true};
  if (key > ' ' && key < 127) return {OemKey(key), true};
  // Letters of other alphabets and dead keys type; their key has no code here.
  if (key >= 127 && (key < 0xFE00 || key > 0xFFFF)) return {0, true};
  return {0, false};
}

std::string TypedByFltkKey(int key, TShiftState shift, std::string_view eventText) {
  if (!VirtualKeyOfFltkKey(key).Types || (shift & ssAlt)) return "";
  if ((shift & ssCtrl) && (key == FL_Enter || key == FL_KP_Enter || key == 'j')) return "\n";
  return Utf8ToCp1252(std::string(eventText));
}

}  // namespace platform
