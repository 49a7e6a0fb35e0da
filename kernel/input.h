#pragma once
// The input dialog EingabeDialog and number entry built on it.
#include <string>

#include "angles/numbers.h"
#include "platform/host.h"

// The dialog's layout; it lives for the whole run, so the edit field keeps
// the width of the previous call.
extern platform::InputDialogForm EingabeDialog;

// Back to the dialog as created.
void ResetEingabeDialog();

// Why number entry refuses a text, in the language of the run (code page
// 1252); English until the application sets its own.
struct NumberRefusalTexts {
  std::string WholeNumber = "whole number expected";
  std::string Number = "number expected";
};
extern NumberRefusalTexts NumberRefusals;

// The platform's warning sound; nothing is drawn.
void RingBell();
// A refused answer: the bell, and `reason` shown in the dialog when it asks
// again, until the next answer.
void RefuseAnswer(const std::string& reason);

// Shows the dialog with `prompt`, offering `text`; `text` is what the user
// typed. Cancelling ends the program (never returns).
void InputString(const std::string& prompt, std::string& text);
// Ask until the text converts; `text` keeps the answer as typed.
void InputInteger(const std::string& prompt, std::string& text, int& value);
// As InputInteger; a "," counts as the decimal point.
void InputReal(const std::string& prompt, std::string& text, double& value);


// The file can be opened for reading (an empty name and folders cannot).
bool FileAvailable(const std::string& name);

// Dialog activation: focus in the edit field, all of its text selected.
void Naechster();
// The cancel button: ends the program.
[[noreturn]] void EscBtnClick();
