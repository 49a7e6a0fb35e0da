#pragma once
// `venusfit measure [OPTIONS] PHOTO...`: photographs measured from the
// command line, many at once, without a window.
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Runs the command on `args` (the words after "measure"). Results go to
// `out`, failures and the progress line to `err`; the progress line only
// when `errIsTerminal`, and cleared before each result when `outIsTerminal`
// (the two usually share one screen). Returns the exit status: 0 when every
// photograph was measured, 1 when any failed or the output could not be
// written, 2 for a usage error.
int MeasureCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal,
                   bool outIsTerminal = false);

// The usage text of the command.
extern const char* const MeasureUsage;

}  // namespace cli
