/*
 * Starts a program without a shell, collects what it writes and its exit status, and builds test
 * photographs with an EXIF time. RunProgram and RunProgramWritingTo send output to files that are
 * read once the child has ended, while RunOnTerminal reads a pseudo-terminal while the child runs.
 * All three go through Spawn and then Wait, where a pid of 0 stands for a failed start and becomes
 * status -1.
 */
#include "cli_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

std::string TempName(const char* what) {
  // mkstemp fills in the X's in place and creates the file. It has to exist already, because Spawn
  // opens its output paths without O_CREAT.
  char name[] = "/tmp/venusfit-cli-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error(std::string("cannot make a file for ") + what);
  ::close(fd);
  return name;
}

// Starts `program` with standard input empty and standard output and error
// opened from the given paths; 0 when it could not be started.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
            const std::string& outPath, const std::string& errPath) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change until the program has been
  // started.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
  // The actions run in the order they were added. Changing folder last lets relative output paths
  // refer to the caller's folder, while a relative program path is looked up from cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  // A pid of 0 must not reach waitpid, which would take it as any child in the process group. A
  // child ended by a signal also gives -1.
  if (pid == 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
  const std::string out = TempName("standard output"), err = TempName("standard error");
  RunResult r;
  r.Status = Wait(Spawn(program, args, cwd, out, err));
  r.Out = ReadFile(out);
  r.Err = ReadFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

RunResult RunProgramWritingTo(const std::string& program, const std::vector<std::string>& args,
                              const std::string& outputPath) {
  const std::string err = TempName("standard error");
  RunResult r;
  r.Status = Wait(Spawn(program, args, ".", outputPath, err));
  r.Err = ReadFile(err);
  std::remove(err.c_str());
  return r;
}

RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    throw std::runtime_error("cannot open a pseudo-terminal");
  const std::string terminal = ::ptsname(master);
  // Held open here until the program has it, so that reading before then
  // finds no hang-up.
  const int keep = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  RunResult r;
  // If the start fails, no writer is left once keep is closed, so the loop below ends and Wait
  // returns -1.
  const pid_t pid = Spawn(program, args, ".", terminal, terminal);
  ::close(keep);
  // Read as it comes, or a full terminal would hold the program up.
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      r.Out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO: every writer has closed the terminal
  }
  r.Status = Wait(pid);
  ::close(master);
  return r;
}

std::vector<std::uint8_t> WithExifTime(const std::vector<std::uint8_t>& jpeg, const std::string& dateTime,
                                       const std::string& offset) {
  // Little-endian TIFF: IFD0 points to the EXIF IFD, which holds the time.
  std::vector<std::uint8_t> tiff;
  auto u16 = [&](unsigned v) {
    tiff.push_back(v & 0xFF);
    tiff.push_back((v >> 8) & 0xFF);
  };
  // Low half first, which together with u16 gives little-endian order.
  auto u32 = [&](unsigned v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  // The closing NUL is part of the stored text and of its count: 19 characters make 20 bytes.
  // Values longer than four bytes are stored after the entries and reached by offset.
  const std::string date = dateTime + '\0';
  const std::string zone = offset.empty() ? std::string() : offset + '\0';
  const unsigned entries = zone.empty() ? 1 : 2;
  // Offsets count from the start of the TIFF data: 8 for the header, 2 for the entry count, 12 for
  // one entry and 4 for the next-IFD link make 26. The texts then begin at 44 with one entry, or
  // 56 with two.
  const unsigned exifIfd = 8 + 2 + 12 + 4;
  const unsigned data = exifIfd + 2 + 12 * entries + 4;
  tiff.insert(tiff.end(), {'I', 'I', 42, 0});
  u32(8);
  u16(1);
  u16(0x8769), u16(4), u32(1), u32(exifIfd);
  u32(0);
  u16(entries);
  u16(0x9003), u16(2), u32(static_cast<unsigned>(date.size())), u32(data);
  if (!zone.empty()) u16(0x9011), u16(2), u32(static_cast<unsigned>(zone.size())), u32(data + date.size());
  u32(0);
  tiff.insert(tiff.end(), date.begin(), date.end());
  tiff.insert(tiff.end(), zone.begin(), zone.end());

  std::vector<std::uint8_t> segment = {0xFF, 0xE1};
  // Counts its own two bytes, the six of the Exif header and the TIFF data, but not the marker. It
  // is written high byte first, unlike the TIFF fields, and must fit in 16 bits.
  const std::size_t length = 2 + 6 + tiff.size();
  segment.push_back(static_cast<std::uint8_t>(length >> 8));
  segment.push_back(static_cast<std::uint8_t>(length & 0xFF));
  segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
  segment.insert(segment.end(), tiff.begin(), tiff.end());

  // The first two bytes are the start marker, so jpeg must hold at least those.
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Also catches a file that could not be opened, since the stream stays failed.
  if (!f) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty string, not an exception.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final LF adds no empty line, but inner ones are kept: "a\n\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}
