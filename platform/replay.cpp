/*
 * Reads replay texts into events and writes keys, drags and wheel turns in the same notation.
 * ReplayReader::Next takes one line at a time from a buffer, filled from a string or a file
 * descriptor, and ParseLine turns it into a ReplayLine, using KeyFromName and KeyForCharacter for
 * the strokes. KeyName, DragLine and WheelLine go the other way, and ReplayRecorder puts finished
 * lines into a file. Typed characters are single bytes of code page 1252 while key names in the
 * text are UTF-8, so both directions pass through the converters. The line number and the key
 * total belong to the reader and grow until Rewind clears them.
 */
#include "platform/replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "errors/errors.h"

namespace platform {

using errors::IoError;
using errors::IoMessage;

namespace {

// Code points of the bytes 0x80 to 0x9F in code page 1252; the five unused
// bytes stand for themselves.
constexpr char32_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes UTF-8; false when the text is not valid UTF-8.
bool DecodeUtf8(const std::string& text, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The number of continuation bytes the lead byte announces; -1 for a stray continuation byte
    // or a lead of 0xF8 and above.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // The last continuation byte must lie inside the text: a lone 0xC3 at the end of a text of
    // size 1 gives 0 + 1 >= 1 and is refused. For a single-byte character the test cannot fail.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) return false;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    static constexpr char32_t MinOf[4] = {0, 0x80, 0x800, 0x10000};
    // The bytes C1 81 would give 0x41, which is below MinOf[1] = 0x80, so they are refused.
    if (cp < MinOf[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += extra + 1;
  }
  return true;
}

// Six bits go into each continuation byte and the rest into the lead byte: U+20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Strips blanks and tabs only; a carriage return stays, which is why ParseLine removes that first.
std::string Trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

struct NamedKey {
  const char* Name;
  int VirtualKey;
  int Character;  // -1: types nothing
};

constexpr NamedKey NamedKeys[] = {
    {"Left", VK_LEFT, -1},       {"Right", VK_RIGHT, -1},   {"Up", VK_UP, -1},
    {"Down", VK_DOWN, -1},       {"Home", VK_HOME, -1},     {"End", VK_END, -1},
    {"PageUp", VK_PRIOR, -1},    {"PageDown", VK_NEXT, -1}, {"Insert", VK_INSERT, -1},
    {"Delete", VK_DELETE, -1},   {"Return", VK_RETURN, 13}, {"Escape", VK_ESCAPE, 27},
    {"Space", VK_SPACE, 32},     {"Tab", VK_TAB, 9},        {"BackSpace", VK_BACK, 8},
    // Earlier recordings spelt it so; the first name is the one written.
    {"Backspace", VK_BACK, 8},
};

// Letters of either case share the upper-case code. Punctuation and bytes above 127 give 0, so
// such a stroke is known by its character alone.
int VirtualKeyOfCharacter(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  if (c == ' ') return VK_SPACE;
  if (c == 13) return VK_RETURN;
  if (c == 27) return VK_ESCAPE;
  if (c == 9) return VK_TAB;
  if (c == 8) return VK_BACK;
  return 0;
}

}  // namespace

// Text that is not valid UTF-8 is returned unchanged, which treats it as code page 1252 already.
// Otherwise each code point becomes exactly one byte: U+20AC is found at index 0 of the table and
// becomes 0x80, and one without a place in the code page becomes '?'.
std::string Utf8ToCp1252(const std::string& text) {
  std::u32string cps;
  if (!DecodeUtf8(text, cps)) return text;
  std::string out;
  for (char32_t cp : cps) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k)
      if (Cp1252High[k] == cp) mapped = static_cast<char>(0x80 + k);
    out.push_back(mapped);
  }
  return out;
}

// Every byte has a code point here, the five unused ones included, so Utf8ToCp1252 turns the
// result back into the same bytes.
std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    AppendUtf8(out, c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : c);
  }
  return out;
}

// Shift is set for the capitals A to Z only; '!' gets no Shift and the virtual key 0, but still
// types its character.
KeyStroke KeyForCharacter(std::uint8_t character) {
  KeyStroke k;
  k.VirtualKey = VirtualKeyOfCharacter(character);
  k.Shift = (character >= 'A' && character <= 'Z') ? ssShift : 0;
  k.Types = true;
  k.Character = character;
  return k;
}

std::optional<KeyStroke> KeyFromName(const std::string& fullName) {
  std::string name = fullName;
  TShiftState shift = 0;
  // Goes round until no prefix is left, so the modifiers may come in any order. A prefix is taken
  // off only when something follows it: "Shift++" leaves the key "+", and "Ctrl+" alone stays
  // whole and is refused further down.
  for (bool more = true; more;) {
    more = false;
    for (auto [prefix, bit] : {std::pair{"Shift+", ssShift}, std::pair{"Ctrl+", ssCtrl}, std::pair{"Alt+", ssAlt}}) {
      std::string p = prefix;
      if (name.size() > p.size() && name.compare(0, p.size(), p) == 0) {
        name.erase(0, p.size());
        shift |= bit;
        more = true;
      }
    }
  }
  KeyStroke k;
  k.Shift = shift;
  // A digit must follow, so that "F" alone remains the letter. "F12" gives 112 + 12 - 1 = 123,
  // while "F13" and "F1x" are refused.
  if (name.size() >= 2 && (name[0] == 'F') && std::isdigit(static_cast<unsigned char>(name[1]))) {
    char* end = nullptr;
    long n = std::strtol(name.c_str() + 1, &end, 10);
    if (*end != '\0' || n < 1 || n > 12) return std::nullopt;
    k.VirtualKey = VK_F1 + static_cast<int>(n) - 1;
    return k;
  }
  for (const NamedKey& named : NamedKeys) {
    if (name != named.Name) continue;
    k.VirtualKey = named.VirtualKey;
    // Alt turns a character into a system key; Ctrl+Return types a line feed.
    if (named.Character >= 0 && !(shift & ssAlt)) {
      k.Types = true;
      k.Character = static_cast<std::uint8_t>((shift & ssCtrl) && named.Character == 13 ? 10 : named.Character);
    }
    return k;
  }
  // Converted before its length is tested, since a character such as "ä" takes two bytes in UTF-8
  // but one in the code page.
  std::string single = Utf8ToCp1252(name);
  if (single.size() != 1) return std::nullopt;
  std::uint8_t c = static_cast<std::uint8_t>(single[0]);
  // Control characters and the blank have no one-character name; the blank is written "Space".
  if (c <= 32 || c == 127) return std::nullopt;
  k.VirtualKey = VirtualKeyOfCharacter(c);
  bool letter = std::isalpha(c) && c < 0x80;
  if (shift & ssAlt) return k;
  if (shift & ssCtrl) {
    // Ctrl with a letter types its control character; with anything else nothing.
    if (letter) {
      k.Types = true;
      // Keeps the low five bits of the capital: Ctrl+c gives 0x43 & 0x1F = 3.
      k.Character = static_cast<std::uint8_t>(std::toupper(c) & 0x1F);
    }
    return k;
  }
  k.Types = true;
  // "Shift+a" types 'A' with Shift held, whereas a bare "A" types 'A' with no modifier, the form
  // KeyName gives to a Caps Lock capital.
  k.Character = (shift & ssShift) && letter ? static_cast<std::uint8_t>(std::toupper(c)) : c;
  return k;
}

// The name is one that KeyFromName can read; an empty result means the stroke has none, as when a
// mouse button is held.
std::string KeyName(int virtualKey, TShiftState shift, std::uint8_t character) {
  if (shift & (ssLeft | ssRight | ssMiddle)) return "";
  std::string prefix;
  if (shift & ssCtrl) prefix += "Ctrl+";
  if (shift & ssAlt) prefix += "Alt+";
  if (shift & ssShift) prefix += "Shift+";
  if (virtualKey >= VK_F1 && virtualKey <= VK_F12) return prefix + "F" + std::to_string(virtualKey - VK_F1 + 1);
  // The first entry with the code wins, so the order of the table decides which spelling is
  // written.
  for (const NamedKey& named : NamedKeys)
    if (virtualKey == named.VirtualKey) return prefix + named.Name;
  if (virtualKey >= 'A' && virtualKey <= 'Z') {
    // Caps Lock types capitals without Shift: the capital is its own name.
    if (!(shift & (ssCtrl | ssAlt | ssShift)) && character == virtualKey) return std::string(1, static_cast<char>(character));
    // Written in lower case, because a bare capital already stands for a letter typed without
    // Shift.
    return prefix + static_cast<char>(virtualKey - 'A' + 'a');
  }
  // A digit key with Shift held goes on to the character test below: where Shift and 1 typed '!',
  // the name is "!".
  if (virtualKey >= '0' && virtualKey <= '9' && !(shift & ssShift)) return prefix + static_cast<char>(virtualKey);
  // Another printable character: its own name; the Shift that typed it is implied.
  if (character > 32 && character != 127 && !(shift & (ssCtrl | ssAlt)))
    return Cp1252ToUtf8(std::string(1, static_cast<char>(character)));
  return "";
}

// The order X1 Y1 X2 Y2 is the one ParseLine reads back.
std::string DragLine(int x1, int y1, int x2, int y2) {
  return "drag " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
         std::to_string(y2);
}

std::string WheelLine(int notches) { return "wheel " + std::to_string(notches); }

namespace {

// Whole numbers separated by blanks, each within +-limit; false for anything else.
bool ReadIntegers(const std::string& text, std::vector<int>& out, std::size_t count, long limit) {
  out.clear();
  std::size_t pos = 0;
  while (out.size() < count) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::size_t end = pos;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
    const std::size_t digits = end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    // At most nine digits, so the value fits even a 32-bit long and strtol cannot overflow before
    // the limit is tested.
    if (end == digits || end - digits > 9) return false;
    const long v = std::strtol(text.substr(pos, end - pos).c_str(), nullptr, 10);
    if (v < -limit || v > limit) return false;
    out.push_back(static_cast<int>(v));
    pos = end;
    // A number must end at a blank or at the end of the text, so "12x" and "1-2" are refused.
    if (pos < text.size() && text[pos] != ' ') return false;
  }
  // Anything but blanks after the last expected number fails, so a drag with five numbers is
  // refused.
  return Trimmed(text.substr(pos)).empty();
}

}  // namespace

namespace {

// One line of the file without its line end: the event it holds, or false
// for an empty line or a comment. `keyCount` adds up the keys of the replay.
bool ParseLine(std::string raw, int number, const std::string& sourceName, std::size_t& keyCount, ReplayLine& line) {
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  // The '#' counts only in the first column. A line with text after a leading blank yields an
  // empty command and is refused as unknown.
  if (Trimmed(raw).empty() || raw[0] == '#') return false;
  auto fail = [&](const std::string& what) -> ReplayError {
    return ReplayError{sourceName + " line " + std::to_string(number) + ": " + what + ": " + raw};
  };
  // Starts from a fresh line, so that keys or a repeat count of the previous event do not carry
  // over.
  line = ReplayLine{};
  line.Number = number;
  std::size_t blank = raw.find(' ');
  std::string command = raw.substr(0, blank);
  std::string rest = blank == std::string::npos ? std::string() : raw.substr(blank + 1);
  std::size_t keys = 0;
  if (command == "open") {
    if (rest.empty()) throw fail("open needs a path");
    line.What = ReplayLine::Open;
    // The path keeps its bytes as they stand, unlike the texts of "answer" and "type", which are
    // converted.
    line.Text = rest;
  } else if (command == "ok" || command == "cancel") {
    if (!Trimmed(rest).empty()) throw fail(command + " takes nothing after it");
    line.What = command == "ok" ? ReplayLine::Ok : ReplayLine::Cancel;
  } else if (command == "answer") {
    line.What = ReplayLine::Answer;
    line.Text = Utf8ToCp1252(rest);
  } else if (command == "type") {
    if (rest.empty()) throw fail("type needs a text");
    line.What = ReplayLine::Type;
    for (char c : Utf8ToCp1252(rest)) line.Keys.push_back(KeyForCharacter(static_cast<std::uint8_t>(c)));
    keys = line.Keys.size();
  } else if (command == "key") {
    std::string args = Trimmed(rest);
    std::size_t sep = args.find(' ');
    std::string name = args.substr(0, sep);
    long count = 1;
    if (sep != std::string::npos) {
      std::string n = Trimmed(args.substr(sep + 1));
      char* endp = nullptr;
      count = std::strtol(n.c_str(), &endp, 10);
      // The first character must be a digit, which shuts out signs. A number too large for strtol
      // comes back as the largest long and fails the upper bound.
      if (n.empty() || *endp != '\0' || !std::isdigit(static_cast<unsigned char>(n[0])) || count < 1 ||
          count > static_cast<long>(MaxReplayKeys))
        throw fail("the count of a key must be a number from 1 to 1000000");
    }
    auto stroke = KeyFromName(name);
    if (name.empty() || !stroke) throw fail("unknown key '" + name + "'");
    line.What = ReplayLine::Key;
    line.Keys.push_back(*stroke);
    // One stroke is stored with its count, not copied: "key Left 5" gives one entry in Keys,
    // Repeat 5, and 5 towards the limit.
    line.Repeat = static_cast<int>(count);
    keys = static_cast<std::size_t>(count);
  } else if (command == "drag") {
    // Points off the window are allowed (the pointer may leave it while
    // the button is held), within a bound that keeps all sums in int.
    std::vector<int> v;
    if (!ReadIntegers(rest, v, 4, 1000000)) throw fail("drag needs four whole numbers X1 Y1 X2 Y2");
    line.What = ReplayLine::Drag;
    line.X1 = v[0], line.Y1 = v[1], line.X2 = v[2], line.Y2 = v[3];
    keys = 1;
  } else if (command == "wheel") {
    std::vector<int> v;
    if (!ReadIntegers(rest, v, 1, 1000000) || v[0] == 0)
      throw fail("wheel needs a whole number of notches, not 0, at most 1000000 either way");
    line.What = ReplayLine::Wheel;
    // The notches travel in X1, with their sign.
    line.X1 = v[0];
    // Every notch counts like a key against the limit of the whole replay.
    keys = static_cast<std::size_t>(v[0] < 0 ? -v[0] : v[0]);
  } else {
    throw fail("unknown line");
  }
  // The limit keeps a replay's run time bounded: every key runs the program.
  keyCount += keys;
  if (keyCount > MaxReplayKeys) throw fail("more than 1000000 keys in the whole replay");
  // Moved only after the last check, because `fail` reads `raw` by reference for its message.
  line.Source = std::move(raw);
  return true;
}

}  // namespace

// The whole text serves as the buffer, and AtEnd_ starts true so that Fill never tries to read a
// descriptor.
ReplayReader::ReplayReader(std::string text, std::string sourceName)
    : SourceName_(std::move(sourceName)), Text_(std::move(text)), End_(Text_.size()), AtEnd_(true) {}

// Takes over the descriptor, which the destructor closes. Text_ becomes a buffer of fixed size
// that Fill overwrites again and again.
ReplayReader::ReplayReader(int fd, std::string sourceName) : SourceName_(std::move(sourceName)), Fd_(fd) {
  Text_.resize(65536);
}

ReplayReader ReplayReader::OpenFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IoError(path, errno, "cannot open the replay");
  // Built before the directory check, so that its destructor closes the descriptor if that check
  // throws. The check is needed because opening a directory for reading succeeds.
  ReplayReader reader(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) throw IoError(path, EISDIR, "cannot read the replay");
  return reader;
}

ReplayReader::ReplayReader(ReplayReader&& other) noexcept
    : SourceName_(std::move(other.SourceName_)),
      Text_(std::move(other.Text_)),
      Pos_(other.Pos_),
      End_(other.End_),
      Fd_(other.Fd_),
      AtEnd_(other.AtEnd_),
      Number_(other.Number_),
      KeyCount_(other.KeyCount_) {
  // The descriptor has one owner; otherwise the moved-from reader would close it under the new
  // one.
  other.Fd_ = -1;
}

ReplayReader::~ReplayReader() {
  if (Fd_ >= 0) ::close(Fd_);
}

// To be called only when Pos_ has reached End_, since it overwrites the buffer. Returns false at
// the end of the input, and again on every later call until Rewind.
bool ReplayReader::Fill() {
  if (AtEnd_) return false;
  for (;;) {
    const ssize_t n = ::read(Fd_, Text_.data(), Text_.size());
    if (n < 0 && errno == EINTR) continue;
    // Not an IoError: the run's handler of ordinary errors must not take it.
    if (n < 0) throw ReplayError{IoMessage(SourceName_, errno, "cannot read the replay")};
    Pos_ = 0;
    End_ = static_cast<std::size_t>(n);
    AtEnd_ = n == 0;
    return n > 0;
  }
}

bool ReplayReader::ReadLine(std::string& raw) {
  raw.clear();
  bool any = false;
  for (;;) {
    // At the end of the input, what was gathered so far still counts as a line, so the last one
    // needs no newline.
    if (Pos_ == End_ && !Fill()) break;
    any = true;
    const char* from = Text_.data() + Pos_;
    const void* newline = std::memchr(from, '\n', End_ - Pos_);
    const std::size_t take = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - from) : End_ - Pos_;
    // Only the part within the bound (and a carriage return) is kept; the
    // rest is never held.
    if (raw.size() + take > MaxReplayLineBytes + 1) throw TooLong();
    raw.append(from, take);
    Pos_ += take;
    if (newline) {
      ++Pos_;
      break;
    }
  }
  if (!any) return false;
  // A line one byte over the bound passes only if that byte is the carriage return, which
  // ParseLine drops.
  if (raw.size() > MaxReplayLineBytes && raw.back() != '\r') throw TooLong();
  // Empty lines and comments are counted too, so that messages give the line's place in the
  // source.
  ++Number_;
  return true;
}

// The line is not yet counted when this is called, hence the + 1.
ReplayError ReplayReader::TooLong() const {
  return ReplayError{SourceName_ + " line " + std::to_string(Number_ + 1) + ": a line longer than " +
                     std::to_string(MaxReplayLineBytes) + " bytes"};
}

// Passes over empty lines and comments. `raw` is moved from on each round, which is fine since
// ReadLine clears it first.
bool ReplayReader::Next(ReplayLine& line) {
  std::string raw;
  while (ReadLine(raw))
    if (ParseLine(std::move(raw), Number_, SourceName_, KeyCount_, line)) return true;
  return false;
}

// Only a regular file can be read again; for a pipe it returns false and leaves the reader where
// it was. End_ = 0 empties the buffer so that the next line is read afresh, while a text source
// keeps its End_ and needs only Pos_ set back.
bool ReplayReader::Rewind() {
  if (Fd_ >= 0) {
    struct stat st {};
    if (::fstat(Fd_, &st) != 0 || !S_ISREG(st.st_mode) || ::lseek(Fd_, 0, SEEK_SET) != 0) return false;
    AtEnd_ = false;
    End_ = 0;
  }
  Pos_ = 0;
  Number_ = 0;
  // Each pass has the whole key limit to itself.
  KeyCount_ = 0;
  return true;
}

// The first bad line throws, so the caller gets either all events or none.
std::vector<ReplayLine> ParseReplay(const std::string& text, const std::string& sourceName) {
  ReplayReader reader(text, sourceName);
  std::vector<ReplayLine> lines;
  for (ReplayLine line; reader.Next(line);) lines.push_back(std::move(line));
  return lines;
}

ReplayRecorder::ReplayRecorder(const std::string& path) : Path_(path) {
  // An existing recording at this path is emptied.
  Fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Fd_ < 0) throw IoError(path, errno, "cannot create the recording");
}

ReplayRecorder::~ReplayRecorder() {
  if (Fd_ >= 0) ::close(Fd_);
}

// After a failed write Fd_ is -1 and further lines are dropped silently; the reason waits in
// Error_ for TakeError.
void ReplayRecorder::Line(const std::string& line) {
  if (Fd_ < 0) return;
  const std::string bytes = line + "\n";
  std::size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    const ssize_t n = ::write(Fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as a full disk. The message is built
    // before close, which could change errno.
    Error_ = IoMessage(Path_, n < 0 ? errno : ENOSPC, "cannot write the recording") +
             "; the session goes on unrecorded";
    ::close(Fd_);
    Fd_ = -1;
    return;
  }
}

// The swap empties Error_, so a failure is handed out once.
std::string ReplayRecorder::TakeError() {
  std::string e;
  e.swap(Error_);
  return e;
}

}  // namespace platform
