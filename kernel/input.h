#pragma once
// The input dialog EingabeDialog and number entry built on it.
#include <string>

#include "angles/numbers.h"
#include "kernel/state.h"

// Back to the dialog as created, and number entry's reasons in English.
void ResetEingabeDialog();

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
