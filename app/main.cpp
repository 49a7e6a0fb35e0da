// venusfit: the executable. Reads the options, then runs the program body on
// the desktop window or, with --replay, on the replay host.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "angles/escapes.h"
#include "app/adjustment.h"
#include "app/input_sequence.h"
#include "app/measure_command.h"
#include "app/texts.h"
#include "cli/predict_command.h"
#include "cli/parallax_command.h"
#include "cli/reduce_command.h"
#include "kernel/program.h"
#include "platform/desktop/desktop_host.h"
#include "platform/errors.h"
#include "platform/fonts.h"
#include "platform/replay.h"
#include "platform/scripted/scripted_host.h"

namespace {

const char* const Usage =
    "usage: venusfit [--language de|en] [--record FILE]\n"
    "       venusfit [--language de|en] --replay FILE [--screen WxH]\n"
    "       venusfit measure [OPTIONS] PHOTO...\n"
    "       venusfit predict --planet venus|mercury --date YYYY-MM-DD [OPTIONS]\n"
    "       venusfit reduce --planet P --date D --site LAT,LON[,H] [OPTIONS] LOG...\n"
    "       venusfit parallax --planet P --date D --station LAT,LON[,H]:LOG[,LOG...] --station ...\n"
    "       venusfit --help | --version\n"
    "\n"
    "Without options venusfit opens its window over the whole screen.\n"
    "  --language de|en  German or English prompts and labels; without it the locale\n"
    "                    decides: the first of LC_ALL, LC_MESSAGES and LANG that is set\n"
    "                    gives German if it begins with \"de\", English otherwise\n"
    "  --record FILE     write what is answered and typed as a replay file\n"
    "  --replay FILE     run without a display, answering dialogs and typing keys from FILE;\n"
    "                    exit status 1 when the program showed an error, 2 when a line of\n"
    "                    FILE stopped the run\n"
    "  --screen WxH      the window size of a replay (default 1920x1080)\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "venusfit measure fits the Sun and planet discs of photographs without a window and\n"
    "prints their positions; venusfit measure --help lists its options.\n"
    "venusfit predict gives a transit's contact times and the planet's predicted positions,\n"
    "geocentric or for a site; venusfit predict --help lists its options.\n"
    "venusfit reduce compares one station's measured positions with the ephemeris and fits\n"
    "its clock, mirror and track; venusfit reduce --help lists its options.\n"
    "venusfit parallax reduces two or more stations together for the planet's parallax and\n"
    "the astronomical unit; venusfit parallax --help lists its options.\n";

// Prints `text` on standard output; a text that could not be written (a
// full disk, a closed pipe) is a failure, said on standard error.
int PrintOut(const char* text) {
  errno = 0;
  std::cout << text;
  if (std::cout.flush()) return 0;
  const int e = errno;
  std::cerr << "venusfit: cannot write to standard output" << (e ? ": " : "") << (e ? std::strerror(e) : "") << "\n";
  return 1;
}

int BadUsage(const std::string& what) {
  std::cerr << "venusfit: " << EscapeControls(what, EscapeFor::Terminal) << "\n" << Usage;
  return 2;
}

bool ParseScreen(const std::string& text, int& width, int& height) {
  std::size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
  auto number = [](const std::string& s, int& out) {
    if (s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoi(s);
    return out >= 1 && out <= 16384;
  };
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

}  // namespace

int main(int argc, char** argv) {
  // The command line measurement needs no display and no fonts.
  if (argc >= 2 && std::string(argv[1]) == "measure")
    return MeasureCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr, isatty(STDERR_FILENO),
                          isatty(STDOUT_FILENO));
  if (argc >= 2 && std::string(argv[1]) == "predict")
    return cli::PredictCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  if (argc >= 2 && std::string(argv[1]) == "reduce")
    return cli::ReduceCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  if (argc >= 2 && std::string(argv[1]) == "parallax")
    return cli::ParallaxCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  std::string replay, record, screen, language;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--help") {
      return PrintOut(Usage);
    } else if (arg == "--version") {
      return PrintOut("venusfit " VENUSFIT_VERSION "\n");
    } else if (arg == "--replay") {
      if (!value(replay)) return BadUsage("--replay needs a file");
    } else if (arg == "--record") {
      if (!value(record)) return BadUsage("--record needs a file");
    } else if (arg == "--language") {
      if (!value(language)) return BadUsage("--language needs de or en");
      if (language != "de" && language != "en") return BadUsage("--language wants de or en, not " + language);
    } else if (arg == "--screen") {
      if (!value(screen)) return BadUsage("--screen needs a size WxH");
    } else {
      return BadUsage("unknown option " + arg);
    }
  }
  int width = 1920, height = 1080;
  if (!screen.empty() && !ParseScreen(screen, width, height))
    return BadUsage("--screen wants a size like 1920x1080, not " + screen);
  if (!screen.empty() && replay.empty()) return BadUsage("--screen goes with --replay");
  if (!replay.empty() && !record.empty()) return BadUsage("--record and --replay do not go together");

  // The window's whole state; the ticks hand it to the program.
  Application app;
  app.RunSettings.LanguageLetter =
      language.empty() ? LanguageLetterOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"))
      : language == "de" ? 'g'
                         : 'e';

  try {
    // Without a font nothing can be shown: say so before any window opens.
    platform::CheckFonts();
    if (!replay.empty()) {
      platform::ScriptedHost host(platform::ReplayReader::OpenFile(replay), width, height);
      return RunProgram(host, [&app] { InputSequence(app); }, [&app] { AdjustmentTick(app); });
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      std::cerr << "venusfit: no display to open the window on (DISPLAY is not set); "
                   "--replay FILE runs without one\n";
      return 1;
    }
    platform::DesktopHost host(record);
    return RunProgram(host, [&app] { InputSequence(app); }, [&app] { AdjustmentTick(app); });
  } catch (const platform::ReplayError& e) {
    std::cerr << "venusfit: " << EscapeControls(e.Message, EscapeFor::Terminal) << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "venusfit: " << EscapeControls(e.what(), EscapeFor::Terminal) << "\n";
    return 1;
  }
}
