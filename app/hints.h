#pragma once
// Text screens of the adjustment: the hint screen of F1 and the values of the
// active and the confirmed circles, in pixels of the full-size photograph.
#include "app/application.h"

// The hint screen in the current language; sets HintsShown.
void ShowOperatingHints(Application& app);
// Centre and radius of the active circle in the upper left corner.
void ShowActiveCircleValues(Application& app);
// Radius and centre of every confirmed circle, right-aligned at the upper right.
void ShowFixedCircleValues(Application& app);
