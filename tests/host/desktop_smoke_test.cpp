// The real desktop program under Xvfb, driven by xdotool: a dialog answered
// by typing, keys reaching the key buffer, the window showing what the
// canvas holds, Ctrl+C ending it with status 0, and the recording of the
// session replaying to the same screen picture. The whole measurement in the
// window is tests/e2e/desktop_demo.sh; the options and exit statuses follow.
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

#include <gif_lib.h>

#include "platform/canvas.h"

namespace fs = std::filesystem;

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

// Dialogs the program has answered so far, from its recording.
int AnsweredDialogs(const fs::path& recording) {
  std::ifstream in(recording);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    for (const char* word : {"ok", "open ", "answer ", "cancel"})
      if (line.rfind(word, 0) == 0) ++n;
  return n;
}

bool WaitForAnswers(const fs::path& recording, int count, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (AnsweredDialogs(recording) < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return true;
}

// A GIF's size and its pixels as 0x00BBGGRR; `Known` says which pixels hold
// a colour of the palette (index 255 stands for any other colour).
struct GifPixels {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Pixels;
  std::vector<bool> Known;
};

bool ReadGifPixels(const fs::path& path, GifPixels& out) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && gif->SColorMap;
  if (ok) {
    const SavedImage& image = gif->SavedImages[0];
    out.Width = image.ImageDesc.Width;
    out.Height = image.ImageDesc.Height;
    const std::size_t n = static_cast<std::size_t>(out.Width) * out.Height;
    out.Pixels.resize(n);
    out.Known.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const int index = image.RasterBits[i];
      const GifColorType c = gif->SColorMap->Colors[index];
      out.Pixels[i] = platform::RGB(c.Red, c.Green, c.Blue);
      out.Known[i] = index != 255;
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// A folder holding the program, its title page and the sample photograph:
// the results text files go beside the program, the pictures beside the
// photograph.
void PrepareFolder(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path exe = fs::path(VENUSFIT_BINARY_DIR) / "venusfit";
  fs::copy_file(exe, folder / "venusfit", fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(VENUSFIT_SOURCE_DIR) / "examples" / "venusfit.txt", folder / "venusfit.txt",
                fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(VENUSFIT_SOURCE_DIR) / "examples" / "Ostel0800.jpg", folder / "Ostel0800.jpg",
                fs::copy_options::overwrite_existing);
}

int ReplayIn(const fs::path& folder, const fs::path& replay) {
  return Shell("cd '" + folder.string() + "' && ./venusfit --replay '" + replay.string() +
               "' --screen 1024x768 >/dev/null 2>&1");
}

// The real program in its window: the results name answered by typing, the
// sample chosen in the open dialog, the other questions confirmed, a few
// keys (the minus key among them), F9, a screenshot and Ctrl+C.
TEST(DesktopSmoke, UnderXvfb) {
  const fs::path exe = fs::path(VENUSFIT_BINARY_DIR) / "venusfit";
  ASSERT_TRUE(fs::exists(exe)) << exe;
  for (const char* tool : {"Xvfb", "xdotool", "xwd"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

  Xvfb x;
  ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  setenv("DISPLAY", x.Display.c_str(), 1);
  const std::string xdo = "timeout 20 xdotool ";
  // The visible window of that name gets the keyboard; keys then go to the
  // focused window, so that none stays down when its dialog closes.
  auto focus = [&](const std::string& name) {
    return Shell(xdo + "search --sync --onlyvisible --name '^" + name + "$' windowfocus --sync >/dev/null 2>&1") == 0;
  };

  const fs::path dir = fs::temp_directory_path() / ("venusfit_smoke_" + std::to_string(getpid()));
  fs::remove_all(dir);
  const fs::path desktop = dir / "desktop";
  PrepareFolder(desktop);
  const fs::path recording = dir / "session.replay";
  const fs::path photograph = desktop / "Ostel0800.jpg";

  pid_t app = Spawn({(desktop / "venusfit").string(), "--record", recording.string()}, desktop);
  // The name of the results files, typed over the offered one.
  ASSERT_TRUE(focus("Eingabe")) << "no input dialog appeared";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(Shell(xdo + "type --delay 30 smoke"), 0);
  ASSERT_EQ(Shell(xdo + "key Return"), 0);
  ASSERT_TRUE(WaitForAnswers(recording, 1, 20));
  // The open dialog: the whole path typed into its location field.
  ASSERT_TRUE(focus("open image file")) << "no open dialog appeared";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(Shell(xdo + "key ctrl+a"), 0);
  ASSERT_EQ(Shell(xdo + "type --delay 10 '" + photograph.string() + "'"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(Shell(xdo + "key Return"), 0);
  ASSERT_TRUE(WaitForAnswers(recording, 2, 20)) << "the open dialog did not take the sample";
  // Reduction factor, time, declination, Sun images, interval, picture
  // position and the first circle's radius: the offered answers.
  for (int n = 3; n <= 10; ++n) {
    ASSERT_TRUE(focus("Eingabe")) << "question " << n;
    ASSERT_EQ(Shell(xdo + "key Return"), 0);
    ASSERT_TRUE(WaitForAnswers(recording, n, 20)) << "question " << n;
  }
  ASSERT_TRUE(focus("venusfit"));
  ASSERT_EQ(Shell(xdo + "key --delay 50 Right Up minus Right Prior F9"), 0);
  ASSERT_TRUE(WaitForFile(desktop / "Ergebnis01.gif", 20)) << "F9 did not reach the program";
  ASSERT_EQ(Shell("xwd -root -silent -out '" + (dir / "shot.xwd").string() + "'"), 0);
  ASSERT_EQ(Shell(xdo + "key ctrl+c"), 0);
  int status = WaitFor(app, 10);
  if (status < 0) kill(app, SIGKILL), WaitFor(app, 5);
  EXPECT_EQ(status, 0) << "Ctrl+C should end the program with status 0";

  // The answer typed and the keys by their names: the minus key is no Insert.
  const std::string session = [&] {
    std::ifstream in(recording);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  EXPECT_NE(session.find("\nanswer smoke\n"), std::string::npos) << session;
  EXPECT_NE(session.find("\nkey -\n"), std::string::npos) << session;
  EXPECT_EQ(session.find("Insert"), std::string::npos) << session;

  // The window shows what the canvas holds: every pixel of the saved screen
  // picture that has a palette colour is on the screenshot in that colour.
  GifPixels saved;
  ASSERT_TRUE(ReadGifPixels(desktop / "Ergebnis01.gif", saved));
  Screenshot shot;
  ASSERT_TRUE(ReadXwd(dir / "shot.xwd", shot));
  ASSERT_EQ(shot.Width, 1024);
  ASSERT_EQ(saved.Height, 768);
  ASSERT_LE(saved.Width, 1024);
  int compared = 0, differing = 0, ink = 0;
  for (int y = 0; y < saved.Height; ++y)
    for (int xx = 0; xx < saved.Width; ++xx) {
      const std::size_t i = static_cast<std::size_t>(y) * saved.Width + xx;
      if (!saved.Known[i]) continue;
      ++compared;
      differing += shot.Pixels[static_cast<std::size_t>(y) * 1024 + xx] != saved.Pixels[i];
      ink += saved.Pixels[i] != platform::clWhite;
    }
  EXPECT_EQ(differing, 0) << "of " << compared << " pixels compared";
  EXPECT_GT(compared, 20000);  // the photograph's own colours are not compared
  EXPECT_GT(ink, 1000);  // circles, prompt line and values are there

  // The recording replays to the same screen picture, and so does the
  // session written by hand: the keys reached the key buffer as they should.
  fs::rename(desktop / "Ergebnis01.gif", dir / "desktop.gif");
  const std::string byHand = "answer smoke\nopen " + photograph.string() +
                             "\nok\nok\nok\nok\nok\nok\nok\nok\n"
                             "key Right\nkey Up\nkey -\nkey Right\nkey PageUp\nkey F9\n";
  std::ofstream(dir / "by_hand.replay") << byHand;
  for (const fs::path& replay : {recording, dir / "by_hand.replay"}) {
    fs::remove(desktop / "Ergebnis01.gif");
    ASSERT_EQ(ReplayIn(desktop, replay), 0) << replay;
    GifPixels replayed;
    ASSERT_TRUE(ReadGifPixels(desktop / "Ergebnis01.gif", replayed)) << replay;
    GifPixels fromDesktop;
    ASSERT_TRUE(ReadGifPixels(dir / "desktop.gif", fromDesktop));
    EXPECT_EQ(replayed.Width, fromDesktop.Width) << replay;
    EXPECT_TRUE(replayed.Pixels == fromDesktop.Pixels) << replay;
  }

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
  std::ofstream(dir / "good.replay") << "answer x\ncancel\n";  // the open dialog cancelled ends it
  const std::string d = dir.string() + "/";
  const std::vector<std::tuple<std::string, int, std::string>> table = {
      {"--help", 0, "usage: venusfit"},
      {"--help", 0, "LC_ALL, LC_MESSAGES and LANG"},
      {"--language", 2, "--language needs de or en"},
      {"--language fr --replay " + d + "good.replay", 2, "--language wants de or en, not fr"},
      {"--language de --replay " + d + "good.replay", 0, ""},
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
