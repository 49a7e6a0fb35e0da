#pragma once
// A one-dimensional search the ephemeris and the reductions share.
#include <functional>

namespace sky {

// The minimum of f on [a, b]: sampled every `step`, then narrowed by golden
// section about the least sample to `tolerance`.
double Minimise(const std::function<double(double)>& f, double a, double b, double step, double tolerance);

}  // namespace sky
