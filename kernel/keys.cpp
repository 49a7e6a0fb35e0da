#include "kernel/keys.h"

#include <chrono>
#include <thread>

#include "kernel/window.h"

using namespace platform;

KeyState Keys;

void ResetKeys() { Keys = KeyState{}; }

int TranslateKey(int virtualKey, TShiftState shift) {
  switch (virtualKey) {
    case VK_PRIOR: return 19;
    case VK_NEXT: return 20;
    case VK_END: return 18;
    case VK_HOME: return 17;
    case VK_LEFT: return 13;
    case VK_UP: return 15;
    case VK_RIGHT: return 14;
    case VK_DOWN: return 16;
    case VK_INSERT: return 21;
    case VK_DELETE: return 22;
    default: break;
  }
  if (virtualKey >= VK_F1 && virtualKey <= VK_F12) {
    if (shift == 0) return virtualKey - VK_F1 + 1;
    if (shift == ssShift) return virtualKey - VK_F1 + 28;
  }
  return 0;
}

static void Append(int code) {
  if (Keys.KeyBuffer.size() < KeyBufferLimit) Keys.KeyBuffer.push_back(static_cast<char>(code));
}

void OnKeyDown(int virtualKey, TShiftState shift) {
  if (shift == ssCtrl && virtualKey == 'C') EndProgram();
  int code = TranslateKey(virtualKey, shift);
  if (code != 0) Append(code);
}

void OnKeyPressed(std::uint8_t character) {
  // Return's own code is that of the Left arrow.
  Append(character == 13 ? 23 : character);
}

int NextKey() {
  if (Keys.KeyBuffer.empty()) return 0;
  int code = static_cast<std::uint8_t>(Keys.KeyBuffer.front());
  Keys.KeyBuffer.erase(0, 1);
  return code;
}

bool KeyWaiting() { return !Keys.KeyBuffer.empty(); }

void WaitMilliseconds(int ms) {
  Host* host = CurrentHost();
  if (!host) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 0 : ms + 1));
    return;
  }
  host->ShowCanvas();
  host->Sleep(ms);
}
