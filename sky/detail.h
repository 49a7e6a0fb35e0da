#pragma once
// Pieces the ephemeris's source files share; not part of the interface.
#include <cmath>
#include <mutex>

namespace sky::detail {

constexpr double Pi = 3.14159265358979323846;
constexpr double Deg = Pi / 180.0;
constexpr double ArcsecToRad = Pi / (180.0 * 3600.0);
constexpr double UnixEpochJd = 2440587.5;

// Swiss Ephemeris keeps its settings (path, topocentre, Delta T) globally.
std::mutex& EphemerisLock();

inline double JulianDate(double utc) { return utc / 86400.0 + UnixEpochJd; }

// Greenwich apparent sidereal time in degrees at a UTC instant, UT1 taken
// for UTC.
double SiderealDegrees(double utc, double tt_minus_utc);

// Refraction in degrees at the true altitude `altitude` (degrees).
double Refraction(double altitude, double pressure, double temperature);

}  // namespace sky::detail
