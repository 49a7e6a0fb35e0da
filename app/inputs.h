#pragma once
// The inputs for the photograph being measured (MeasurementInputs).
#include "app/application.h"

// The texts the first input sequence of a run offers, and the default
// results file name ("venus.txt").
void StoreDefaultInputs(Application& app);
