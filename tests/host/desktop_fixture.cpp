/*
 * Runs programs on a virtual X screen and turns what they show into pixels a test can compare.
 * Spawn starts a child process and WaitFor polls for its end; Xvfb uses both to bring up and stop
 * the screen. Window dumps written by a shell command are decoded by ReadXwd into a Screenshot,
 * from which WritePng cuts a rectangle. Progress of the program under test is followed through its
 * recording file, whose answer lines are counted until the expected total is reached.
 */
#include "desktop_fixture.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace desktop {

bool OnPath(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Hands back the raw status of std::system, so only zero is a plain success; on Linux an exit code
// of 1 arrives as 256.
int Shell(const std::string& command) { return std::system(command.c_str()); }

// An empty result can mean that the pipe did not open, that the command failed or that it printed
// nothing. Trailing newlines are kept for the caller to strip.
std::string ShellOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// Returns at once with the child's pid, or -1 if fork fails. A program that can't be started shows
// up only later, as exit code 127 from WaitFor.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& cwd, const std::string& out, int keepFd) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    if (!out.empty()) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
    } else {
      dup2(null, 1);
    }
    // Drops descriptors inherited from the test, so that the child doesn't hold open files or pipe
    // ends it knows nothing of; keepFd alone survives above 2.
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keepFd) close(fd);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent by fork.
    _exit(127);
  }
  return pid;
}

// Gives the exit code, 128 plus the signal number (SIGTERM, 15, gives 143), or -1 if the deadline
// passes first. Even with zero seconds the child is checked once. A result other than -1 has
// reaped the child, so the pid must not be waited for or signalled again.
int WaitFor(pid_t pid, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WaitForFile(const fs::path& p, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!fs::exists(p) || fs::file_size(p) == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the writer finish
  return true;
}

namespace {
// The caller guarantees four bytes from `at` on. The casts come before the shifts because a byte
// of 128 or more, promoted to int, would not fit when shifted by 24.
std::uint32_t Big32(const std::vector<unsigned char>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
}  // namespace

bool ReadXwd(const fs::path& path, Screenshot& shot) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Field 19, the last one read, ends at byte 80, so this check covers all header reads below.
  if (b.size() < 100) return false;
  auto field = [&](int i) { return Big32(b, 4 * static_cast<std::size_t>(i)); };
  const std::uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                      bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14),
                      greenMask = field(15), blueMask = field(16), ncolors = field(19);
  if (bitsPerPixel != 32 && bitsPerPixel != 24) return false;
  // The pixels follow the header and a colour table of 12 bytes per entry: 256 entries move the
  // start by 3072 bytes.
  const std::size_t start = headerSize + 12 * static_cast<std::size_t>(ncolors);
  if (b.size() < start + static_cast<std::size_t>(bytesPerLine) * height) return false;
  // Shifts the value down by the position of the mask's lowest set bit: a mask of 0xFF0000 gives a
  // shift of 16. A zero mask ends the loop at once.
  auto channel = [](std::uint32_t v, std::uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return (v >> shift) & 0xFF;
  };
  shot.Width = static_cast<int>(width);
  shot.Height = static_cast<int>(height);
  shot.Pixels.resize(static_cast<std::size_t>(width) * height);
  const int bytes = static_cast<int>(bitsPerPixel / 8);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // Rows are stepped by bytesPerLine, not by width times bytes, since a row may end in
      // padding.
      const unsigned char* p = &b[start + static_cast<std::size_t>(y) * bytesPerLine + static_cast<std::size_t>(x) * bytes];
      std::uint32_t v = 0;
      // For byte order 0 the first byte is the lowest; otherwise four bytes are shifted by 24, 16,
      // 8 and 0.
      for (int k = 0; k < bytes; ++k) v |= std::uint32_t(p[k]) << (byteOrder == 0 ? 8 * k : 8 * (bytes - 1 - k));
      // Red goes into the lowest byte whatever the dump's masks are; WritePng relies on this
      // order.
      shot.Pixels[static_cast<std::size_t>(y) * width + x] =
          channel(v, redMask) | (channel(v, greenMask) << 8) | (channel(v, blueMask) << 16);
    }
  return true;
}

// A rectangle that is empty or reaches outside the picture is refused before the file is created.
bool WritePng(const fs::path& path, const Screenshot& shot, int left, int top, int width, int height) {
  if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > shot.Width || top + height > shot.Height)
    return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // libpng reports an error by jumping back here with a non-zero value; the block is then skipped
  // and ok is still false.
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    for (int y = top; y < top + height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t c = shot.At(left + x, y);
        row[3 * x] = c & 0xFF;
        row[3 * x + 1] = (c >> 8) & 0xFF;
        row[3 * x + 2] = (c >> 16) & 0xFF;
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  // fclose stands first so that the file is closed even after a failure, and a failed last flush
  // also counts as one.
  return std::fclose(f) == 0 && ok;
}

// The server picks a free display number itself and writes it to the pipe, so the read below also
// waits until it has got that far.
bool Xvfb::Start(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  Pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
              "", "", fds[1]);
  // While the parent held this end open, the read loop would never see the end of the pipe if the
  // server died without writing a number.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return false;
  Display = ":" + number;
  return true;
}

Xvfb::~Xvfb() {
  if (Pid > 0) {
    kill(Pid, SIGTERM);
    WaitFor(Pid, 5);
  }
}

// No word in the list is a prefix of another, so a line counts at most once. A recording that
// doesn't exist yet gives 0.
int AnsweredDialogs(const fs::path& recording) {
  std::ifstream in(recording);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    for (const char* word : {"ok", "open ", "answer ", "cancel"})
      if (line.rfind(word, 0) == 0) ++n;
  return n;
}

// `count` is the total since the recording began, not the number of new answers, so callers keep a
// running sum.
bool WaitForAnswers(const fs::path& recording, int count, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (AnsweredDialogs(recording) < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return true;
}

// copy_file throws if a source is missing, so an incomplete build stops the test here.
void PrepareFolder(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path exe = fs::path(VENUSFIT_BINARY_DIR) / "venusfit";
  fs::copy_file(exe, folder / "venusfit", fs::copy_options::overwrite_existing);
  fs::copy_file(exe.parent_path() / "venusfit.window", folder / "venusfit.window",
                fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(VENUSFIT_SOURCE_DIR) / "examples" / "venusfit.txt", folder / "venusfit.txt",
                fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(VENUSFIT_SOURCE_DIR) / "examples" / "Ostel0800.jpg", folder / "Ostel0800.jpg",
                fs::copy_options::overwrite_existing);
}

}  // namespace desktop
