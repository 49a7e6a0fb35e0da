/*
 * Keeps the one process-wide pointer to the running host and the services that need no window.
 * TOpenDialog::Execute works through that pointer, so it must be set first.
 */
#include "platform/host.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "errors/errors.h"

namespace platform {

using errors::IoError;

namespace {
Host* Current = nullptr;
}

Host* CurrentHost() { return Current; }
void SetCurrentHost(Host* host) { Current = host; }

std::string Host::ExecutablePath() const { return RunningExecutablePath(); }

std::string RunningExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

// A negative wait counts as 0, and the extra 100 microseconds make the wait longer than `ms`.
void Host::Sleep(int ms) {
  // A monotonic clock: a wait across midnight or a clock change still ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 0 : ms) + std::chrono::microseconds(100));
}

bool TOpenDialog::Execute() {
  Host* host = CurrentHost();
  if (!host) return false;
  OpenDialogRequest request{Title, InitialDir, Filter, FileName};
  std::string path;
  if (!host->OpenDialog(request, path)) return false;
  // Made absolute before the chdir below, since a relative path would mean another file
  // afterwards.
  std::filesystem::path chosen = std::filesystem::absolute(path);
  FileName = chosen.string();
  std::filesystem::path folder = chosen.parent_path();
  if (!folder.empty() && chdir(folder.c_str()) != 0)
    throw IoError(folder.string(), errno, "cannot change to the folder");
  return true;
}

}  // namespace platform
