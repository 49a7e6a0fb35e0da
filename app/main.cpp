// venusfit.window: the window program, which the venusfit command line
// starts with its own arguments when no subcommand is given. Reads the
// options, then runs the program body on the desktop window or, with
// --replay, on the replay host.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "angles/escapes.h"
#include "app/adjustment.h"
#include "app/input_sequence.h"
#include "app/texts.h"
#include "cli/usage.h"
#include "kernel/program.h"
#include "platform/desktop/desktop_host.h"
#include "errors/errors.h"
#include "imageio/photograph.h"
#include "platform/fonts.h"
#include "platform/replay.h"
#include "platform/scripted/scripted_host.h"

namespace {

// Returns the exit status for main to pass on. The text may repeat an argument as typed, so
// control characters are escaped before they reach the terminal.
int BadUsage(const std::string& what) {
  std::cerr << "venusfit: " << EscapeControls(what, EscapeFor::Terminal) << "\n" << cli::ProgramUsage;
  return 2;
}

// Splits at the first x: 1920x1080 gives 1920 and 1080, while 10x20x30 fails because the second
// half still holds an x. On failure width may already be changed, so the caller must not go on
// with it.
bool ParseScreen(const std::string& text, int& width, int& height) {
  std::size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
  auto number = [](const std::string& s, int& out) {
    // Five digits at most keep std::stoi within int; the range check then refuses 16385 to 99999.
    // Signs and blanks fail the digit test.
    if (s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoi(s);
    return out >= 1 && out <= 16384;
  };
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

}  // namespace

int main(int argc, char** argv) {
  std::string replay, record, screen, language, transfer;
  std::optional<imageio::TransferCurve> curve;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as it stands and moves the loop's own index past it, so that it is
    // not read as an option. False means that the command line ended first.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--help") {
      // Answers at once: options before it have been checked, those after it are not looked at.
      return cli::PrintOut(cli::ProgramUsage);
    } else if (arg == "--version") {
      return cli::PrintOut("venusfit " VENUSFIT_VERSION "\n");
    } else if (arg == "--replay") {
      if (!value(replay)) return BadUsage("--replay needs a file");
    } else if (arg == "--record") {
      if (!value(record)) return BadUsage("--record needs a file");
    } else if (arg == "--language") {
      if (!value(language)) return BadUsage("--language needs de or en");
      if (language != "de" && language != "en") return BadUsage("--language wants de or en, not " + language);
    } else if (arg == "--transfer") {
      if (!value(transfer)) return BadUsage("--transfer needs linear, srgb or gamma:G");
      curve = imageio::ParseTransferCurve(transfer);
      if (!curve)
        return BadUsage("--transfer wants linear, srgb or gamma:G with G from 0.2 to 5, not \"" + transfer + "\"");
    } else if (arg == "--screen") {
      if (!value(screen)) return BadUsage("--screen needs a size WxH");
    } else {
      return BadUsage("unknown option " + arg);
    }
  }
  // The size of the replay screen when --screen is not given.
  int width = 1920, height = 1080;
  if (!screen.empty() && !ParseScreen(screen, width, height))
    return BadUsage("--screen wants a size like 1920x1080, not " + screen);
  // Checked after the loop, so the order of the options does not matter.
  if (!screen.empty() && replay.empty()) return BadUsage("--screen goes with --replay");
  if (!replay.empty() && !record.empty()) return BadUsage("--record and --replay do not go together");

  // The window's whole state; the ticks hand it to the program.
  Application app;
  // An explicit --language wins; otherwise the locale variables decide. German is the letter g
  // here, not d.
  app.RunSettings.LanguageLetter =
      language.empty() ? LanguageLetterOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"))
      : language == "de" ? 'g'
                         : 'e';

  // Stays empty without --transfer.
  app.RunSettings.Transfer = curve;

  try {
    // Without a font nothing can be shown: say so before any window opens.
    platform::CheckFonts();
    if (!replay.empty()) {
      platform::ScriptedHost host(platform::ReplayReader::OpenFile(replay), width, height);
      // Both callbacks hold app by reference; it is declared outside the try block and so outlives
      // the host and the run.
      return RunProgram(host, [&app] { InputSequence(app); }, [&app] { AdjustmentTick(app); });
    }
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. The replay branch has already returned, so it never needs
    // one.
    if (!display || !*display) {
      std::cerr << "venusfit: no display to open the window on (DISPLAY is not set); "
                   "--replay FILE runs without one\n";
      return 1;
    }
    platform::DesktopHost host(record);
    return RunProgram(host, [&app] { InputSequence(app); }, [&app] { AdjustmentTick(app); });
  } catch (const platform::ReplayError& e) {
    // A replay error ends with status 2, like bad usage; other standard exceptions end with 1.
    std::cerr << "venusfit: " << EscapeControls(e.Message, EscapeFor::Terminal) << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "venusfit: " << EscapeControls(e.what(), EscapeFor::Terminal) << "\n";
    return 1;
  }
}
