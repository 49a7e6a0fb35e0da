// The input dialog of the real desktop program under Xvfb: every prompt of
// the input sequence, in both languages and on a large and a small screen,
// is drawn whole inside its label's box, and a refused answer brings the
// dialog back with its reason in LightRed between the edit field and the
// buttons. VENUSFIT_WRITE_SCREENSHOTS=1 also writes the pictures of the
// first two dialogs that the README shows into docs/.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/application.h"
#include "app/texts.h"
#include "desktop_fixture.h"
#include "platform/canvas.h"
#include "platform/host.h"

namespace {

using namespace desktop;

constexpr std::uint32_t LightRedPixel = platform::RGB(252, 40, 40);
constexpr std::uint32_t WhitePixel = platform::RGB(255, 255, 255);

// One dialog of the run: the entry of the text table it asks, what is typed
// into it (empty: the offered text is confirmed), and whether it shows a
// refusal.
struct Step {
  int Entry;
  std::string Typed;
  bool Refused = false;
};

// The sample with every prompt: a time that cannot be read sends the whole
// block of times and angles round again, once with one Sun image (rotation
// angle) and once with two (time difference).
const std::vector<Step> Steps = {
    {0, ""}, {23, ""}, {5, "x"},         {6, ""}, {7, "1"}, {9, ""},  {5, "8", true},
    {6, ""}, {7, "2"}, {8, ""},          {10, ""}, {11, ""}, {12, ""},
};

// The horizontal extent [First, Last] of the pixels in rows [top, bottom)
// that differ from white, inside the dialog's border, or First > Last when
// there are none.
struct Extent {
  int First = 1 << 30, Last = -1;
};
Extent InkBetween(const Screenshot& shot, int top, int bottom, std::uint32_t only = 0) {
  Extent e;
  for (int y = std::max(top, 1); y < bottom && y < shot.Height - 1; ++y)
    for (int x = 1; x < shot.Width - 1; ++x) {
      const std::uint32_t c = shot.At(x, y);
      if (c == WhitePixel || (only != 0 && c != only)) continue;
      e.First = std::min(e.First, x);
      e.Last = std::max(e.Last, x);
    }
  return e;
}

class DesktopDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }

  // Runs the program through every step of Steps in `language` on a screen
  // of width x height; checks each dialog's label and refusal line.
  void CheckEveryDialog(int width, int height, const std::string& language) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " --language " + language);
    FillTexts(FreshApplication());
    App().RunSettings.Language = language == "de" ? 1 : 2;
    platform::TCanvas measure(1, 1);
    measure.Font = platform::InputDialogForm{}.LabelFont;

    Xvfb x;
    ASSERT_TRUE(x.Start(width, height)) << "Xvfb did not start";
    setenv("DISPLAY", x.Display.c_str(), 1);
    const fs::path dir = fs::temp_directory_path() / ("venusfit_dialogs_" + std::to_string(getpid()));
    fs::remove_all(dir);
    PrepareFolder(dir);
    const fs::path recording = dir / "session.replay";
    struct Program {
      pid_t Pid;
      ~Program() {
        if (Pid > 0 && WaitFor(Pid, 0) < 0) kill(Pid, SIGKILL), WaitFor(Pid, 5);
      }
    } app{Spawn({(dir / "venusfit").string(), "--language", language, "--record", recording.string()}, dir)};
    const std::string xdo = "timeout 20 xdotool ";
    // The visible window of that name: its id, after it has the keyboard.
    auto window = [&](const std::string& name) {
      std::string id = ShellOutput(xdo + "search --sync --onlyvisible --name '^" + name + "$' 2>/dev/null | tail -1");
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
      if (!id.empty()) Shell(xdo + "windowfocus --sync " + id + " >/dev/null 2>&1");
      return id;
    };

    int answered = 0;
    for (std::size_t n = 0; n < Steps.size(); ++n) {
      const Step& step = Steps[n];
      SCOPED_TRACE("dialog " + std::to_string(n) + ": " + Texts(App(), step.Entry));
      const std::string id = window("Eingabe");
      ASSERT_FALSE(id.empty()) << "no input dialog appeared";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const fs::path dump = dir / "dialog.xwd";
      ASSERT_EQ(Shell("xwd -silent -id " + id + " -out '" + dump.string() + "'"), 0);
      Screenshot dialog;
      ASSERT_TRUE(ReadXwd(dump, dialog));

      // The label's box as the kernel lays it out: the prompt's width in the
      // label font, centred on the dialog's outer width.
      const int p = measure.TextWidth(Texts(App(), step.Entry));
      const int outer = dialog.Width + 2 * platform::DialogFrame;
      const int left = (outer - p) / 2;
      const Extent ink = InkBetween(dialog, 0, 60);
      EXPECT_GE(ink.First, left - 1) << "drawn from " << ink.First << " to " << ink.Last << ", box " << left << "+" << p;
      EXPECT_LE(ink.Last, left + p) << "drawn from " << ink.First << " to " << ink.Last << ", box " << left << "+" << p;
      EXPECT_GE(ink.Last - ink.First + 1, p - 4) << "the prompt is not drawn whole";

      // The reason of a refusal, in LightRed inside the dialog, only after one.
      const platform::InputDialogForm form;
      const int gapTop = form.Edit.Top + form.Edit.Height, gapBottom = form.OKBtn.Top;
      const Extent reason = InkBetween(dialog, gapTop, gapBottom, LightRedPixel);
      if (step.Refused) {
        EXPECT_GT(reason.First, 0);
        EXPECT_LT(reason.Last, dialog.Width - 1);
        EXPECT_GT(reason.Last - reason.First, 40);
      } else {
        EXPECT_GT(reason.First, reason.Last) << "a reason where none was refused";
      }

      if (n <= 1 && width == 1920 && language == "en")
        SaveScreenshot(dialog, n == 0 ? "dialog-results-name" : "dialog-reduction-factor");

      if (!step.Typed.empty()) {
        ASSERT_EQ(Shell(xdo + "type --delay 30 '" + step.Typed + "'"), 0);
      }
      ASSERT_EQ(Shell(xdo + "key Return"), 0);
      ASSERT_TRUE(WaitForAnswers(recording, ++answered, 20));
      if (n == 0) {
        // The open dialog: the whole path typed into its location field.
        ASSERT_FALSE(window("open image file").empty()) << "no open dialog appeared";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(Shell(xdo + "key ctrl+a"), 0);
        ASSERT_EQ(Shell(xdo + "type --delay 10 '" + (dir / "Ostel0800.jpg").string() + "'"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(Shell(xdo + "key Return"), 0);
        ASSERT_TRUE(WaitForAnswers(recording, ++answered, 20)) << "the open dialog did not take the sample";
      }
    }
    ASSERT_FALSE(window("venusfit").empty());
    ASSERT_EQ(Shell(xdo + "key ctrl+c"), 0);
    const int status = WaitFor(app.Pid, 10);
    EXPECT_EQ(status, 0);
    if (status >= 0) app.Pid = -1;
    fs::remove_all(dir);
  }

  // The dialog with the screen around it, as the README shows it.
  void SaveScreenshot(const Screenshot& dialog, const std::string& name) {
    const fs::path dump = fs::temp_directory_path() / ("venusfit_screen_" + std::to_string(getpid()) + ".xwd");
    ASSERT_EQ(Shell("xwd -silent -root -out '" + dump.string() + "'"), 0);
    Screenshot screen;
    ASSERT_TRUE(ReadXwd(dump, screen));
    fs::remove(dump);
    // No window manager: the dialog's client area sits where the kernel put it.
    const int outerW = dialog.Width + 2 * platform::DialogFrame;
    const int outerH = dialog.Height + 2 * platform::DialogFrame + platform::DialogCaption;
    const int clientX = (screen.Width - outerW) / 2 + platform::DialogFrame;
    const int clientY = (screen.Height - outerH) / 2 + platform::DialogFrame + platform::DialogCaption;
    EXPECT_EQ(screen.At(clientX + dialog.Width / 2, clientY + 2), dialog.At(dialog.Width / 2, 2));
    const int margin = 48;
    const char* write = std::getenv("VENUSFIT_WRITE_SCREENSHOTS");
    const fs::path folder = write && std::string(write) == "1" ? fs::path(VENUSFIT_SOURCE_DIR) / "docs"
                                                               : fs::temp_directory_path();
    const fs::path png = folder / (name + ".png");
    EXPECT_TRUE(WritePng(png, screen, clientX - margin, clientY - margin, dialog.Width + 2 * margin,
                         dialog.Height + 2 * margin))
        << png;
    if (folder == fs::temp_directory_path()) fs::remove(png);
  }
};

TEST_F(DesktopDialogs, EveryPromptIsDrawnWholeInItsLabelOnALargeScreen) {
  CheckEveryDialog(1920, 1080, "en");
  CheckEveryDialog(1920, 1080, "de");
}

TEST_F(DesktopDialogs, EveryPromptIsDrawnWholeInItsLabelOnASmallScreen) {
  CheckEveryDialog(1024, 768, "en");
  CheckEveryDialog(1024, 768, "de");
}

// A refused answer brings the same dialog back at the same place. The white
// the closed dialog leaves is only where it stood, so no white margin or band
// shows around the dialog asked again: the black screen meets its border.
TEST_F(DesktopDialogs, ADialogAskedAgainStandsOnNoWhiteMargin) {
  Xvfb x;
  ASSERT_TRUE(x.Start(1024, 768)) << "Xvfb did not start";
  setenv("DISPLAY", x.Display.c_str(), 1);
  const fs::path dir = fs::temp_directory_path() / ("venusfit_again_" + std::to_string(getpid()));
  fs::remove_all(dir);
  PrepareFolder(dir);
  const fs::path recording = dir / "session.replay";
  struct Program {
    pid_t Pid;
    ~Program() {
      if (Pid > 0 && WaitFor(Pid, 0) < 0) kill(Pid, SIGKILL), WaitFor(Pid, 5);
    }
  } app{Spawn({(dir / "venusfit").string(), "--language", "en", "--record", recording.string()}, dir)};
  const std::string xdo = "timeout 20 xdotool ";
  auto window = [&](const std::string& name) {
    std::string id = ShellOutput(xdo + "search --sync --onlyvisible --name '^" + name + "$' 2>/dev/null | tail -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (!id.empty()) Shell(xdo + "windowfocus --sync " + id + " >/dev/null 2>&1");
    return id;
  };
  // The results name, the sample, then a reduction factor of 3, refused.
  ASSERT_FALSE(window("Eingabe").empty());
  ASSERT_EQ(Shell(xdo + "key Return"), 0);
  ASSERT_TRUE(WaitForAnswers(recording, 1, 20));
  ASSERT_FALSE(window("open image file").empty()) << "no open dialog appeared";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(Shell(xdo + "key ctrl+a"), 0);
  ASSERT_EQ(Shell(xdo + "type --delay 10 '" + (dir / "Ostel0800.jpg").string() + "'"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(Shell(xdo + "key Return"), 0);
  ASSERT_TRUE(WaitForAnswers(recording, 2, 20));
  ASSERT_FALSE(window("Eingabe").empty());
  ASSERT_EQ(Shell(xdo + "type 3"), 0);
  ASSERT_EQ(Shell(xdo + "key Return"), 0);
  ASSERT_TRUE(WaitForAnswers(recording, 3, 20));
  const std::string id = window("Eingabe");
  ASSERT_FALSE(id.empty()) << "the refused dialog did not come back";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const fs::path dump = dir / "screen.xwd", dialogDump = dir / "dialog.xwd";
  ASSERT_EQ(Shell("xwd -silent -id " + id + " -out '" + dialogDump.string() + "'"), 0);
  ASSERT_EQ(Shell("xwd -silent -root -out '" + dump.string() + "'"), 0);
  Screenshot screen, dialog;
  ASSERT_TRUE(ReadXwd(dump, screen));
  ASSERT_TRUE(ReadXwd(dialogDump, dialog));
  // No window manager: the client area sits where the kernel put it.
  const int outerW = dialog.Width + 2 * platform::DialogFrame;
  const int outerH = dialog.Height + 2 * platform::DialogFrame + platform::DialogCaption;
  const int clientX = (screen.Width - outerW) / 2 + platform::DialogFrame;
  const int clientY = (screen.Height - outerH) / 2 + platform::DialogFrame + platform::DialogCaption;
  int white = 0;
  for (int y = clientY - platform::DialogCaption - platform::DialogFrame; y < clientY; ++y)
    for (int x0 = clientX; x0 < clientX + dialog.Width; ++x0) white += screen.At(x0, y) == WhitePixel;
  for (int y = clientY; y < clientY + dialog.Height; ++y)
    for (int x0 : {clientX - 3, clientX - 1, clientX + dialog.Width, clientX + dialog.Width + 2})
      white += screen.At(x0, y) == WhitePixel;
  EXPECT_EQ(white, 0) << "white pixels around the dialog asked again";

  ASSERT_EQ(Shell(xdo + "key Escape"), 0);
  EXPECT_GE(WaitFor(app.Pid, 10), 0);
  app.Pid = -1;
  fs::remove_all(dir);
}

}  // namespace
