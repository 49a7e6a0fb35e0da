/*
 * Turns window key events into one-byte codes, queued in Kernel.Keys.KeyBuffer and taken out in
 * order by NextKey. Key-down events supply the function and navigation keys, character events the
 * rest; TranslateKey gives 0 for keys it does not handle, so they are not queued here.
 */
#include "kernel/keys.h"

#include <chrono>
#include <thread>

#include "kernel/window.h"

using namespace platform;

void ResetKeys() { Kernel.Keys = KeyState{}; }

int TranslateKey(int virtualKey, TShiftState shift) {
  switch (virtualKey) {
    case VK_PRIOR: return KeyPageUp;
    case VK_NEXT: return KeyPageDown;
    case VK_END: return KeyEnd;
    case VK_HOME: return KeyHome;
    case VK_LEFT: return KeyLeft;
    case VK_UP: return KeyUp;
    case VK_RIGHT: return KeyRight;
    case VK_DOWN: return KeyDown;
    case VK_INSERT: return KeyInsert;
    case VK_DELETE: return KeyDelete;
    default: break;
  }
  if (virtualKey >= VK_F1 && virtualKey <= VK_F12) {
    // The modifiers must match exactly: F5 gives 5, Shift+F5 gives 32, and Ctrl+F5 falls through
    // to none.
    if (shift == 0) return virtualKey - VK_F1 + KeyF1;
    if (shift == ssShift) return virtualKey - VK_F1 + KeyShiftF1;
  }
  return KeyNone;
}

static void Append(int code) {
  // When 255 codes are pending, new ones are dropped and the older ones kept.
  if (Kernel.Keys.KeyBuffer.size() < KeyBufferLimit) Kernel.Keys.KeyBuffer.push_back(static_cast<char>(code));
}

void OnKeyDown(int virtualKey, TShiftState shift) {
  if (shift == ssCtrl && virtualKey == 'C') EndProgram();
  int code = TranslateKey(virtualKey, shift);
  if (code != 0) Append(code);
}

void OnKeyPressed(std::uint8_t character) {
  // Return types the character 13, which is the Left arrow's code: it gets
  // a code of its own.
  Append(character == '\r' ? int{KeyReturn} : character);
}

int NextKey() {
  if (Kernel.Keys.KeyBuffer.empty()) return 0;
  // Through an unsigned byte, since a character above 127 could otherwise come out negative.
  int code = static_cast<std::uint8_t>(Kernel.Keys.KeyBuffer.front());
  Kernel.Keys.KeyBuffer.erase(0, 1);
  return code;
}

bool KeyWaiting() { return !Kernel.Keys.KeyBuffer.empty(); }

void WaitMilliseconds(int ms) {
  Host* host = CurrentHost();
  if (!host) {
    // One more than asked, to wait longer than `ms`; a negative time counts as zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 0 : ms + 1));
    return;
  }
  host->ShowCanvas();
  host->Sleep(ms);
}
