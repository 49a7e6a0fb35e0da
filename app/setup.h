#pragma once
// The one-time set-up of a run: texts, palette, default inputs, title page,
// the results files and the open dialog for the photograph.
#include <string>

#include "platform/host.h"

struct SetupStateRecord {
  // Name of the title and help page beside the program.
  std::string HelpFileName;
  // Chooser for the photograph; choosing a file makes its folder the
  // current directory.
  platform::TOpenDialog PictureOpenDialog;
  // The list of results files has been shown (first input sequence only).
  bool FileListShown = false;
};

extern SetupStateRecord SetupState;

extern std::string& HelpFileName;
extern platform::TOpenDialog& PictureOpenDialog;
extern bool& FileListShown;

// Back to the state at program start.
void ResetSetupState();

// HelpFileName from a program name: the first ".exe" left out, ".txt" added.
std::string HelpFileNameOf(const std::string& programName);

// Runs once per run, from the first input sequence. An error on the way
// leaves SetupDone false, so the next tick runs the whole set-up again.
void InitialSetup();
