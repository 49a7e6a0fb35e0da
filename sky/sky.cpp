#include "sky/sky.h"

#include <cctype>
#include <stdexcept>

namespace sky {

const char* PlanetName(Planet planet) { return planet == Planet::Venus ? "venus" : "mercury"; }

std::optional<Planet> ParsePlanet(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "venus") return Planet::Venus;
  if (lower == "mercury") return Planet::Mercury;
  return std::nullopt;
}

double PlanetRadius(Planet planet, const Conventions& conventions) {
  if (conventions.planet_radius) return *conventions.planet_radius;
  return planet == Planet::Venus ? 8.41 : 3.36;
}

double SitePressure(const Site&) { throw std::logic_error("SitePressure is not written yet"); }
double SiteTemperature(const Site&) { throw std::logic_error("SiteTemperature is not written yet"); }
double ParseUtc(std::string_view) { throw std::logic_error("ParseUtc is not written yet"); }
std::string FormatUtc(double) { throw std::logic_error("FormatUtc is not written yet"); }
double ParseDate(std::string_view) { throw std::logic_error("ParseDate is not written yet"); }
double TtMinusUtc(double, const Conventions&) { throw std::logic_error("TtMinusUtc is not written yet"); }
bool UsesDeltaTForecast(double) { throw std::logic_error("UsesDeltaTForecast is not written yet"); }
std::string TimeScaleNote(double, const Conventions&) { throw std::logic_error("TimeScaleNote is not written yet"); }
Observation Observe(Planet, const std::optional<Site>&, double, const Conventions&) {
  throw std::logic_error("Observe is not written yet");
}
Transit FindContacts(Planet, double, const std::optional<Site>&, const Conventions&) {
  throw std::logic_error("FindContacts is not written yet");
}
double InstantNear(double, double) { throw std::logic_error("InstantNear is not written yet"); }
View Photograph(Planet, const Camera&, const Conventions&) { throw std::logic_error("Photograph is not written yet"); }
FramePosition PredictFrame(Planet, const std::optional<Site>&, double, const Conventions&) {
  throw std::logic_error("PredictFrame is not written yet");
}

}  // namespace sky
