#include "kernel/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "kernel/text.h"
#include "kernel/window.h"

using namespace platform;

InputDialogForm EingabeDialog;

void ResetEingabeDialog() { EingabeDialog = InputDialogForm{}; }

// Pixel width of a prompt in the label's font (a bold 15-pixel sans face).
static int PromptWidth(const std::string& prompt) {
  static TCanvas measure(1, 1);
  measure.Font.Name = "MS Sans Serif";
  measure.Font.Size = 11;
  measure.Font.Bold = true;
  return measure.TextWidth(prompt);
}

void InputString(const std::string& prompt, std::string& text) {
  InputDialogForm& d = EingabeDialog;
  int w = 344;
  int p = PromptWidth(prompt);
  int e = 15 * static_cast<int>(text.size());
  if (w - 70 < p) w = p + 70;
  // The edit field still has the width of the previous call here.
  if (e + 70 > d.Edit.Width)
    d.Edit.Width = e + 70;
  else if (3 * e < d.Edit.Width)
    d.Edit.Width = 3 * e;
  if (d.Edit.Width + 70 > w) w = d.Edit.Width + 70;
  d.Width = w;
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
  if (!host->InputDialog(d, typed)) EscBtnClick();
  d.Edit.Text = typed;
  text = typed;
}

void InputInteger(const std::string& prompt, std::string& text, int& value) {
  for (;;) {
    InputString(prompt, text);
    int errorPos = 0;
    ParseInteger(text, value, errorPos);
    if (errorPos == 0) return;
    WriteText("\x07");
  }
}

void InputReal(const std::string& prompt, std::string& text, double& value) {
  for (;;) {
    InputString(prompt, text);
    std::string copy = text;
    for (char& c : copy)
      if (c == ',') c = '.';
    int errorPos = 0;
    ParseReal(copy, value, errorPos);
    if (errorPos == 0) return;
    WriteText("\x07");
  }
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ParseInteger(const std::string& text, int& value, int& errorPos) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  // Positions are 1-based: the character at index i is at i + 1.
  auto fail = [&](std::size_t at) { errorPos = static_cast<int>(at) + 1; };
  long long v = 0;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X' ||
                (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')))) {
    i += text[i] == '0' ? 2 : 1;
    if (i >= n) return fail(i);
    for (; i < n; ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return fail(i);
      v = v * 16 + d;
      if (v > INT_MAX) return fail(i);
    }
  } else {
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= n) return fail(i);
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; i < n; ++i) {
      if (text[i] < '0' || text[i] > '9') return fail(i);
      v = v * 10 + (text[i] - '0');
      if (v > limit) return fail(i);
    }
    if (negative) v = -v;
  }
  value = static_cast<int>(v);
  errorPos = 0;
}

void ParseReal(const std::string& text, double& value, int& errorPos) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  auto fail = [&](std::size_t at) { errorPos = static_cast<int>(at) + 1; };
  auto digit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  const std::size_t start = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  while (digit(i)) ++i, digits = true;
  if (i < n && text[i] == '.') {
    ++i;
    while (digit(i)) ++i, digits = true;
  }
  if (!digits) return fail(i);
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit(i)) return fail(i);
    while (digit(i)) ++i;
  }
  if (i < n) return fail(i);
  errno = 0;
  double v = std::strtod(text.c_str() + start, nullptr);
  // Beyond the range of a double: refused at the last character.
  if (!std::isfinite(v)) return fail(n - 1);
  value = v;
  errorPos = 0;
}

bool FileAvailable(const std::string& name) {
  if (name.empty()) return false;
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // A folder opens for reading on Linux but is no file to read.
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok;
}

void Naechster() {
  EingabeDialog.EditFocused = true;
  EingabeDialog.SelStart = 0;
  EingabeDialog.SelLength = static_cast<int>(EingabeDialog.Edit.Text.size());
}

void EscBtnClick() { EndProgram(); }
