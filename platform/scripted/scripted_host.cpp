#include "platform/scripted/scripted_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "angles/escapes.h"
#include "errors/errors.h"

namespace platform {

namespace {
// How long the replay lets the program take before a dialog must ask for a
// dialog line, and before keys must have been taken from the key buffer.
constexpr int DialogWaitTicks = 10000;
constexpr int KeyWaitTicks = 100000;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// A message as the error stream shows it: a name in it can hold any byte.
std::string Shown(const std::string& text) { return EscapeControls(text, EscapeFor::Terminal); }
}  // namespace

ScriptedHost::ScriptedHost(const std::string& replay, const std::string& sourceName, int width, int height)
    : ScriptedHost(ReplayReader(replay, sourceName), width, height) {}

ScriptedHost::ScriptedHost(ReplayReader replay, int width, int height)
    : ErrorStream(&std::cerr),
      Reader_(std::move(replay)),
      SourceName_(Reader_.SourceName()),
      Canvas_(width, height, clWhite),
      ClockMs_(12 * 3600 * 1000.0) {
  if (Reader_.Rewind()) {
    for (ReplayLine line; Reader_.Next(line);) {
    }
    Reader_.Rewind();
  }
}

void ScriptedHost::SetCaption(const std::string& caption) {
  Caption_ = caption;
  ++CaptionChanges_;
}

void ScriptedHost::Fail(const std::string& message) { throw ReplayError{message}; }

void ScriptedHost::Tick() {
  ++Ticks_;
  ClockMs_ += 1.0;
  try {
    Events_->Tick();
  } catch (const std::exception& e) {
    // As the message box of the desktop: reported, and the ticks go on.
    ErrorMessage(e.what());
  }
}

void ScriptedHost::DeliverKey(const KeyStroke& key) {
  Events_->KeyDown(key.VirtualKey, key.Shift);
  if (key.Types) Events_->KeyTyped(key.Character);
}

const ReplayLine* ScriptedHost::Peek() {
  if (!Pending_ && !Ended_) {
    ReplayLine line;
    if (Reader_.Next(line))
      Pending_ = std::move(line);
    else
      Ended_ = true;
  }
  return Pending_ ? &*Pending_ : nullptr;
}

ReplayLine ScriptedHost::Take() {
  Peek();
  ReplayLine line = std::move(*Pending_);
  Pending_.reset();
  ++Taken_;
  LastTaken_ = line.Number;
  return line;
}

int ScriptedHost::Run(const Events& events) {
  Events_ = &events;
  int status = 0;
  try {
    try {
      Tick();
      while (const ReplayLine* next = Peek()) {
        if (next->AnswersDialog()) {
          // Give the program time to open the dialog this line answers.
          const long long at = Taken_;
          for (int i = 0; i < DialogWaitTicks && Taken_ == at; ++i) Tick();
          if (Taken_ == at) Fail(LineName(next->Number) + ": " + Quoted(next->Source) + ", but no dialog asks");
          continue;
        }
        const ReplayLine line = Take();
        // After each event the ticks run until the program has taken it, and once more.
        auto settle = [&] {
          for (int i = 0; i < KeyWaitTicks && Events_->KeysPending(); ++i) Tick();
          Tick();
        };
        for (int r = 0; r < line.Repeat; ++r)
          for (const KeyStroke& key : line.Keys) {
            DeliverKey(key);
            settle();
          }
        if (line.What == ReplayLine::Drag && Events_->Pointer) {
          Events_->Pointer({PointerEvent::Press, line.X1, line.Y1, 0});
          Events_->Pointer({PointerEvent::Move, line.X2, line.Y2, 0});
          Events_->Pointer({PointerEvent::Release, line.X2, line.Y2, 0});
          settle();
        } else if (line.What == ReplayLine::Wheel && Events_->Pointer) {
          Events_->Pointer({PointerEvent::Wheel, 0, 0, line.X1});
          settle();
        }
      }
      // The end of the replay closes the main window.
    } catch (const ProgramEnd&) {
    }
  } catch (const ReplayError& e) {
    Failure_ = e.Message;
    if (ErrorStream) *ErrorStream << "venusfit: " << Shown(e.Message) << '\n' << std::flush;
    status = 2;
  }
  Events_ = nullptr;
  if (status == 0 && !Errors_.empty()) {
    // A run that showed errors did not do what the replay asked: said once
    // more at the end, where a script looks.
    if (ErrorStream)
      *ErrorStream << "venusfit: " << Shown(SourceName_) << ": " << Errors_.size()
                   << (Errors_.size() == 1 ? " error" : " errors") << " shown, the first " << Shown(FirstError_) << '\n'
                   << std::flush;
    status = 1;
  }
  return status;
}

ReplayLine ScriptedHost::TakeDialogLine(const std::string& asks) {
  if (!Peek()) Fail(LineName(Reader_.LinesRead() + 1) + ": the replay ends while " + asks);
  return Take();
}

namespace {
// Open while the object lives: the main window is inactive meanwhile.
struct DialogOpen {
  int& Depth;
  explicit DialogOpen(int& depth) : Depth(depth) { ++Depth; }
  ~DialogOpen() { --Depth; }
};
}  // namespace

bool ScriptedHost::InputDialog(InputDialogForm& form, std::string& text) {
  bool confirmed = false;
  {
    DialogOpen open(DialogDepth_);
    if (form.OnActivate) form.OnActivate();
    Dialogs_.push_back({form.Label1.Text, form.Edit.Text, form});
    if (!form.Refusal.empty()) {
      Refusals_.push_back(form.Refusal);
      if (ErrorStream)
        *ErrorStream << "venusfit: asked again: " << Shown(Cp1252ToUtf8(form.Label1.Text)) << " ("
                     << Shown(Cp1252ToUtf8(form.Refusal)) << ")\n" << std::flush;
    }
    Tick();
    const std::string asks = "the input dialog asks " + Quoted(Cp1252ToUtf8(form.Label1.Text));
    const ReplayLine line = TakeDialogLine(asks);
    switch (line.What) {
      case ReplayLine::Ok: confirmed = true; break;
      case ReplayLine::Answer:
        text = line.Text;
        confirmed = true;
        break;
      case ReplayLine::Cancel: break;
      default:
        Fail(LineName(line.Number) + ": " + Quoted(line.Source) + " does not answer: " + asks);
    }
  }
  // The rectangle the dialog covered is blank until the program draws again.
  TBrush saved = Canvas_.Brush;
  Canvas_.Brush = TBrush{clWhite, BrushStyle::Solid};
  int x = form.Left - ClientOriginX();
  int y = form.Top - ClientOriginY();
  Canvas_.FillRect(x, y, x + form.Width, y + form.Height);
  Canvas_.Brush = saved;
  return confirmed;
}

bool ScriptedHost::OpenDialog(const OpenDialogRequest& request, std::string& path) {
  DialogOpen open(DialogDepth_);
  Dialogs_.push_back({request.Title, request.FileName, {}});
  Tick();
  const std::string asks = "the open dialog asks " + Quoted(request.Title);
  const ReplayLine line = TakeDialogLine(asks);
  if (line.What == ReplayLine::Cancel) return false;
  if (line.What != ReplayLine::Open) Fail(LineName(line.Number) + ": " + Quoted(line.Source) + " does not answer: " + asks);
  // A real dialog hands over the full path.
  path = std::filesystem::absolute(line.Text).lexically_normal().string();
  NoteUnreadableChoice(line, path);
  return true;
}

void ScriptedHost::NoteUnreadableChoice(const ReplayLine& line, const std::string& path) {
  // The program asks again, without a message, for a path it cannot open:
  // the replay says which line was spent so. A relative path is taken from
  // the current folder, which the last chosen photograph's folder became.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const int error = fd < 0 ? errno : 0;
  struct stat st {};
  const bool folder = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (fd >= 0) ::close(fd);
  if (fd >= 0 && !folder) return;
  if (ErrorStream)
    *ErrorStream << "venusfit: " << Shown(LineName(line.Number)) << ": " << Shown(Quoted(line.Source)) << " chooses " << Shown(path)
                 << ", which cannot be opened (" << std::strerror(folder ? EISDIR : error)
                 << "): the line is spent and the program asks again\n" << std::flush;
}

void ScriptedHost::ErrorMessage(const std::string& message) {
  if (Errors_.empty()) FirstError_ = (Taken_ == 0 ? std::string("before line 1") : "after line " + std::to_string(LastTaken_)) + ": " + message;
  Errors_.push_back(message);
  if (ErrorStream) *ErrorStream << "venusfit: " << Shown(message) << '\n' << std::flush;
}

void ScriptedHost::Beep() {
  ++Bells_;
  if (ErrorStream) *ErrorStream << "venusfit: bell\n" << std::flush;
}

void ScriptedHost::EndProgram() { throw ProgramEnd{}; }

std::string ScriptedHost::ExecutablePath() const {
  return Executable.empty() ? RunningExecutablePath() : Executable;
}


void ScriptedHost::Sleep(int ms) { ClockMs_ += (ms < 0 ? 0 : ms) + 1.0; }

}  // namespace platform
