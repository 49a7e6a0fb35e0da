#pragma once
// The photograph the fit benchmarks time: 6000 x 4000, one Sun of radius
// 1000 px with Venus, a spot, blur and vignetting, as a JPEG of quality 90
// written once per run into a folder of its own.
#include <string>

#include "tools/scene.h"

namespace bench {

scene::Scene BigSunScene();

// The JPEG's path, written at the first call; the folder goes with
// RemoveBigSunJpeg.
const std::string& BigSunJpeg();
void RemoveBigSunJpeg();

}  // namespace bench
