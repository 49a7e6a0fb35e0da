#pragma once
// The key buffer: key events of the main window become one-byte key codes
// (1-12 F1-F12, 13-16 arrows, 17 Home, 18 End, 19 PgUp, 20 PgDn, 21 Insert,
// 22 Delete, 23 Return, 28-39 Shift+F1-F12, else the typed character) that
// the application takes one at a time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/state.h"

constexpr std::size_t KeyBufferLimit = 255;

// The key codes that are not typed characters; one list for the key
// translation, the adjustment's commands and the hint screen. Every other
// code is the character typed (27 Escape, '+', 'a', ...); 0 is no key.
enum KeyCode : int {
  KeyNone = 0,
  KeyF1 = 1,  // F1 to F12: 1 to 12
  KeyBackSpace = 8,  // typed as its character; F8 and Ctrl+H give it too
  KeyF9 = 9,
  KeyF12 = 12,
  KeyLeft = 13,
  KeyRight = 14,
  KeyUp = 15,
  KeyDown = 16,
  KeyHome = 17,
  KeyEnd = 18,
  KeyPageUp = 19,
  KeyPageDown = 20,
  KeyInsert = 21,
  KeyDelete = 22,
  KeyReturn = 23,
  KeyEscape = 27,    // typed as its character
  KeyShiftF1 = 28,   // Shift+F1 to Shift+F12: 28 to 39
};

void ResetKeys();

// The code a key-down event gives, 0 for none (F keys with other modifiers,
// keys that are typed as characters).
int TranslateKey(int virtualKey, platform::TShiftState shift);

// Window key events. Ctrl+C (exactly Ctrl) ends the program.
void OnKeyDown(int virtualKey, platform::TShiftState shift);
void OnKeyPressed(std::uint8_t character);

// The oldest pending code, removed from the buffer; 0 when none is pending.
int NextKey();
bool KeyWaiting();

// Returns after more than `ms` milliseconds; shows the canvas first and
// handles no events meanwhile.
void WaitMilliseconds(int ms);
