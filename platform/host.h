#pragma once
// What the program takes from the window system and the operating system:
// the main window and its canvas, the 1 ms timer, key events, the modal
// dialogs, the executable's path and the clock. Two hosts provide it: the
// FLTK desktop window (platform/desktop) and the replay host without a
// display (platform/scripted).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/canvas.h"

namespace platform {

// Shift state of a key-down event: the whole set of modifiers and mouse
// buttons held, compared as a set.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;

// Virtual-key codes of key-down events (the values the key translation
// expects; letters and digits are their upper-case characters).
constexpr int VK_BACK = 8;
constexpr int VK_TAB = 9;
constexpr int VK_RETURN = 13;
constexpr int VK_SHIFT = 16;
constexpr int VK_CONTROL = 17;
constexpr int VK_MENU = 18;
constexpr int VK_ESCAPE = 27;
constexpr int VK_SPACE = 32;
constexpr int VK_PRIOR = 33;
constexpr int VK_NEXT = 34;
constexpr int VK_END = 35;
constexpr int VK_HOME = 36;
constexpr int VK_LEFT = 37;
constexpr int VK_UP = 38;
constexpr int VK_RIGHT = 39;
constexpr int VK_DOWN = 40;
constexpr int VK_INSERT = 45;
constexpr int VK_DELETE = 46;
constexpr int VK_F1 = 112;
constexpr int VK_F12 = 123;

// One control of a dialog, in the dialog's client coordinates.
struct DialogControl {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  std::string Text;
};

// The input dialog as the kernel lays it out (EingabeDialog). Left, Top,
// Width and Height are the outer rectangle in screen coordinates; the
// client area lies DialogFrame pixels inside it at the sides and bottom and
// DialogFrame + DialogCaption pixels below its top.
constexpr int DialogFrame = 4;
constexpr int DialogCaption = 23;

struct InputDialogForm {
  std::string Caption = "Eingabe";
  int Left = 0;
  int Top = 0;
  int Width = 344;
  int Height = 167 + 2 * DialogFrame + DialogCaption;
  DialogControl Label1{0, 24, 104, 16, "String-Eingabe"};
  DialogControl Edit{108, 65, 121, 21, "Eingabestring"};
  DialogControl OKBtn{56, 108, 81, 29, "OK"};
  DialogControl EscBtn{208, 108, 89, 29, "Abbruch"};
  std::string EscHint = "Abbruch des Programmes";
  // The prompt's face and size: the kernel sizes the dialog by it, and the
  // host draws the prompt in exactly this font, so that it fits its label.
  TFont LabelFont{"MS Sans Serif", 11, true, clBlack};
  // Why the previous answer was refused (code page 1252; empty: it was
  // not): shown in RefusalColour between the edit field and the buttons.
  std::string Refusal;
  Colour RefusalColour = RGB(252, 40, 40);
  // Set by the activation handler: the edit field takes the focus with the
  // characters [SelStart, SelStart + SelLength) selected.
  bool EditFocused = false;
  int SelStart = 0;
  int SelLength = 0;
  std::function<void()> OnActivate;
};

// The mouse over the main window, in client coordinates: the left button
// pressed, the pointer moved while it is held, and released; or the wheel
// turned (Notches > 0: up, away from the user).
struct PointerEvent {
  enum Kind { Press, Move, Release, Wheel } What = Press;
  int X = 0;
  int Y = 0;
  int Notches = 0;
};

// The open dialog's request (the fields the program sets) and answer.
struct OpenDialogRequest {
  std::string Title;
  std::string InitialDir;
  std::string Filter;
  std::string FileName;
};

// Thrown to end the program where ending must not kill the process (the
// replay host, tests). Deliberately not a std::exception, so no handler for
// ordinary errors swallows it.
struct ProgramEnd {};

class Host {
 public:
  virtual ~Host() = default;

  // Main window.
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  virtual int ClientOriginX() const = 0;
  virtual int ClientOriginY() const = 0;
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // False while one of the program's dialogs or message boxes is open.
  virtual bool Active() const = 0;
  // The window's drawing surface, the size of the client area.
  virtual TCanvas& Canvas() = 0;
  // Brings what the canvas holds onto the screen (where it has changed).
  virtual void ShowCanvas() = 0;

  // Runs the message loop: `tick` on every timer tick (every millisecond),
  // `keyDown` and `keyPress` for key events of the main window. Returns the
  // process exit status when the program ends.
  struct Events {
    std::function<void()> Tick;
    std::function<void(int virtualKey, TShiftState shift)> KeyDown;
    std::function<void(std::uint8_t character)> KeyTyped;
    std::function<void(const PointerEvent& event)> Pointer;
    // True while keys or mouse events wait (the program has work to do).
    std::function<bool()> KeysPending;
  };
  virtual int Run(const Events& events) = 0;

  // Shows the input dialog modally; ticks go on meanwhile. Returns true with
  // the edit field's text in `text` when OK or Return closed it, false when
  // the cancel button or Escape did. The dialog's rectangle is painted white
  // on the canvas when it closes.
  virtual bool InputDialog(InputDialogForm& form, std::string& text) = 0;
  // Shows the open dialog modally. Returns true with the chosen file's full
  // path, false when cancelled.
  virtual bool OpenDialog(const OpenDialogRequest& request, std::string& path) = 0;
  // Reports an error that escaped a tick; the program goes on.
  virtual void ErrorMessage(const std::string& message) = 0;
  // The platform's warning sound for a refused answer or key; draws nothing.
  virtual void Beep() = 0;

  // Ends the program at once (exit status 0). The kernel has closed its
  // files before calling this.
  [[noreturn]] virtual void EndProgram() = 0;

  // Full path of the running executable.
  virtual std::string ExecutablePath() const;
  // Returns after more than `ms` milliseconds, handling no events meanwhile.
  virtual void Sleep(int ms);
};

// Full path of the running executable, from /proc/self/exe.
std::string RunningExecutablePath();

// The host the kernel talks to; null until a host runs the program.
Host* CurrentHost();
void SetCurrentHost(Host* host);

// The program's open dialog (TOpenDialog). Execute shows it through the
// current host; when a file is chosen, FileName becomes its full path and
// its folder becomes the current directory.
class TOpenDialog {
 public:
  std::string Title;
  std::string InitialDir;
  std::string Filter;
  std::string FileName;
  bool Execute();
};

}  // namespace platform
