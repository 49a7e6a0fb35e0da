#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fixtures/sanitized.h"
#include "kernel/input.h"
#include "kernel/keys.h"
#include "kernel/pointer.h"
#include "kernel/program.h"
#include "kernel/window.h"
#include "errors/errors.h"
#include "platform/replay.h"
#include "platform/scripted/scripted_host.h"

using namespace platform;
using errors::IoError;

namespace {

// Runs `replay` with a tick procedure that performs `once` on its first tick
// and then collects keys.
struct KeyRun {
  std::ostringstream Err;
  std::unique_ptr<ScriptedHost> Host;
  std::vector<int> KeysSeen;
  int Status = -1;

  KeyRun(const std::string& replay, std::function<void()> once, int width = 800, int height = 600) {
    Host = std::make_unique<ScriptedHost>(replay, "test.replay", width, height);
    Host->ErrorStream = &Err;
    bool started = false;
    Status = RunProgram(
        *Host, [] {},
        [&, once] {
          if (!started) {
            started = true;
            if (once) once();
          }
          while (KeyWaiting()) KeysSeen.push_back(NextKey());
        });
  }
};

TEST(Replay, KeysArriveAsTheWindowDeliversThem) {
  KeyRun r("# comment\n\nkey p\nkey Shift+F12\nkey Return\nkey Ctrl+M\nkey Escape\nkey Left 3\n"
        "type aB\nkey Alt+F1\nkey Ctrl+F1\nkey Ctrl+Shift+C\nkey F1\n",
        nullptr);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.KeysSeen, (std::vector<int>{112, 39, 23, 23, 27, 13, 13, 13, 'a', 'B', 3, 1}));
  EXPECT_TRUE(r.Err.str().empty()) << r.Err.str();
}

TEST(Replay, CtrlCEndsTheRunWithStatusZero) {
  KeyRun r("key a\nkey Ctrl+C\nkey b\n", nullptr);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.KeysSeen, (std::vector<int>{'a'}));
}

TEST(Replay, CaptionIsTheProgramNameAndSetOnlyWhenItDiffers) {
  KeyRun r("key a\nkey b\n", nullptr);
  EXPECT_EQ(r.Host->Caption(), "test_host");
  EXPECT_GT(r.Host->Ticks(), 4);
  EXPECT_EQ(r.Host->CaptionChanges(), 1);
}

TEST(Replay, TickErrorsAreReportedTheRunGoesOnAndEndsWithStatusOne) {
  std::ostringstream err;
  ScriptedHost host("key a\nkey b\n", "t", 100, 100);
  host.ErrorStream = &err;
  std::vector<int> seen;
  int status = RunProgram(host, [] {}, [&] {
    if (KeyWaiting()) {
      int k = NextKey();
      seen.push_back(k);
      if (k == 'a') throw IoError("cannot open x.txt: No such file or directory");
    }
  });
  // The run goes on, but its status and last line say that it met an error.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(seen, (std::vector<int>{'a', 'b'}));
  EXPECT_EQ(err.str(),
            "venusfit: cannot open x.txt: No such file or directory\n"
            "venusfit: t: 1 error shown, the first after line 1: cannot open x.txt: No such file or directory\n");
}

TEST(Replay, WaitAdvancesTheVirtualClock) {
  ScriptedHost host("", "t", 100, 100);
  double before = 0, after = 0;
  RunProgram(host, [] {}, [&] {
    before = host.ClockMs();
    WaitMilliseconds(2000);
    after = host.ClockMs();
  });
  EXPECT_GT(after - before, 2000.0);
}

struct FailureCase {
  const char* What;
  std::string Replay;
  bool AsksInteger;  // the program asks one number on its first tick
  const char* LineText;
};

TEST(Replay, LinesThatDoNotFitStopTheRunWithStatusTwo) {
  const FailureCase cases[] = {
      {"unknown line", "key a\nfrobnicate\n", false, "line 2:"},
      {"unknown key", "key a\n# c\nkey Hyper\n", false, "line 3:"},
      {"bad count", "key a 0\n", false, "line 1:"},
      {"a key while a dialog asks", "key a\n", true, "line 1:"},
      {"the end of the file while a dialog asks", "# only\n# comments\n", true, "line 3:"},
      {"an open line for the input dialog", "open x.jpg\n", true, "line 1:"},
      {"an answer when no dialog asks", "key a\nanswer 5\n", false, "line 2:"},
      {"a drag with three numbers", "drag 1 2 3\n", false, "line 1:"},
      {"a drag with a word", "drag 1 2 3 x\n", false, "line 1:"},
      {"a drag with five numbers", "drag 1 2 3 4 5\n", false, "line 1:"},
      {"a drag far off the window", "drag 1 2 3 2000000\n", false, "line 1:"},
      {"a wheel of no notches", "key a\nwheel 0\n", false, "line 2:"},
      {"a wheel without notches", "wheel\n", false, "line 1:"},
      {"a wheel of 1.5 notches", "wheel 1.5\n", false, "line 1:"},
      {"a drag while a dialog asks", "drag 1 2 3 4\n", true, "line 1:"},
      {"a line one byte too long", "key a\n#\nanswer " + std::string(MaxReplayLineBytes - 6, 'x') + "\n", false,
       "line 3: a line longer than 65536 bytes"},
      {"a last line too long without its line end", "key a\n" + std::string(3 * MaxReplayLineBytes, 'k'), false,
       "line 2: a line longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    int status = -1;
    try {
      ScriptedHost host(c.Replay, "demo.replay", 400, 300);
      host.ErrorStream = &err;
      int value = 0;
      std::string text = "7";
      status = RunProgram(host, [] {}, [&] {
        if (c.AsksInteger && Grundfenster.Active()) InputInteger("Number", text, value);
        while (KeyWaiting()) NextKey();
      });
    } catch (const ReplayError& e) {
      // Lines that cannot be read at all stop before the program starts.
      err << "venusfit: " << e.Message << '\n';
      status = 2;
    }
    EXPECT_EQ(status, 2) << c.What;
    EXPECT_NE(err.str().find(std::string("demo.replay ") + c.LineText), std::string::npos) << c.What << ": " << err.str();
    if (c.AsksInteger) {
      EXPECT_NE(err.str().find("\"Number\""), std::string::npos) << c.What << ": " << err.str();
    }
  }
}

// A drag is a press, a move and a release; a wheel line one event of its
// notches; each waits until the program has taken it, like a key.
TEST(Replay, DragAndWheelArriveAsTheWindowDeliversThem) {
  ScriptedHost host("drag 10 20 -5 700\nkey a\nwheel -3\nwheel 2\n", "t", 400, 300);
  std::vector<std::string> seen;
  RunProgram(host, [] {}, [&] {
    std::string tick;
    while (PointerWaiting()) {
      const PointerEvent e = NextPointerEvent();
      const char* kinds[] = {"press", "move", "release", "wheel"};
      tick += std::string(kinds[e.What]) + " " +
              (e.What == PointerEvent::Wheel ? std::to_string(e.Notches)
                                             : std::to_string(e.X) + "," + std::to_string(e.Y)) + ";";
    }
    while (KeyWaiting()) tick += std::string(1, static_cast<char>(NextKey())) + ";";
    if (!tick.empty()) seen.push_back(tick);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"press 10,20;move -5,700;release -5,700;", "a;", "wheel -3;", "wheel 2;"}));
  EXPECT_EQ(DragLine(10, 20, -5, 700), "drag 10 20 -5 700");
  EXPECT_EQ(WheelLine(-3), "wheel -3");
}

TEST(Pointer, MovesAndNotchesMergeAndAFullQueueDrops) {
  ResetPointer();
  OnPointer({PointerEvent::Press, 1, 1, 0});
  OnPointer({PointerEvent::Move, 2, 2, 0});
  OnPointer({PointerEvent::Move, 3, 4, 0});
  OnPointer({PointerEvent::Release, 3, 4, 0});
  OnPointer({PointerEvent::Wheel, 0, 0, 2});
  OnPointer({PointerEvent::Wheel, 0, 0, -1});
  ASSERT_EQ(Kernel.PointerInput.Queue.size(), 4u);
  EXPECT_EQ(Kernel.PointerInput.Queue[1].X, 3);
  EXPECT_EQ(Kernel.PointerInput.Queue[1].Y, 4);
  EXPECT_EQ(Kernel.PointerInput.Queue[3].Notches, 1);
  // Notches that cancel leave both, so that none is lost or invented.
  OnPointer({PointerEvent::Wheel, 0, 0, -1});
  EXPECT_EQ(Kernel.PointerInput.Queue.size(), 5u);
  for (int i = 0; i < 1000; ++i) OnPointer({i % 2 ? PointerEvent::Press : PointerEvent::Release, i, i, 0});
  EXPECT_EQ(Kernel.PointerInput.Queue.size(), PointerQueueLimit);
  ResetPointer();
  EXPECT_FALSE(PointerWaiting());
}

TEST(Replay, KeyNamesRoundTrip) {
  const char* names[] = {"F1",     "Shift+F12", "Ctrl+c", "Ctrl+Shift+c", "Alt+F4", "Left",    "PageUp", "Return",
                         "Escape", "Space",     "p",      "P",            "Shift+p", "+",      "Delete", "BackSpace"};
  for (const char* name : names) {
    auto k = KeyFromName(name);
    ASSERT_TRUE(k) << name;
    EXPECT_EQ(KeyName(k->VirtualKey, k->Shift, k->Character), name);
  }
  // The spelling of earlier recordings still reads.
  EXPECT_EQ(KeyFromName("Backspace")->Character, 8);
  EXPECT_FALSE(KeyFromName("F13"));
  EXPECT_FALSE(KeyFromName("Shift+"));
  EXPECT_EQ(Utf8ToCp1252("\xC3\xA4\xC2\xB0\xE2\x82\xAC"), "\xE4\xB0\x80");
  EXPECT_EQ(Utf8ToCp1252("\xE4x"), "\xE4x");  // not UTF-8: taken as it is
  EXPECT_EQ(Cp1252ToUtf8("\xE4\x80"), "\xC3\xA4\xE2\x82\xAC");
}

TEST(Replay, OpenDialogGivesTheFullPathAndChangesTheFolder) {
  namespace fs = std::filesystem;
  fs::path old = fs::current_path();
  fs::path dir = fs::temp_directory_path() / ("venusfit_open_" + std::to_string(getpid()));
  fs::create_directories(dir / "pics");
  fs::current_path(dir);
  ScriptedHost host("open pics/Ostel0800.jpg\ncancel\n", "t", 100, 100);
  std::string chosen;
  bool second = true;
  int status = RunProgram(host, [] {}, [&] {
    if (!Grundfenster.Active() || !chosen.empty()) return;
    TOpenDialog dialog;
    dialog.Title = "open image file";
    dialog.FileName = "Ostel0800.jpg";
    ASSERT_TRUE(dialog.Execute());
    chosen = dialog.FileName;
    second = dialog.Execute();
  });
  fs::path now = fs::current_path();
  fs::current_path(old);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(chosen, (dir / "pics" / "Ostel0800.jpg").string());
  EXPECT_EQ(now, dir / "pics");
  EXPECT_FALSE(second);
  fs::remove_all(dir);
}

// The --record writer: lines as they come, and a failed write reported once,
// after which the session goes on unrecorded.
TEST(Replay, RecordingChecksEveryWrite) {
  const std::string path = ::testing::TempDir() + "venusfit_record.replay";
  {
    ReplayRecorder recorder(path);
    recorder.Line("# venusfit session");
    recorder.Line("key F1");
    EXPECT_TRUE(recorder.Recording());
    EXPECT_EQ(recorder.TakeError(), "");
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "# venusfit session\nkey F1\n");
  std::filesystem::remove(path);

  ReplayRecorder full("/dev/full");
  full.Line("ok");
  EXPECT_FALSE(full.Recording());
  const std::string error = full.TakeError();
  EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  EXPECT_NE(error.find("No space left"), std::string::npos) << error;
  full.Line("key a");
  EXPECT_EQ(full.TakeError(), "");
  EXPECT_THROW(ReplayRecorder("/nonexistent-venusfit/x.replay"), IoError);
}

// The longest line allowed is read whole, line ends of either kind and a
// last line without one; a key repeated is held once however often it is pressed.
TEST(Replay, LinesUpToTheBoundAreReadWhole) {
  const std::string path(MaxReplayLineBytes - 7, 'p');
  const std::string longest(MaxReplayLineBytes - 5, 'o');
  const auto lines =
      ParseReplay("open " + longest + "\r\n\n# c\r\nanswer " + path + "\nkey Left 999998\ntype ab", "t");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].Text, longest);
  EXPECT_EQ(lines[1].Number, 4);
  EXPECT_EQ(lines[1].Text, path);
  EXPECT_EQ(lines[2].Keys.size(), 1u);
  EXPECT_EQ(lines[2].Repeat, 999998);
  EXPECT_EQ(lines[3].Number, 6);
  EXPECT_EQ(lines[3].Keys.size(), 2u);
  EXPECT_THROW(ParseReplay("key Left 1000000\ntype a\n", "t"), ReplayError);
}

// A replay file is read as the run goes, whatever it is: a bad line of a file
// stops the run before the program starts, and a run on a pipe or a device
// holds no more than one line.
struct ChildRun {
  int Status = -1;  // the exit status, or -1 when a signal ended it
  std::string Err;
};

ChildRun RunVenusfitLimited(const std::vector<std::string>& args) {
  const std::string errPath = ::testing::TempDir() + "venusfit_replay_err_" + std::to_string(getpid());
  const pid_t child = fork();
  if (child == 0) {
    // Far below what reading a whole device or a 100 MB line would take. The
    // sanitizers reserve terabytes of address space for themselves, so built
    // with them only the time is limited.
    const rlimit memory{256L << 20, 256L << 20};
    const rlimit cpu{60, 60};
    if (!Sanitized) setrlimit(RLIMIT_AS, &memory);
    setrlimit(RLIMIT_CPU, &cpu);
    const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    std::vector<char*> argv;
    const std::string exe = std::string(VENUSFIT_BINARY_DIR) + "/venusfit";
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ChildRun r;
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errPath);
  std::stringstream text;
  text << in.rdbuf();
  r.Err = text.str();
  std::filesystem::remove(errPath);
  return r;
}

TEST(Replay, AFileOfAnySizeIsReadWithinBoundedMemoryAndTime) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("venusfit_big_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // 100 MB without a line end after the first line, made without writing it.
  const fs::path big = dir / "big.replay";
  {
    std::ofstream(big) << "ok\n";
  }
  fs::resize_file(big, 100'000'000);
  const fs::path small = dir / "cancel.replay";
  std::ofstream(small) << "cancel\n";
  struct Case {
    std::string Replay;
    int Status;
    std::string Says;
  } cases[] = {
      {"/dev/zero", 2, "venusfit: /dev/zero line 1: a line longer than 65536 bytes\n"},
      {big.string(), 2, "venusfit: " + big.string() + " line 2: a line longer than 65536 bytes\n"},
      // The limits leave room for an ordinary run.
      {small.string(), 0, ""},
  };
  for (const Case& c : cases) {
    const ChildRun r = RunVenusfitLimited({"--language", "en", "--replay", c.Replay});
    EXPECT_EQ(r.Status, c.Status) << c.Replay << ": " << r.Err;
    EXPECT_EQ(r.Err, c.Says) << c.Replay;
  }
  fs::remove_all(dir);
}

// The program asks again, without a message, for a path it cannot open; the
// replay says which line was spent so, and an error message takes no line.
TEST(Replay, AnOpenLineThatGivesNoFileIsNamed) {
  namespace fs = std::filesystem;
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("venusfit_spent_" + std::to_string(getpid()));
  fs::create_directories(dir / "pics");
  std::ofstream(dir / "Ostel0800.jpg") << "x";
  fs::current_path(dir);
  std::ostringstream err;
  ScriptedHost host("open missing.jpg\nopen pics\nopen Ostel0800.jpg\n", "t", 100, 100);
  host.ErrorStream = &err;
  std::vector<std::string> chosen;
  const int status = RunProgram(host, [] {}, [&] {
    if (!Grundfenster.Active() || chosen.size() == 3) return;
    TOpenDialog dialog;
    dialog.Title = "open image file";
    if (dialog.Execute()) chosen.push_back(dialog.FileName);
  });
  fs::current_path(old);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(err.str(), "venusfit: t line 1: \"open missing.jpg\" chooses " + (dir / "missing.jpg").string() +
                           ", which cannot be opened (No such file or directory): the line is spent and the program "
                           "asks again\n"
                           "venusfit: t line 2: \"open pics\" chooses " + (dir / "pics").string() +
                           ", which cannot be opened (Is a directory): the line is spent and the program asks again\n");
  fs::remove_all(dir);
}

}  // namespace
