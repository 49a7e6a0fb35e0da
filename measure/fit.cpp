#include "measure/fit.h"

namespace measure {

struct DiscFitter::State {
  explicit State(const imageio::Channel& c) : Picture(c) {}
  const imageio::Channel& Picture;
  std::vector<CircleF> Suns;
};

DiscFitter::DiscFitter(const imageio::Channel& channel) : State_(std::make_unique<State>(channel)) {}
DiscFitter::~DiscFitter() = default;
DiscFitter::DiscFitter(DiscFitter&&) noexcept = default;
DiscFitter& DiscFitter::operator=(DiscFitter&&) noexcept = default;

const std::vector<CircleF>& DiscFitter::SunDiscs() { return State_->Suns; }

FitResult DiscFitter::FitSun(double, double, const std::vector<CircleF>&) {
  FitResult r;
  r.Reason = "no Sun disc near the circle";
  return r;
}

FitResult DiscFitter::FitPlanet(const CircleF&, double, double, PlanetKind) {
  FitResult r;
  r.Reason = "no planet on this Sun";
  return r;
}

}  // namespace measure
