#pragma once
// The automatic fit in the adjustment: f fits the object the active circle
// stands for on the full-resolution photograph, the active circle then holds
// the fitted circle, and Return confirms it with its full precision.
//
// The fitter of the photograph shown is kept in the application's screen
// state (AutoFit); a new photograph drops it (ForgetPhotograph).
#include <array>

#include "app/application.h"
#include "imageio/photograph.h"
#include "measure/fit.h"
#include "measure/measurement.h"

// The fit the window makes for circle k (1 to 2n, in the order of
// confirmation) of a measurement with n = sunImageCount Sun images. (x, y)
// is the active circle's centre in full-resolution pixels; confirmed[i] is
// circle i + 1 as the measurement takes it (only circles 1 to k - 1 are
// read).
// - A Sun circle fits the Sun disc nearest (x, y); Sun 2 leaves out every
//   disc inside the confirmed Sun 1.
// - A planet circle fits the planet nearest (x, y) on its Sun (the confirmed
//   circle of the same exposure), of either size: the window does not know
//   which planet transits.
// The command line makes the same calls, so both give the same numbers.
measure::FitResult FitMeasurementCircle(measure::DiscFitter& fitter, int sunImageCount, int k, double x, double y,
                                        const std::array<measure::CircleF, 4>& confirmed);

// Where a fitted circle is drawn on a picture reduced by `factor`: centre
// and radius rounded to the nearest displayed pixel, the radius at least 1.
Circle NearestDisplayedCircle(const measure::CircleF& fitted, int factor);

// The active circle in full-resolution pixels: its fit while it holds one,
// otherwise the hand circle at its displayed position.
measure::CircleF ActiveCircleF(const Application& app);
// Circles entry k (1 to 4) as the measurement takes it: the fit it was
// confirmed with, otherwise the hand circle.
measure::CircleF ConfirmedCircleF(const Application& app, int k);

// f in the adjustment. Nothing found: the bell and the reason in the prompt
// line, and the circle stays as it was.
void FitActiveCircle(Application& app);
// The note of a fit, at the upper right below the picture's name: the fitted circle
// in photograph pixels with its 1-sigma, while the active circle holds the
// fit. Nothing is drawn for a hand circle, so a measurement without f keeps
// its screens. EraseFitNote blanks a note drawn before (call it before the
// picture is drawn again).
void ShowFitNote(Application& app);
void EraseFitNote(Application& app);
// The active circle becomes a hand circle at its displayed position (an
// arrow, Page Up/Down, a drag or the wheel moved it).
void ForgetActiveFit(Application& app);
// Return: entry k keeps the fit of the active circle just confirmed (or
// none), and the next circle starts as a hand circle.
void KeepConfirmedFit(Application& app, int k);
// Picture, prompt line, circles, both value displays and the fit note,
// after the active circle changed.
void RedrawAfterChange(Application& app);

// The full-resolution channel of the photograph shown, decoded at the first
// call (with a note in the prompt line when that takes a while); null when
// no photograph is loaded.
const imageio::Channel* ShownChannel(Application& app);
