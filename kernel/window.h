#pragma once
// The main window Grundfenster as the kernel sees it: the canvas every
// drawing goes to, the screen and character cell sizes, the two procedure
// slots the timer drives, and the way the program ends.
#include <functional>
#include <string>

#include "kernel/state.h"

// The window part's start-up defaults: empty slots, SetupDone false, ProgramName and
// ProgramDirectory from the running executable. Keeps WindowCanvas.
void ResetWindow();

// ProgramName and ProgramDirectory of an executable path: the name after
// the last "/", cut at its last "."; the folder up to and including that "/".
std::string ProgramNameOf(const std::string& path);
std::string ProgramDirectoryOf(const std::string& path);

// Largest pixel coordinates of the drawing area (client width and height - 1),
// read from the window at each call.
int ScreenMaxX();
int ScreenMaxY();

// Makes `canvas` the window canvas: the screen takes its size and the
// character cell is measured in its current font. (Tests draw on a bare
// canvas this way; the program body does it through the host.)
void AttachCanvas(platform::TCanvas& canvas);

// The main window's events.
class TGrundfenster {
 public:
  // Window creation: screen size, canvas, character cell, caption, text cursor.
  void OnCreate();
  // Every timer tick: caption check, then TickProcedure.
  void OnTimer();
  // False while one of the program's dialogs is open.
  bool Active() const;
};

extern TGrundfenster Grundfenster;

// Registers a procedure that closes files the program holds open; every one
// runs when the program ends.
void AtProgramEnd(std::function<void()> closeFiles);

// Runs every procedure AtProgramEnd registered, once each; one that fails
// does not keep the others from running.
void CloseProgramFiles();

// Ends the program at once: closes open files, then the host ends the
// process with exit status 0 (the replay host and tests receive a
// platform::ProgramEnd exception instead; without a host it is thrown too).
[[noreturn]] void EndProgram();
