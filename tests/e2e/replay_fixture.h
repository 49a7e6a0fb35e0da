#pragma once
// Runs the whole program on a replay through the scripted host, in a folder
// of its own that holds the executable's stand-in path, the photographs and
// every file the run writes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imageio/photograph.h"
#include "platform/canvas.h"

namespace e2e {

namespace fs = std::filesystem;

// A fresh empty folder under the system's temporary folder, removed again by
// the destructor.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return Path_; }

 private:
  fs::path Path_;
};

struct ReplayRun {
  int Status = -1;
  std::vector<std::string> Errors;  // errors the ticks raised
  std::string Failure;              // why the replay stopped, when it did
  std::vector<std::string> Prompts; // every dialog shown, in order
  std::vector<std::string> Refusals; // the reasons dialogs showed for refused answers
  int Bells = 0;
  std::string ErrorOutput;          // what the replay host wrote to its error stream
  platform::TCanvas Screen;         // the window at the end
};

struct ReplayOptions {
  int Width = 1920;
  int Height = 1080;
  // Called whenever the program waits (the two seconds before the evaluation).
  std::function<void()> OnWait;
  // 'g' runs the program in German.
  char LanguageLetter = 'e';
  // --transfer: the curve every photograph is read under.
  std::optional<imageio::TransferCurve> Transfer;
};

// Runs `replay` with `folder` as the current directory and as the program's
// own folder: the results text files land there.
ReplayRun RunReplay(const fs::path& folder, const std::string& replay, const ReplayOptions& options = {});

// Runs transitgen with `arguments` (output into `folder`); returns its output.
std::string MakePhotograph(const fs::path& folder, const std::string& arguments);

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);

// A GIF file's size and palette indices, decoded with giflib.
struct GifPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Indices;  // row by row
  std::uint8_t At(int x, int y) const { return Indices[static_cast<std::size_t>(y) * Width + x]; }
};
GifPicture ReadGif(const fs::path& path);

// The sample photograph of the repository.
fs::path SamplePhotograph();

}  // namespace e2e
