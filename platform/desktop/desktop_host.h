#pragma once
// The host on FLTK 1.3: one borderless white window over the whole screen
// that shows the canvas, the 1 ms timer, key events, the input dialog, the
// open dialog and message boxes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/host.h"
#include "platform/replay.h"

namespace platform {

// The open dialog's one filter, as Fl_Native_File_Chooser takes it: every
// picture the program reads (BMP, JPEG, PNG, TIFF, FITS), whatever the letter
// case of the extension.
extern const char* const PictureFilter;
// The label the open dialog shows for that filter, and whether a file name
// (without its folder) passes it.
extern const char* const PictureFilterLabel;
bool IsPictureFileName(const char* name);

class MainWindow;

class DesktopHost : public Host {
 public:
  // `recordPath` not empty: the session is written there as a replay file.
  // Throws IoError when it cannot be created.
  explicit DesktopHost(const std::string& recordPath = "");
  ~DesktopHost() override;

  int ClientWidth() const override;
  int ClientHeight() const override;
  int ClientOriginX() const override;
  int ClientOriginY() const override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;
  std::string Caption() const override { return Caption_; }
  void SetCaption(const std::string& caption) override;
  bool Active() const override { return DialogDepth_ == 0; }
  TCanvas& Canvas() override { return Canvas_; }
  void ShowCanvas() override { Present(); }

  int Run(const Events& events) override;
  bool InputDialog(InputDialogForm& form, std::string& text) override;
  bool OpenDialog(const OpenDialogRequest& request, std::string& path) override;
  void ErrorMessage(const std::string& message) override;
  void Beep() override;
  [[noreturn]] void EndProgram() override;

  // Called by the window and the timer.
  void OnKey();
  // `event` is FL_PUSH, FL_DRAG or FL_RELEASE of the left button.
  void OnMouse(int event, int x, int y);
  void OnWheel(int notches);
  void OnTimer();
  void CanvasResized(int width, int height);

 private:
  void Present();
  void PaintWhite(int screenX, int screenY, int width, int height);
  void Record(const std::string& line);
  void Activity();
 public:
  double Interval() const;
 private:

  TCanvas Canvas_;
  std::vector<Colour> Shown_;  // what the window shows, to find the rows that changed
  std::unique_ptr<MainWindow> Window_;
  std::string Caption_;
  const Events* Events_ = nullptr;
  int DialogDepth_ = 0;
  std::uint64_t ShownChanges_ = 0;  // the canvas's change count when last shown
  double LastActivity_ = 0;         // seconds on the monotonic clock: the last key, drawing, dialog or error
  bool Fast_ = true;         // ticking every millisecond
  std::unique_ptr<ReplayRecorder> Recorder_;  // --record
  bool Dragging_ = false;  // the left button went down in the window
  int DragFromX_ = 0, DragFromY_ = 0;
};

}  // namespace platform
