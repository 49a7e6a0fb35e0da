#pragma once
// Replay files: one event a line, read by the scripted host and written by
// the desktop host's --record. Key names and text conversion shared by both.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace platform {

// A replay cannot go on: a line that does not fit what the program asks.
// Not a std::exception, so no handler for ordinary errors swallows it.
struct ReplayError {
  std::string Message;
};

// One key as the desktop window delivers it: a key-down event, then a
// key-press event when the key types a character.
struct KeyStroke {
  int VirtualKey = 0;
  TShiftState Shift = 0;
  bool Types = false;
  std::uint8_t Character = 0;
};

struct ReplayLine {
  enum Kind { Open, Ok, Answer, Cancel, Key, Type, Drag, Wheel } What = Ok;
  int Number = 0;       // line number in the file, from 1
  std::string Source;   // the line as written
  std::string Text;     // Open: the path; Answer: the text (code page 1252)
  std::vector<KeyStroke> Keys;  // Key: the one stroke; Type: one per character
  int Repeat = 1;               // Key: how often the stroke is pressed
  // Drag: press at (X1, Y1), release at (X2, Y2); Wheel: the notches in X1.
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;

  bool AnswersDialog() const { return What == Open || What == Ok || What == Answer || What == Cancel; }
};

// A line longer than this (its line end, "\n" or "\r\n", not counted) stops the replay: far
// above any path or answer, it bounds what reading one line can hold.
constexpr std::size_t MaxReplayLineBytes = 65536;
// Keys, typed characters, drags and wheel notches of a whole replay.
constexpr std::size_t MaxReplayKeys = 1000000;

// Reads a replay one line at a time, so that what it holds stays small
// whatever the file is (a device, a pipe, gigabytes without a line end).
// Throws ReplayError naming the line of the first line it cannot take, or
// when the file cannot be read on.
class ReplayReader {
 public:
  // Reads `text`.
  ReplayReader(std::string text, std::string sourceName);
  // Opens the file at `path`; IoError when it cannot or when it is a folder.
  // The path names it in messages.
  static ReplayReader OpenFile(const std::string& path);
  ReplayReader(ReplayReader&& other) noexcept;
  ReplayReader& operator=(ReplayReader&&) = delete;
  ReplayReader(const ReplayReader&) = delete;
  ~ReplayReader();

  // The next line that is an event; false at the end of the file.
  bool Next(ReplayLine& line);
  // The number of lines read so far: all of them once Next returned false.
  int LinesRead() const { return Number_; }
  // Back to the first line; false when the source cannot go back (a pipe, a device).
  bool Rewind();
  const std::string& SourceName() const { return SourceName_; }

 private:
  ReplayReader(int fd, std::string sourceName);
  // The next line without its line end; false at the end of the file.
  bool ReadLine(std::string& raw);
  bool Fill();
  ReplayError TooLong() const;

  std::string SourceName_;
  std::string Text_;  // the text, or the buffer of the file
  std::size_t Pos_ = 0, End_ = 0;
  int Fd_ = -1;
  bool AtEnd_ = false;
  int Number_ = 0;
  std::size_t KeyCount_ = 0;
};

// Reads a whole replay held in memory; throws as ReplayReader does.
std::vector<ReplayLine> ParseReplay(const std::string& text, const std::string& sourceName);

// "Shift+F1", "Ctrl+C", "Return", "p": the stroke, or nothing for an unknown name.
std::optional<KeyStroke> KeyFromName(const std::string& name);
// The stroke of typing one character (code page 1252).
KeyStroke KeyForCharacter(std::uint8_t character);
// The replay name of a key-down event with the character it typed (0 for
// none); empty when no replay line can express it.
std::string KeyName(int virtualKey, TShiftState shift, std::uint8_t character);

// The replay lines of a drag from press to release, and of wheel notches.
std::string DragLine(int x1, int y1, int x2, int y2);
std::string WheelLine(int notches);

// The writer of --record: one line at a time, each written at once and
// checked like every other write. A line that cannot be written stops the
// recording; the error waits for the host to report it, and the session
// goes on.
class ReplayRecorder {
 public:
  ReplayRecorder() = default;
  // Creates (or empties) the file; IoError when it cannot.
  explicit ReplayRecorder(const std::string& path);
  ~ReplayRecorder();
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;

  bool Recording() const { return Fd_ >= 0; }
  // Writes `line` and its line end.
  void Line(const std::string& line);
  // The failure to report, given once; empty when there is none.
  std::string TakeError();

 private:
  std::string Path_;
  int Fd_ = -1;
  std::string Error_;
};

// Text conversion: a text that is valid UTF-8 is converted to code page 1252
// (characters it lacks become "?"); other text is taken as code page 1252.
std::string Utf8ToCp1252(const std::string& text);
std::string Cp1252ToUtf8(const std::string& text);

}  // namespace platform
