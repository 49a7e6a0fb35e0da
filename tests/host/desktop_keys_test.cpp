// The desktop window's key numbers as virtual keys: only the real
// navigation and function keys may reach the key buffer through key-down.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>

#include "kernel/keys.h"
#include "platform/desktop/desktop_keys.h"
#include "platform/host.h"
#include "platform/replay.h"

using namespace platform;

namespace {

struct FltkKeyCase {
  const char* What;
  int FltkKey;
  int VirtualKey;
  bool Types;
};

TEST(DesktopKeys, FltkKeysAsVirtualKeys) {
  const FltkKeyCase cases[] = {
      {"a", 'a', 'A', true},
      {"z", 'z', 'Z', true},
      {"0", '0', '0', true},
      {"9", '9', '9', true},
      {"space", ' ', VK_SPACE, true},
      {"minus", '-', 0xBD, true},
      {"equals", '=', 0xBB, true},
      {"comma", ',', 0xBC, true},
      {"period", '.', 0xBE, true},
      {"slash", '/', 0xBF, true},
      {"semicolon", ';', 0xBA, true},
      {"apostrophe", '\'', 0xDE, true},
      {"bracket", '[', 0xDB, true},
      {"backslash", '\\', 0xDC, true},
      {"less than (key beside Shift)", '<', 0xE2, true},
      {"percent on a key of its own", '%', 0, true},
      {"exclamation mark on a key of its own", '!', 0, true},
      {"a-umlaut", 0xE4, 0, true},
      {"keypad 5", FL_KP + '5', 0x65, true},
      {"keypad minus", FL_KP + '-', 0x6D, true},
      {"keypad plus", FL_KP + '+', 0x6B, true},
      {"keypad Enter", FL_KP_Enter, VK_RETURN, true},
      {"F1", FL_F + 1, VK_F1, false},
      {"F12", FL_F + 12, VK_F12, false},
      {"F13", FL_F + 13, 0x7C, false},
      {"Left", FL_Left, VK_LEFT, false},
      {"Page Up", FL_Page_Up, VK_PRIOR, false},
      {"Page Down", FL_Page_Down, VK_NEXT, false},
      {"Home", FL_Home, VK_HOME, false},
      {"End", FL_End, VK_END, false},
      {"Insert", FL_Insert, VK_INSERT, false},
      {"Delete", FL_Delete, VK_DELETE, false},
      {"Return", FL_Enter, VK_RETURN, true},
      {"Escape", FL_Escape, VK_ESCAPE, true},
      {"Backspace", FL_BackSpace, VK_BACK, true},
      {"Tab", FL_Tab, VK_TAB, true},
      {"Shift", FL_Shift_L, VK_SHIFT, false},
      {"Control", FL_Control_R, VK_CONTROL, false},
      {"Alt", FL_Alt_L, VK_MENU, false},
      {"Print", FL_Print, 0x2C, false},
      {"a mouse button", FL_Button + 1, 0, false},
  };
  for (const auto& c : cases) {
    const DesktopKey k = VirtualKeyOfFltkKey(c.FltkKey);
    EXPECT_EQ(k.VirtualKey, c.VirtualKey) << c.What;
    EXPECT_EQ(k.Types, c.Types) << c.What;
  }
}

// Every key that types a printable character, and every keypad key, gives
// no key-down code, with or without Shift: the character alone arrives.
TEST(DesktopKeys, TypingKeysGiveNoKeyDownCode) {
  std::vector<int> keys;
  for (int c = 33; c < 127; ++c) keys.push_back(c);
  for (int c = FL_KP; c <= FL_KP_Last; ++c) keys.push_back(c);
  for (int c = 0xA0; c < 0x100; ++c) keys.push_back(c);
  for (int key : keys)
    for (TShiftState shift : {TShiftState{0}, ssShift}) {
      const DesktopKey k = VirtualKeyOfFltkKey(key);
      EXPECT_EQ(TranslateKey(k.VirtualKey, shift), 0) << "FLTK key " << key << " as virtual key " << k.VirtualKey;
    }
}

// The characters a key event types: Ctrl+Return and Ctrl+J type the line
// feed, as in a replay, so that neither confirms a circle like Return.
TEST(DesktopKeys, TypedCharacters) {
  struct Case {
    const char* What;
    int FltkKey;
    TShiftState Shift;
    const char* EventText;  // what FLTK reports, UTF-8
    const char* Typed;      // code page 1252
    const char* ReplayName;
  };
  const Case cases[] = {
      {"Return", FL_Enter, 0, "\r", "\r", "Return"},
      {"Ctrl+Return", FL_Enter, ssCtrl, "\r", "\n", "Ctrl+Return"},
      {"Ctrl+keypad Enter", FL_KP_Enter, ssCtrl, "\r", "\n", "Ctrl+Return"},
      {"Ctrl+J", 'j', ssCtrl, "\n", "\n", "Ctrl+j"},
      {"Ctrl+J without a text", 'j', ssCtrl, "", "\n", "Ctrl+j"},
      {"Ctrl+M", 'm', ssCtrl, "\r", "\r", "Ctrl+m"},
      {"Shift+Return", FL_Enter, ssShift, "\r", "\r", "Shift+Return"},
      {"Alt+Return", FL_Enter, ssAlt, "\r", "", "Alt+Return"},
      {"a-umlaut", 0xE4, 0, "\xC3\xA4", "\xE4", "\xC3\xA4"},
      {"p", 'p', 0, "p", "p", "p"},
      {"F1", FL_F + 1, 0, "", "", "F1"},
  };
  for (const auto& c : cases) {
    const std::string typed = TypedByFltkKey(c.FltkKey, c.Shift, c.EventText);
    EXPECT_EQ(typed, c.Typed) << c.What;
    // The recorded name replays to the same key code.
    const DesktopKey k = VirtualKeyOfFltkKey(c.FltkKey);
    const std::string name = KeyName(k.VirtualKey, c.Shift, typed.size() == 1 ? static_cast<std::uint8_t>(typed[0]) : 0);
    EXPECT_EQ(name, c.ReplayName) << c.What;
    const auto stroke = KeyFromName(name);
    ASSERT_TRUE(stroke) << c.What;
    EXPECT_EQ(stroke->Types ? std::string(1, static_cast<char>(stroke->Character)) : std::string(), typed) << c.What;
  }
}

// A recorded session names a typed punctuation key by its character, as the
// replay reader expects, and never as a navigation key.
TEST(DesktopKeys, RecordedNames) {
  struct Case {
    int FltkKey;
    TShiftState Shift;
    std::uint8_t Typed;
    const char* Name;
  };
  const Case cases[] = {
      {'-', 0, '-', "-"},      {'5', ssShift, '%', "%"},    {'1', ssShift, '!', "!"},
      {'\'', 0, '\'', "'"},    {FL_KP + '-', 0, '-', "-"},  {FL_KP + '7', 0, '7', "7"},
      {FL_Insert, 0, 0, "Insert"}, {'p', 0, 'p', "p"},      {FL_F + 9, 0, 0, "F9"},
  };
  for (const auto& c : cases) {
    const DesktopKey k = VirtualKeyOfFltkKey(c.FltkKey);
    EXPECT_EQ(KeyName(k.VirtualKey, c.Shift, c.Typed), c.Name) << c.Name;
  }
}

}  // namespace
