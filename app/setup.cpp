/*
 * Brings a run from nothing to ready for its photograph: tables and defaults, the title page, the
 * question for the results name, the files, then the open dialog's starting values. Each stage
 * leans on those before it through the shared app and Kernel, so the order of the calls matters.
 */
#include "app/setup.h"

#include "app/inputs.h"
#include "app/results.h"
#include "app/texts.h"
#include "kernel/drawing.h"
#include "kernel/help.h"
#include "kernel/input.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "measure/results.h"
#include "platform/replay.h"

std::string HelpFileNameOf(const std::string& programName) {
  std::string name = programName;
  // The search heeds letter case and takes the first match anywhere: "venus.exe" gives
  // "venus.txt", while "VENUS.EXE" gives "VENUS.EXE.txt".
  std::size_t exe = name.find(".exe");
  if (exe != std::string::npos) name.erase(exe, 4);
  return name + ".txt";
}

void InitialSetup(Application& app) {
  ComputeProgramDirectory(app);
  app.SetupState.HelpFileName = HelpFileNameOf(Kernel.Window.ProgramName);
  FillTexts(app);
  InitPalette();
  StoreDefaultInputs(app);

  SetFill(255, Kernel.Palette.Black, Kernel.Palette.Black);
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
  SetTextBackground(Kernel.Palette.Black);

  SetFont("Courier", 10, 1);
  ShowHelpPage(app.RunSettings.ProgramDirectory + app.SetupState.HelpFileName, "Courier", "2012-04-21",
               Kernel.Palette.White);
  // Needed before the loop below, since the question and its refusals are looked up by Language.
  ApplyRunSettingLetters(app);

  // The dialog speaks code page 1252, while file names on Linux are UTF-8.
  // An answer with nothing before its ".txt" would name hidden files; one
  // with a folder in it would write, and overwrite, outside the program's.
  std::string answer = platform::Utf8ToCp1252(app.ResultsFiles.PositionFileName);
  for (;;) {
    InputString(Texts(app, 0), answer);
    if (measure::ResultsBaseName(answer).empty()) {
      RefuseAnswer(RefusalText(app, RefusalReason::ResultsName));
    } else if (!measure::IsPlainResultsName(platform::Cp1252ToUtf8(answer))) {
      RefuseAnswer(RefusalText(app, RefusalReason::ResultsNamePlain));
    } else {
      break;
    }
  }
  // Stored before the call: CreateResultsFiles takes the base name from this field, then
  // overwrites it with the full file name.
  app.ResultsFiles.PositionFileName = platform::Cp1252ToUtf8(answer);
  CreateResultsFiles(app);

  app.Adjustment.Circles[1].x = 250;
  app.Adjustment.Circles[1].y = 500;
  app.Adjustment.Circles[2].r = 0;
  app.Adjustment.Circles[3].r = 0;
  app.Screen.GifNumber = 1;
  // Set only after CreateResultsFiles, which raises IoError when a file cannot be made.
  Kernel.Window.SetupDone = true;

  app.SetupState.PictureOpenDialog.Title = "open image file";
  app.SetupState.PictureOpenDialog.InitialDir = "./";
  app.SetupState.PictureOpenDialog.Filter = "*.bmp, *.jpg|*.bmp;*.jpg";
  app.SetupState.PictureOpenDialog.FileName = app.MeasurementInputs.PictureName;
  app.SetupState.FileListShown = false;
}
