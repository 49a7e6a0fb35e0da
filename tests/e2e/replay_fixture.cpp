/*
 * Runs the program inside the test process under a scripted host and returns what the run left
 * behind, with helpers that make, read and decode files for it. RunReplay renews the application,
 * enters the folder, lets RunProgram drive the input sequence and the adjustment ticks, and then
 * copies the host's records into a ReplayRun. The current directory and the GIF writer's tables
 * belong to the whole process, so runs must follow one another and not overlap.
 */
#include "replay_fixture.h"

#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "app/adjustment.h"
#include "app/autofit.h"
#include "app/input_sequence.h"
#include "app/inputs.h"
#include "app/loupe.h"
#include "app/results.h"
#include "app/setup.h"
#include "app/texts.h"
#include "fixtures/application.h"
#include "imagefiles/gif.h"
#include "kernel/program.h"
#include "platform/scripted/scripted_host.h"

namespace e2e {

namespace {

// The scripted host with a hook where the program waits.
class WaitHookHost : public platform::ScriptedHost {
 public:
  using platform::ScriptedHost::ScriptedHost;
  std::function<void()> OnWait;
  void Sleep(int ms) override {
    // The hook runs before the base class sleeps, so it sees the window as it stood when the wait
    // began. It runs on every wait, so a hook that stores a picture keeps the last one.
    if (OnWait) OnWait();
    platform::ScriptedHost::Sleep(ms);
  }
};

}  // namespace

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "venusfit-e2e-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, hence the writable buffer and the copy
  // into Path_ only afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  Path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of a destructor.
  fs::remove_all(Path_, ignored);
}

ReplayRun RunReplay(const fs::path& folder, const std::string& replay, const ReplayOptions& options) {
  // A fresh application for every run (the program body starts the kernel
  // afresh); the GIF writer's tables are the one module outside it.
  Application& app = FreshApplication();
  ResetGif();
  app.RunSettings.LanguageLetter = options.LanguageLetter;
  app.RunSettings.Transfer = options.Transfer;
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  // Declared before the host, which keeps a pointer to it.
  std::ostringstream errors;
  ReplayRun run;
  {
    WaitHookHost host(replay, "test.replay", options.Width, options.Height);
    host.Executable = (folder / "venusfit").string();
    host.ErrorStream = &errors;
    host.OnWait = options.OnWait;
    try {
      run.Status = RunProgram(host, [&app] { InputSequence(app); }, [&app] { AdjustmentTick(app); });
    } catch (...) {
      // The directory is restored on this path too, or later tests would start in a folder that
      // its owner may already have removed.
      fs::current_path(before);
      throw;
    }
    // The host ends with this block, so its records are copied out here.
    run.Errors = host.Errors();
    run.Failure = host.Failure();
    run.Refusals = host.Refusals();
    run.Bells = host.Bells();
    run.ErrorOutput = errors.str();
    for (const auto& dialog : host.Dialogs()) run.Prompts.push_back(dialog.Prompt);
    run.Screen = host.Canvas();
  }
  fs::current_path(before);
  return run;
}

std::string MakePhotograph(const fs::path& folder, const std::string& arguments) {
  const std::string command = "cd '" + folder.string() + "' && '" TRANSITGEN_PATH "' " + arguments;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run transitgen");
  std::string output;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // pclose waits for the child and gives its exit status, so output of a failed run is never
  // returned.
  if (::pclose(pipe) != 0) throw std::runtime_error("transitgen failed: " + arguments);
  return output;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

GifPicture ReadGif(const fs::path& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) throw std::runtime_error("giflib cannot open " + path.string());
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
    DGifCloseFile(gif, &error);
    throw std::runtime_error("giflib cannot decode " + path.string());
  }
  GifPicture picture;
  const SavedImage& image = gif->SavedImages[0];
  picture.Width = image.ImageDesc.Width;
  picture.Height = image.ImageDesc.Height;
  // One byte per pixel, copied before DGifCloseFile frees the decoded images.
  picture.Indices.assign(image.RasterBits, image.RasterBits + static_cast<std::size_t>(picture.Width) * picture.Height);
  DGifCloseFile(gif, &error);
  return picture;
}

fs::path SamplePhotograph() { return fs::path(VENUSFIT_SOURCE_DIR) / "examples" / "Ostel0800.jpg"; }

}  // namespace e2e
