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

#include "desktop_fixture.h"
#include "platform/canvas.h"

namespace fs = std::filesystem;

namespace {

using namespace desktop;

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

int ReplayIn(const fs::path& folder, const fs::path& replay) {
  return Shell("cd '" + folder.string() + "' && ./venusfit --replay '" + replay.string() +
               "' --screen 1024x768 >/dev/null 2>&1");
}

// The real program in its window: the results name answered by typing, the
// sample chosen in the open dialog, the other questions confirmed, a few
// keys (the minus key among them), a drag and the wheel, F9, a screenshot
// and Ctrl+C.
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
  ASSERT_EQ(Shell(xdo + "key --delay 50 Right Up minus Right Prior"), 0);
  // The circle, now at (274, 484), dragged by the mouse to (320, 460) and
  // made larger by two notches of the wheel.
  ASSERT_EQ(Shell(xdo + "mousemove --sync 274 484 mousedown 1 mousemove --sync 300 470 mousemove --sync 320 460 "
                        "mouseup 1 click --delay 50 --repeat 2 4"),
            0);
  ASSERT_EQ(Shell(xdo + "key --delay 50 F9"), 0);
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
  // The mouse as replay lines.
  EXPECT_NE(session.find("\ndrag 274 484 320 460\nwheel 1\nwheel 1\n"), std::string::npos) << session;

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
                             "key Right\nkey Up\nkey -\nkey Right\nkey PageUp\n"
                             "drag 274 484 320 460\nwheel 2\nkey F9\n";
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
  const fs::path built = fs::path(VENUSFIT_BINARY_DIR) / "venusfit";
  ASSERT_TRUE(fs::exists(built)) << built;
  const fs::path dir = fs::temp_directory_path() / ("venusfit_options_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // A copy in the scratch folder: the program writes its results files
  // beside itself, and the build folder is no place for them.
  const fs::path exe = dir / "venusfit";
  fs::copy_file(built, exe, fs::copy_options::overwrite_existing);
  fs::copy_file(built.parent_path() / "venusfit.window", dir / "venusfit.window", fs::copy_options::overwrite_existing);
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
      {"--transfer", 2, "--transfer needs linear, srgb or gamma:G"},
      {"--transfer gamma:9 --replay " + d + "good.replay", 2, "not \"gamma:9\""},
      {"--transfer gamma:2.2 --replay " + d + "good.replay", 0, ""},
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
