/*
 * Asks the user for text and numbers through one shared dialog record, Kernel.EingabeDialog.
 * InputString sizes and fills the record, hands it to the host and takes the answer back; the
 * number versions repeat it until the text parses. Between two rounds RefuseAnswer leaves its
 * reason in the record, so the next showing can display it.
 */
#include "kernel/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "kernel/palette.h"
#include "kernel/window.h"

using namespace platform;

void ResetEingabeDialog() {
  Kernel.EingabeDialog = InputDialogForm{};
  Kernel.NumberRefusals = NumberRefusalTexts{};
}

// Pixel width of a prompt in the label's font (a bold 15-pixel sans face),
// the font the host draws it in.
static int PromptWidth(const std::string& prompt) {
  // A one-pixel canvas is enough, as it only measures; this also works before there is a window.
  TCanvas measure(1, 1);
  measure.Font = Kernel.EingabeDialog.LabelFont;
  return measure.TextWidth(prompt);
}

void RingBell() {
  if (Host* host = CurrentHost()) host->Beep();
}

void RefuseAnswer(const std::string& reason) {
  RingBell();
  Kernel.EingabeDialog.Refusal = reason;
  // LightRed is 0 until InitPalette has run; the refusal colour then stays as it was.
  if (Kernel.Palette.LightRed != 0) Kernel.EingabeDialog.RefusalColour = ShownColour(Kernel.Palette.LightRed);
}

void InputString(const std::string& prompt, std::string& text) {
  InputDialogForm& d = Kernel.EingabeDialog;
  int w = 344;
  int p = PromptWidth(prompt);
  int e = 15 * static_cast<int>(text.size());
  if (w - 70 < p) w = p + 70;
  // The edit field still has the width of the previous call here.
  if (e + 70 > d.Edit.Width)
    d.Edit.Width = e + 70;
  else if (3 * e < d.Edit.Width)
    d.Edit.Width = 3 * e;
  // The provisional edit width is never below e, so the dialog always leaves 70 pixels beside the
  // final field. With 30 characters e is 450; after a previous width of 150 the provisional one is
  // 520 and w becomes at least 590.
  if (d.Edit.Width + 70 > w) w = d.Edit.Width + 70;
  d.Width = w;
  // Splits the free width into three near-equal gaps: for w = 344 and two buttons of 75 the gap is
  // 64, and the cancel button starts at 203.
  d.OKBtn.Left = (w - d.OKBtn.Width - d.EscBtn.Width) / 3;
  d.EscBtn.Left = 2 * d.OKBtn.Left + d.OKBtn.Width;
  d.Edit.Width = e < 150 ? 150 : e;
  d.Edit.Left = (w - d.Edit.Width) / 2;
  d.Edit.Text = text;
  d.Label1.Text = prompt;
  d.Label1.Width = p;
  d.Label1.Left = (w - p) / 2;

  Host* host = CurrentHost();
  if (!host) throw std::logic_error("the input dialog needs a window");
  d.Left = host->ClientOriginX() + (host->ClientWidth() - w) / 2;
  d.Top = host->ClientOriginY() + (host->ClientHeight() - d.Height) / 2;
  d.Caption = "Eingabe";
  d.OnActivate = Naechster;
  d.EditFocused = false;
  std::string typed = d.Edit.Text;
  const bool confirmed = host->InputDialog(d, typed);
  // A reason is shown until the next answer.
  d.Refusal.clear();
  // Does not return, so a cancelled dialog never changes the caller's text.
  if (!confirmed) EscBtnClick();
  d.Edit.Text = typed;
  text = typed;
}

void InputInteger(const std::string& prompt, std::string& text, int& value) {
  for (;;) {
    InputString(prompt, text);
    int errorPos = 0;
    ParseInteger(text, value, errorPos);
    if (errorPos == 0) return;
    // The refused text stays in `text` and is offered again for correction.
    RefuseAnswer(Kernel.NumberRefusals.WholeNumber);
  }
}

void InputReal(const std::string& prompt, std::string& text, double& value) {
  for (;;) {
    InputString(prompt, text);
    // Only the copy gets the point: "3,5" is parsed as "3.5", while the caller keeps the comma as
    // typed.
    std::string copy = text;
    for (char& c : copy)
      if (c == ',') c = '.';
    int errorPos = 0;
    ParseReal(copy, value, errorPos);
    if (errorPos == 0) return;
    RefuseAnswer(Kernel.NumberRefusals.Number);
  }
}

bool FileAvailable(const std::string& name) {
  if (name.empty()) return false;
  // O_NONBLOCK keeps the open from waiting when the name is a pipe that nobody writes to.
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // A folder opens for reading on Linux but is no file to read.
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok;
}

void Naechster() {
  Kernel.EingabeDialog.EditFocused = true;
  Kernel.EingabeDialog.SelStart = 0;
  Kernel.EingabeDialog.SelLength = static_cast<int>(Kernel.EingabeDialog.Edit.Text.size());
}

void EscBtnClick() { EndProgram(); }
