#pragma once
// The help page and the kernel's start-up call.
#include <string>

// Draws a text file as a page: line 1 as a large centred title, line 2
// centred below it, a version line with `dateText`, every further line
// left-aligned one cell below the other. Draws nothing when the file
// cannot be opened.
void ShowHelpPage(const std::string& fileName, const std::string& fontName, const std::string& dateText,
                  int colourIndex);

// Sets the canvas font and clears the screen.
void InitGraphics(const std::string& fontName, int fontSize, int boldFlag);
