#pragma once
// Position of Venus on the solar disc from the confirmed circles: the
// measurement on the screen as a value, evaluated by measure/.
#include "app/application.h"
#include "measure/measurement.h"

using EvaluationMode = measure::EvaluationMode;
using VenusPosition = measure::PlanetPosition;
using EvaluationResult = measure::Evaluation;

// MeasurementInputs and the confirmed Circles as a measurement, in pixels
// of the full-size photograph: a circle confirmed with a fit as fitted, a
// hand circle at the picture's reduction factor (1 while no picture is
// loaded).
measure::Measurement CurrentMeasurement(const Application& app);

// Evaluates CurrentMeasurement(); changes nothing. Circles that cannot be
// evaluated (which the adjustment refuses to confirm: a Sun radius below 1,
// Sun 2 on Sun 1) raise std::invalid_argument, so no infinite or undefined
// value ever reaches the results.
EvaluationResult ComputeTransitPosition(const Application& app);
