#pragma once
// The one-time set-up of a run: texts, palette, default inputs, title page,
// the results files and the open dialog for the photograph.
#include <string>

#include "app/application.h"

// HelpFileName from a program name: the first ".exe" left out, ".txt" added.
std::string HelpFileNameOf(const std::string& programName);

// Runs once per run, from the first input sequence. An error on the way
// leaves SetupDone false, so the next tick runs the whole set-up again.
void InitialSetup(Application& app);
