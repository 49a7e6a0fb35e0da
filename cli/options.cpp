/*
 * Turns words typed on the command line into checked values, and guards what goes back out. A site
 * is split into fields, then its two coordinates go through the angle reader and its height
 * through the number reader. Bad text comes back as false or an empty optional, so that the caller
 * words the usage error, whereas a log that cannot be opened throws.
 */
#include "cli/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "angles/angles.h"
#include "angles/numbers.h"
#include "reduce/log.h"

namespace cli {

bool ReadNumber(const std::string& text, double& value) {
  if (!IsPlainNumberText(text)) return false;
  double v = 0;
  int errorPos = 0;
  ParseReal(text, v, errorPos);
  if (errorPos != 0 || !std::isfinite(v)) return false;
  // Written only on success, so a caller's default survives bad text.
  value = v;
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline gives no field after a final separator: without this, "a," would yield one part and
  // not two. Empty text yields none.
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

std::optional<sky::Site> ReadSite(const std::string& text) {
  const std::vector<std::string> parts = Split(text, ',');
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  sky::Site site;
  bool ok = false;
  site.latitude = ParseAngle(parts[0], ok) / DegreeFactor;
  if (!ok || std::fabs(site.latitude) > 90.0) return std::nullopt;
  site.longitude = ParseAngle(parts[1], ok) / DegreeFactor;
  if (!ok || std::fabs(site.longitude) > 360.0) return std::nullopt;
  // One turn is enough for -360 to 360: 350 becomes -10, and -200 becomes 160.
  if (site.longitude > 180.0) site.longitude -= 360.0;
  if (site.longitude < -180.0) site.longitude += 360.0;
  if (parts.size() == 3 && (!ReadNumber(parts[2], site.height) || site.height < -500.0 || site.height > 10000.0))
    return std::nullopt;
  return site;
}

std::string ReadInput(const std::string& path) {
  std::ostringstream s;
  if (path == "-") {
    s << std::cin.rdbuf();
    return s.str();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw reduce::LogError("cannot open " + path);
  s << in.rdbuf();
  if (in.bad()) throw reduce::LogError("cannot read " + path);
  return s.str();
}

std::string Fixed(double value, int decimals, bool sign) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, sign ? "%+.*f" : "%.*f", decimals, value);
  return buffer;
}

int Finished(std::ostream& out, std::ostream& err, const std::string& command, int status) {
  // Cleared so that an older error is not printed as the reason for this failure.
  errno = 0;
  if (out.flush()) return status;
  const int e = errno;
  err << "venusfit " << command << ": cannot write to standard output" << (e ? ": " : "") << (e ? std::strerror(e) : "")
      << "\n";
  return 1;
}

}  // namespace cli
