#include "platform/scripted/scripted_host.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "angles/escapes.h"
#include "platform/errors.h"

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
    : ErrorStream(&std::cerr),
      Lines_(ParseReplay(replay, sourceName)),
      SourceName_(sourceName),
      Canvas_(width, height, clWhite),
      ClockMs_(12 * 3600 * 1000.0) {
  for (char c : replay) LineCount_ += c == '\n';
  if (!replay.empty() && replay.back() != '\n') ++LineCount_;
}

std::string ScriptedHost::ReadReplayFile(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) throw IoError(IoMessage(path, errno, "cannot open the replay"));
  std::string text;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  if (std::ferror(f.get())) throw IoError(IoMessage(path, errno, "cannot read the replay"));
  return text;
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

int ScriptedHost::Run(const Events& events) {
  Events_ = &events;
  try {
    Tick();
    while (Next_ < Lines_.size()) {
      const ReplayLine& line = Lines_[Next_];
      if (line.AnswersDialog()) {
        // Give the program time to open the dialog this line answers.
        const std::size_t at = Next_;
        for (int i = 0; i < DialogWaitTicks && Next_ == at; ++i) Tick();
        if (Next_ == at)
          Fail(SourceName_ + " line " + std::to_string(line.Number) + ": " + Quoted(line.Source) +
               ", but no dialog asks");
        continue;
      }
      ++Next_;
      // After each event the ticks run until the program has taken it, and once more.
      auto settle = [&] {
        for (int i = 0; i < KeyWaitTicks && Events_->KeysPending(); ++i) Tick();
        Tick();
      };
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
    Events_ = nullptr;
    return 0;
  } catch (const ProgramEnd&) {
    Events_ = nullptr;
    return 0;
  } catch (const ReplayError& e) {
    Events_ = nullptr;
    Failure_ = e.Message;
    if (ErrorStream) *ErrorStream << "venusfit: " << Shown(e.Message) << '\n' << std::flush;
    return 2;
  }
}

const ReplayLine* ScriptedHost::TakeDialogLine(const std::string& asks) {
  if (Next_ >= Lines_.size()) {
    Fail(SourceName_ + " line " + std::to_string(LineCount_ + 1) + ": the replay ends while " + asks);
  }
  return &Lines_[Next_++];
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
    const ReplayLine& line = *TakeDialogLine(asks);
    switch (line.What) {
      case ReplayLine::Ok: confirmed = true; break;
      case ReplayLine::Answer:
        text = line.Text;
        confirmed = true;
        break;
      case ReplayLine::Cancel: break;
      default:
        Fail(SourceName_ + " line " + std::to_string(line.Number) + ": " + Quoted(line.Source) +
             " does not answer: " + asks);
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
  const ReplayLine& line = *TakeDialogLine(asks);
  if (line.What == ReplayLine::Cancel) return false;
  if (line.What != ReplayLine::Open)
    Fail(SourceName_ + " line " + std::to_string(line.Number) + ": " + Quoted(line.Source) +
         " does not answer: " + asks);
  // A real dialog hands over the full path.
  path = std::filesystem::absolute(line.Text).lexically_normal().string();
  return true;
}

void ScriptedHost::ErrorMessage(const std::string& message) {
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
