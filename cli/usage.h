/*
 * Holds the program's general usage text and a function that prints such a text and returns the
 * exit status for it. Both are inline, so several source files can include the header and still
 * share one definition.
 */
#pragma once
// The usage text of venusfit, its window and its subcommands alike, and how
// both programs print such a text.
#include <cerrno>
#include <cstring>
#include <iostream>

namespace cli {

// Prints `text` on standard output; a text that could not be written (a
// full disk, a closed pipe) is a failure, said on standard error.
inline int PrintOut(const char* text) {
  // A successful write need not reset errno, so an old value would otherwise be reported as the
  // cause of a failure here.
  errno = 0;
  std::cout << text;
  // The text may sit in a buffer until now, so a full disk can first show at the flush. The
  // stream's state also remembers a failure of the line above, so one test covers both.
  if (std::cout.flush()) return 0;
  // Saved at once, because writing to standard error can change errno. When it is 0 the message
  // ends without a reason; with ENOSPC it ends in ": " and the system's text for a full disk.
  const int e = errno;
  std::cerr << "venusfit: cannot write to standard output" << (e ? ": " : "") << (e ? std::strerror(e) : "") << "\n";
  return 1;
}


// Adjacent literals join into one string. The line for reduce is a short form of ReduceUsage, so a
// change to that command's required options has to be made in both places.
inline constexpr char ProgramUsage[] =
    "usage: venusfit [--language de|en] [--transfer CURVE] [--record FILE]\n"
    "       venusfit [--language de|en] [--transfer CURVE] --replay FILE [--screen WxH]\n"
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
    "  --transfer linear|srgb|gamma:G\n"
    "                    read every photograph's numbers under this curve, whatever the\n"
    "                    file states; without it the file's profile or tag decides, else\n"
    "                    sRGB, or for 16-bit PNG and TIFF the curve the Sun's limb fits\n"
    "                    clearly best (FITS data are always linear); the fit's note names a\n"
    "                    curve that was not sRGB by default\n"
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

}  // namespace cli
