#pragma once
// The host without a display: the program runs on the canvas alone, driven
// by a replay file, with a virtual clock. Tests use it in-process.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/host.h"
#include "platform/replay.h"

namespace platform {

class ScriptedHost : public Host {
 public:
  // `replay` is the replay's text; `sourceName` names it in messages.
  // Throws ReplayError when a line cannot be understood.
  ScriptedHost(const std::string& replay, const std::string& sourceName, int width = 1920, int height = 1080);
  // Reads the replay line by line as the run goes. A file that can be read
  // twice (a regular file) is checked whole first, so that a bad line stops
  // the run before anything is done; a pipe or a device is checked line by
  // line. Throws ReplayError or IoError as the reader does.
  ScriptedHost(ReplayReader replay, int width = 1920, int height = 1080);

  int ClientWidth() const override { return Canvas_.Width(); }
  int ClientHeight() const override { return Canvas_.Height(); }
  int ClientOriginX() const override { return 0; }
  int ClientOriginY() const override { return 0; }
  int ScreenWidth() const override { return Canvas_.Width(); }
  int ScreenHeight() const override { return Canvas_.Height(); }
  std::string Caption() const override { return Caption_; }
  void SetCaption(const std::string& caption) override;
  bool Active() const override { return DialogDepth_ == 0; }
  TCanvas& Canvas() override { return Canvas_; }
  void ShowCanvas() override {}

  // Runs the replay: 0 when it ends (end of file, the program ended) and no
  // error was shown; 1 when it ends after errors were shown (said once more,
  // with their count, at the end); 2 when a line does not fit what the
  // program asks (the message is in Failure() and on the error stream).
  int Run(const Events& events) override;
  bool InputDialog(InputDialogForm& form, std::string& text) override;
  bool OpenDialog(const OpenDialogRequest& request, std::string& path) override;
  // The message box of an error, dismissed at once: it takes no line of the
  // replay. Written to the error stream as "venusfit: MESSAGE"; the run goes
  // on and ends with status 1.
  void ErrorMessage(const std::string& message) override;
  // Counted, and noted on the error stream.
  void Beep() override;
  [[noreturn]] void EndProgram() override;

  std::string ExecutablePath() const override;
  void Sleep(int ms) override;

  // The executable path the program sees (ProgramName, the help file);
  // empty: the real one.
  std::string Executable;
  // Where errors and the replay failure are written; null: nowhere.
  std::ostream* ErrorStream;

  // What happened, for tests.
  const std::vector<std::string>& Errors() const { return Errors_; }
  int Bells() const { return Bells_; }
  // The reasons the input dialog showed for refused answers, in order
  // (code page 1252); each is also written to the error stream.
  const std::vector<std::string>& Refusals() const { return Refusals_; }
  const std::string& Failure() const { return Failure_; }
  // The virtual clock in milliseconds: one per tick, and every wait.
  double ClockMs() const { return ClockMs_; }
  // Every dialog shown, as it was laid out when it opened.
  struct DialogSeen {
    std::string Prompt;   // the input dialog's prompt, the open dialog's title
    std::string Offered;  // the text the input dialog offered
    InputDialogForm Form;
  };
  const std::vector<DialogSeen>& Dialogs() const { return Dialogs_; }
  long long Ticks() const { return Ticks_; }
  int CaptionChanges() const { return CaptionChanges_; }

 private:
  void Tick();
  void DeliverKey(const KeyStroke& key);
  // The next line, read when first asked for; null at the end of the file.
  const ReplayLine* Peek();
  ReplayLine Take();
  ReplayLine TakeDialogLine(const std::string& asks);
  std::string LineName(int number) const { return SourceName_ + " line " + std::to_string(number); }
  [[noreturn]] void Fail(const std::string& message);
  // Says why a path from an open line is no file the program can read.
  void NoteUnreadableChoice(const ReplayLine& line, const std::string& path);

  ReplayReader Reader_;
  std::optional<ReplayLine> Pending_;
  bool Ended_ = false;
  long long Taken_ = 0;   // lines taken so far
  int LastTaken_ = 0;     // the number of the line taken last
  std::string FirstError_;  // the first error shown, with the line it followed
  std::string SourceName_;
  TCanvas Canvas_;
  std::string Caption_;
  int CaptionChanges_ = 0;
  int DialogDepth_ = 0;
  double ClockMs_;
  long long Ticks_ = 0;
  const Events* Events_ = nullptr;
  std::vector<std::string> Errors_;
  std::vector<std::string> Refusals_;
  int Bells_ = 0;
  std::vector<DialogSeen> Dialogs_;
  std::string Failure_;
};

}  // namespace platform
