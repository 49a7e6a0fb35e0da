// venusfit: the command line. The subcommands run here, on the measurement,
// the photographs and the ephemeris alone. Everything else belongs to the
// window, a program of its own beside this one (venusfit.window) that is
// started in this process's place with the same arguments: so a command
// that needs no window never loads a window, X11 or font library, and the
// window keeps its name, its folder and its exit status.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "angles/escapes.h"
#include "cli/measure_command.h"
#include "cli/parallax_command.h"
#include "cli/predict_command.h"
#include "cli/reduce_command.h"
#include "cli/usage.h"

namespace {

// The window program's path: beside the running executable, wherever that
// was started from (a link, a relative path, $PATH).
std::string WindowProgram() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "venusfit.window";
  return (self.parent_path() / "venusfit.window").string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  if (command == "measure")
    return cli::MeasureCommand(args, std::cout, std::cerr, isatty(STDERR_FILENO), isatty(STDOUT_FILENO));
  if (command == "predict") return cli::PredictCommand(args, std::cout, std::cerr);
  if (command == "reduce") return cli::ReduceCommand(args, std::cout, std::cerr);
  if (command == "parallax") return cli::ParallaxCommand(args, std::cout, std::cerr);
  if (argc == 2 && command == "--help") return cli::PrintOut(cli::ProgramUsage);
  if (argc == 2 && command == "--version") return cli::PrintOut("venusfit " VENUSFIT_VERSION "\n");

  const std::string window = WindowProgram();
  ::execv(window.c_str(), argv);
  const int e = errno;
  std::cerr << "venusfit: cannot start the window program "
            << EscapeControls(window, EscapeFor::Terminal) << ": " << std::strerror(e) << "\n";
  return 1;
}
