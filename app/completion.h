#pragma once
// The ways out of the adjustment: the completion of a measurement and the
// screen picture of F9.
#include <string>

#include "app/application.h"
#include "platform/canvas.h"

// After the last confirmation: the evaluation figure, the evaluation picture,
// two seconds to look at it, then the evaluation and the results screen.
void CompleteMeasurement(Application& app);
// The whole window as the evaluation picture was taken from it (empty before
// the first evaluation of a run).
const platform::TCanvas& EvaluationScreen(const Application& app);
// Return when every circle is confirmed but the completion stopped on an
// error: the circles are drawn again and the completion runs once more.
void RepeatCompletion(Application& app);

// F9: the screen as the next Ergebnis<nn>.gif that does not exist yet.
void SaveScreenGif(Application& app);
// "Ergebnis" + the number, two digits up to 99 and all of them from 100 on.
std::string GifFileName(int number);

// Width of the saved screen pictures: the client width rounded down to a
// multiple of 32.
int SavedRegionWidth();
