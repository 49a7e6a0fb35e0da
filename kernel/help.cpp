#include "kernel/help.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "kernel/drawing.h"
#include "kernel/input.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "errors/errors.h"

void ShowHelpPage(const std::string& fileName, const std::string& fontName, const std::string& dateText,
                  int colourIndex) {
  if (!FileAvailable(fileName)) return;
  SetTextCursor(0, 2 * Kernel.Window.CharHeight);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(fileName.c_str(), "rb"), std::fclose);
  if (!file) throw errors::IoError(fileName, errno, "cannot open");
  int lineNumber = 0;
  int y = 0;
  std::string line;
  auto readLine = [&]() -> bool {
    line.clear();
    // An int, so that the byte 255 stays distinct from EOF.
    int c;
    bool any = false;
    while ((c = std::fgetc(file.get())) != EOF) {
      any = true;
      if (c == '\n') break;
      line.push_back(static_cast<char>(c));
    }
    if (std::ferror(file.get())) throw errors::IoError(fileName, errno, "cannot read");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // True once any byte was read: a blank line counts, but a closing line break adds none, so
    // "a\n\nb\n" gives three lines.
    return any;
  };
  while (readLine()) {
    ++lineNumber;
    if (lineNumber == 1) {
      SetFont(fontName, 16, 1);
      SetTextAlignment(1, 0);
      y = 2 * Kernel.Window.CharHeight;
      PlaceText(ScreenMaxX() / 2, y, line, colourIndex);
    } else if (lineNumber == 2) {
      y += Kernel.Window.CharHeight;
      PlaceText(ScreenMaxX() / 2, y, line, colourIndex);
      SetFont(fontName, 12, 0);
      y += Kernel.Window.CharHeight;
      PlaceText(ScreenMaxX() / 2, y, "(Version: " + dateText + ")", colourIndex);
      SetTextCursor(0, y + Kernel.Window.CharHeight);
      SetTextAlignment(0, 0);
    } else {
      y += Kernel.Window.CharHeight;
      PlaceText(0, y, line, colourIndex);
      SetTextCursor(0, y + Kernel.Window.CharHeight);
    }
  }
}

void InitGraphics(const std::string& fontName, int fontSize, int boldFlag) {
  SetFont(fontName, fontSize, boldFlag);
  ClearScreen();
}
