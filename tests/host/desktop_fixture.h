#pragma once
// Running the real desktop program under Xvfb: child processes, the X
// server, screenshots in X window dump format, and the recording the
// program writes of the dialogs it has answered.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace desktop {

namespace fs = std::filesystem;

bool OnPath(const std::string& tool);
int Shell(const std::string& command);
// The command's standard output.
std::string ShellOutput(const std::string& command);

// Starts a child; stdout goes to `out` when given, stderr to /dev/null.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& cwd, const std::string& out = "", int keepFd = -1);
// Waits up to `seconds` for the child; its exit status, or -1 if it still runs.
int WaitFor(pid_t pid, double seconds);
bool WaitForFile(const fs::path& p, double seconds);

// A screenshot as 0x00BBGGRR pixels.
struct Screenshot {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};
bool ReadXwd(const fs::path& path, Screenshot& shot);
// A part of a screenshot as an 8-bit RGB PNG file.
bool WritePng(const fs::path& path, const Screenshot& shot, int left, int top, int width, int height);

// An X server of its own with one screen of the given size.
struct Xvfb {
  pid_t Pid = -1;
  std::string Display;

  bool Start(int width = 1024, int height = 768);
  ~Xvfb();
};

// Dialogs the program has answered so far, from its recording.
int AnsweredDialogs(const fs::path& recording);
bool WaitForAnswers(const fs::path& recording, int count, double seconds);

// A folder holding the program, its title page and the sample photograph:
// the results text files go beside the program, the pictures beside the
// photograph.
void PrepareFolder(const fs::path& folder);

}  // namespace desktop
