// The real desktop program under Xvfb, driven by xdotool: a dialog answered
// by typing, keys reaching the key buffer, the window showing what the
// canvas holds, Ctrl+C ending it with status 0, and the recording of the
// session replaying to the same screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/bitmap.h"

namespace fs = std::filesystem;
using platform::TBitmap;

namespace {

bool OnPath(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts a child; stdout goes to `out` when given, stderr to /dev/null.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& cwd, const std::string& out = "",
            int keepFd = -1) {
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
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keepFd) close(fd);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits up to `seconds` for the child; its exit status, or -1 if it still runs.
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

int Shell(const std::string& command) { return std::system(command.c_str()); }

// A screenshot in X window dump format as 0x00BBGGRR pixels.
struct Screenshot {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Pixels;
};

std::uint32_t Big32(const std::vector<unsigned char>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

bool ReadXwd(const fs::path& path, Screenshot& shot) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 100) return false;
  auto field = [&](int i) { return Big32(b, 4 * static_cast<std::size_t>(i)); };
  const std::uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                      bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14),
                      greenMask = field(15), blueMask = field(16), ncolors = field(19);
  if (bitsPerPixel != 32 && bitsPerPixel != 24) return false;
  const std::size_t start = headerSize + 12 * static_cast<std::size_t>(ncolors);
  if (b.size() < start + static_cast<std::size_t>(bytesPerLine) * height) return false;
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
      const unsigned char* p = &b[start + static_cast<std::size_t>(y) * bytesPerLine + static_cast<std::size_t>(x) * bytes];
      std::uint32_t v = 0;
      for (int k = 0; k < bytes; ++k) v |= std::uint32_t(p[k]) << (byteOrder == 0 ? 8 * k : 8 * (bytes - 1 - k));
      shot.Pixels[static_cast<std::size_t>(y) * width + x] =
          channel(v, redMask) | (channel(v, greenMask) << 8) | (channel(v, blueMask) << 16);
    }
  return true;
}

int DifferingPixels(const platform::TCanvas& a, const platform::TCanvas& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  int n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) n += a.GetPixel(x, y) != b.GetPixel(x, y);
  return n;
}

struct Xvfb {
  pid_t Pid = -1;
  std::string Display;

  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    Pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                "", "", fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    Display = ":" + number;
    return true;
  }
  ~Xvfb() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      WaitFor(Pid, 5);
    }
  }
};

TEST(DesktopSmoke, UnderXvfb) {
  const fs::path exe = fs::path(VENUSFIT_BINARY_DIR) / "venusfit";
  ASSERT_TRUE(fs::exists(exe)) << exe;
  for (const char* tool : {"Xvfb", "xdotool", "xwd"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

  Xvfb x;
  ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  setenv("DISPLAY", x.Display.c_str(), 1);
  const std::string xdo = "timeout 20 xdotool ";

  const fs::path dir = fs::temp_directory_path() / ("venusfit_smoke_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "desktop");
  fs::create_directories(dir / "replay");

  pid_t app = Spawn({exe.string(), "--record", (dir / "session.replay").string()}, dir / "desktop");
  // The question of the stand-in program: its dialog gets the keyboard.
  ASSERT_EQ(Shell(xdo + "search --sync --name '^Eingabe$' >/dev/null"), 0) << "no input dialog appeared";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(Shell(xdo + "type --delay 30 Ada"), 0);
  ASSERT_EQ(Shell(xdo + "key Return"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Keys for the key buffer; F9 makes the stand-in save its canvas.
  ASSERT_EQ(Shell(xdo + "key --delay 50 p shift+F12 Left ctrl+F1 Return F9"), 0);
  ASSERT_TRUE(WaitForFile(dir / "desktop" / "standin.bmp", 20)) << "F9 did not reach the program";
  ASSERT_EQ(Shell("xwd -root -silent -out " + (dir / "shot.xwd").string()), 0);
  ASSERT_EQ(Shell(xdo + "key ctrl+c"), 0);
  int status = WaitFor(app, 10);
  if (status < 0) kill(app, SIGKILL), WaitFor(app, 5);
  EXPECT_EQ(status, 0) << "Ctrl+C should end the program with status 0";

  TBitmap canvas;
  canvas.LoadFromFile((dir / "desktop" / "standin.bmp").string());
  ASSERT_EQ(canvas.Width(), 1024);
  ASSERT_EQ(canvas.Height(), 768);

  // The window shows what the canvas holds.
  Screenshot shot;
  ASSERT_TRUE(ReadXwd(dir / "shot.xwd", shot));
  ASSERT_EQ(shot.Width, 1024);
  int differing = 0, ink = 0;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) {
      const std::uint32_t c = canvas.Canvas.GetPixel(x, y);
      differing += shot.Pixels[static_cast<std::size_t>(y) * 1024 + x] != c;
      ink += c != platform::clWhite;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(ink, 1000);  // the title page and the echoed keys are there

  // The same answers and keys through the replay host give the same canvas:
  // the keys arrived with the codes the key buffer should hold.
  {
    std::ofstream r(dir / "expected.replay");
    r << "answer Ada\nkey p\nkey Shift+F12\nkey Left\nkey Ctrl+F1\nkey Return\nkey F9\n";
  }
  ASSERT_EQ(Shell("cd " + (dir / "replay").string() + " && " + exe.string() + " --replay " +
                (dir / "expected.replay").string() + " --screen 1024x768"),
            0);
  TBitmap replayed;
  replayed.LoadFromFile((dir / "replay" / "standin.bmp").string());
  EXPECT_EQ(DifferingPixels(canvas.Canvas, replayed.Canvas), 0);

  // The recording of the session replays to the same screen.
  fs::remove(dir / "replay" / "standin.bmp");
  ASSERT_EQ(Shell("cd " + (dir / "replay").string() + " && " + exe.string() + " --replay " +
                (dir / "session.replay").string() + " --screen 1024x768"),
            0);
  TBitmap fromRecording;
  fromRecording.LoadFromFile((dir / "replay" / "standin.bmp").string());
  EXPECT_EQ(DifferingPixels(canvas.Canvas, fromRecording.Canvas), 0);

  fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(Options, ExitStatusAndMessages) {
  const fs::path exe = fs::path(VENUSFIT_BINARY_DIR) / "venusfit";
  ASSERT_TRUE(fs::exists(exe)) << exe;
  const fs::path dir = fs::temp_directory_path() / ("venusfit_options_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "bad.replay") << "answer x\n# fine so far\nwiggle\n";
  std::ofstream(dir / "early.replay") << "key p\n";
  std::ofstream(dir / "good.replay") << "answer x\nkey p\n";
  const std::string d = dir.string() + "/";
  const std::vector<std::tuple<std::string, int, std::string>> table = {
      {"--help", 0, "usage: venusfit"},
      {"--version", 0, "venusfit "},
      {"--frobnicate", 2, "unknown option --frobnicate"},
      {"--replay", 2, "--replay needs a file"},
      {"--replay " + d + "good.replay --screen 800", 2, "--screen wants a size"},
      {"--replay " + d + "good.replay --screen 0x600", 2, "--screen wants a size"},
      {"--screen 800x600", 2, "--screen goes with --replay"},
      {"--replay " + d + "bad.replay", 2, "bad.replay line 3: unknown line"},
      {"--replay " + d + "early.replay", 2, "early.replay line 1: \"key p\" does not answer"},
      {"--replay " + d + "missing.replay", 1, "missing.replay"},
      {"--replay " + d + "good.replay --screen 640x480", 0, ""},
  };
  for (const auto& [arguments, status, says] : table) {
    const fs::path out = dir / "out.txt";
    int raw = Shell("cd " + dir.string() + " && " + exe.string() + " " + arguments + " >" + out.string() + " 2>&1");
    std::ifstream in(out);
    std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, status) << arguments << "\n" << printed;
    EXPECT_NE(printed.find(says), std::string::npos) << arguments << "\n" << printed;
  }
  fs::remove_all(dir);
}

}  // namespace
