#pragma once
// Times of day as the results files write them; the rules live with the
// measurement so that the command line forms the same texts.
#include "measure/timetext.h"

using measure::FormatUniversalTime;
using measure::ParseExposureTime;
