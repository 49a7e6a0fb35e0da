#include "app/setup.h"

#include "app/adjustment_state.h"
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

SetupStateRecord SetupState;

std::string& HelpFileName = SetupState.HelpFileName;
platform::TOpenDialog& PictureOpenDialog = SetupState.PictureOpenDialog;
bool& FileListShown = SetupState.FileListShown;

void ResetSetupState() { SetupState = SetupStateRecord{}; }

std::string HelpFileNameOf(const std::string& programName) {
  std::string name = programName;
  std::size_t exe = name.find(".exe");
  if (exe != std::string::npos) name.erase(exe, 4);
  return name + ".txt";
}

void InitialSetup() {
  ComputeProgramDirectory();
  HelpFileName = HelpFileNameOf(Window.ProgramName);
  FillTexts();
  InitPalette();
  StoreDefaultInputs();

  SetFill(255, Black, Black);
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
  SetTextBackground(Black);

  SetFont("Courier", 10, 1);
  ShowHelpPage(ProgramDirectory + HelpFileName, "Courier", "2012-04-21", White);
  ApplyRunSettingLetters();

  // The dialog speaks code page 1252, while file names on Linux are UTF-8.
  // An answer with nothing before its ".txt" would name hidden files; one
  // with a folder in it would write, and overwrite, outside the program's.
  std::string answer = platform::Utf8ToCp1252(PositionFileName);
  for (;;) {
    InputString(Texts(0), answer);
    if (measure::ResultsBaseName(answer).empty()) {
      RefuseAnswer(RefusalText(RefusalReason::ResultsName));
    } else if (!measure::IsPlainResultsName(platform::Cp1252ToUtf8(answer))) {
      RefuseAnswer(RefusalText(RefusalReason::ResultsNamePlain));
    } else {
      break;
    }
  }
  PositionFileName = platform::Cp1252ToUtf8(answer);
  CreateResultsFiles();

  Circles[1].x = 250;
  Circles[1].y = 500;
  Circles[2].r = 0;
  Circles[3].r = 0;
  GifNumber = 1;
  Window.SetupDone = true;

  PictureOpenDialog.Title = "open image file";
  PictureOpenDialog.InitialDir = "./";
  PictureOpenDialog.Filter = "*.bmp, *.jpg|*.bmp;*.jpg";
  PictureOpenDialog.FileName = MeasurementInputs.PictureName;
  FileListShown = false;
}
