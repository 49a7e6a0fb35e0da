/*
 * Turns the text of one measurement log into Observations, one for each planet image. ReadLog
 * picks the reader by the first character that is not white space: an opening brace means
 * ReadJsonLines, anything else ReadCsv. In both results a second image comes straight after the
 * first image of its photograph, and its clock time is the first one's plus a whole number of
 * seconds. Input that the readers reject raises a LogError, so no partial list is returned.
 */
#include "reduce/log.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

namespace reduce {

namespace {

// 15 arcsec of drift per second of time on the celestial equator, as the
// measurement's angular radius counts it.
constexpr double DriftArcsecPerSecond = 15.0;

// Takes only text that is a finite number from end to end: from_chars skips no leading blanks and
// ignores the locale, so "1.5 " and "inf" both fail.
bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// One CSV record as RFC 4180 writes it; `pos` moves past its line end.
// Quoted fields may hold line breaks.
std::vector<std::string> CsvRecord(const std::string& text, std::size_t& pos) {
  // Starting with one empty field makes an empty line come out as a single empty field, by which
  // ReadCsv knows a blank line.
  std::vector<std::string> fields(1);
  bool quoted = false;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (quoted) {
      if (c == '"') {
        // A doubled quote inside a quoted field stands for one: "a""b" reads as a"b.
        if (pos < text.size() && text[pos] == '"') {
          fields.back() += '"';
          ++pos;
        } else {
          quoted = false;
        }
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      // pos already stands past the line end, so the next call starts on the next record. The
      // branch below drops an unquoted carriage return, which lets CRLF text read like LF text.
      break;
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

// Columns are found by their header names, so their order is free and unknown ones are ignored.
// Pairs are matched in a second pass, because a first image needs the entry after it.
std::vector<Observation> ReadCsv(const std::string& text, const std::string& name) {
  std::size_t pos = 0;
  std::vector<std::string> header = CsvRecord(text, pos);
  std::map<std::string, std::size_t> column;
  for (std::size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
  for (const char* required : {"photo", "ut", "image", "rho", "theta"})
    if (!column.count(required)) throw LogError(name + ": no column \"" + required + "\" in the header");

  std::vector<Observation> out;
  int lineNumber = 1;
  while (pos < text.size()) {
    const std::vector<std::string> f = CsvRecord(text, pos);
    ++lineNumber;
    if (f.size() == 1 && f[0].empty()) continue;
    if (f == header) continue;  // files joined with their headers
    // A missing optional column and a record too short to reach it both read as empty text, and so
    // take the same default as an empty field.
    auto field = [&](const char* key) -> std::string {
      auto it = column.find(key);
      return it == column.end() || it->second >= f.size() ? std::string() : f[it->second];
    };
    const std::string where = name + ":" + std::to_string(lineNumber) + ": ";
    Observation o;
    o.Photo = field("photo");
    o.Ut = field("ut");
    double image = 0;
    if (!ParseClockTime(o.Ut, o.ClockTime)) throw LogError(where + "\"" + o.Ut + "\" is no time of day");
    // The number is read as a double and compared before the cast, so 1.5 is refused rather than
    // cut to 1.
    if (!ParseNumber(field("image"), image) || (image != 1 && image != 2))
      throw LogError(where + "the image number must be 1 or 2");
    o.Image = static_cast<int>(image);
    if (!ParseNumber(field("rho"), o.Rho) || !ParseNumber(field("theta"), o.Theta))
      throw LogError(where + "rho and theta must be numbers");
    // An empty sigma belongs to a hand circle: no known uncertainty.
    if (!ParseNumber(field("rho_sigma"), o.RhoSigma)) o.RhoSigma = 0;
    // The reset to 0 is needed: ParseNumber can leave a partly read value behind, such as 12 from
    // "12x".
    if (!ParseNumber(field("theta_sigma"), o.ThetaSigma)) o.ThetaSigma = 0;
    if (!ParseNumber(field("sun_r"), o.SunRadiusPx)) o.SunRadiusPx = 0;
    // Any text in the angular radius column marks a double exposure, even if it is no usable
    // number; a second image is one regardless.
    o.Double = !field("angular_radius").empty() || o.Image == 2;
    // The radius and its sigma stand or fall together: unless both are positive numbers, both
    // become 0.
    if (!ParseNumber(field("angular_radius"), o.AngularRadius) ||
        !ParseNumber(field("angular_radius_sigma"), o.AngularRadiusSigma) || !(o.AngularRadius > 0) ||
        !(o.AngularRadiusSigma > 0))
      o.AngularRadius = o.AngularRadiusSigma = 0;
    out.push_back(o);
  }
  // A double exposure's lines come in pairs: the interval is the difference
  // of their times.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!out[i].Double) continue;
    Observation* partner = nullptr;
    // Partners must be neighbours with the same Photo: image 1 looks only at the next entry, image
    // 2 only at the one before. A pair written as 2 then 1 therefore ends in the error below.
    if (out[i].Image == 1 && i + 1 < out.size() && out[i + 1].Image == 2 && out[i + 1].Photo == out[i].Photo)
      partner = &out[i + 1];
    if (out[i].Image == 2 && i > 0 && out[i - 1].Image == 1 && out[i - 1].Photo == out[i].Photo)
      partner = &out[i - 1];
    if (!partner)
      throw LogError(name + ": the double exposure " + out[i].Photo + " lacks the line of its other image");
    // Intervals are whole seconds; the second image's time text may be
    // rounded to whole seconds where the first one has a fraction.
    out[i].Interval = std::round(std::abs(partner->ClockTime - out[i].ClockTime));
    // Only the second time moves, and only after both intervals are taken, so the two agree. With
    // 12:00:00.4 and 12:00:05 the difference of 4.6 s rounds to 5, and the second time becomes
    // 12:00:05.4.
    if (out[i].Image == 2) out[i].ClockTime = partner->ClockTime + out[i].Interval;
  }
  return out;
}

// hh:mm:ss with the fraction where there is one, as the results files
// write a second exposure's time.
std::string ClockText(double seconds) {
  // Rounding to milliseconds before splitting lets a carry run through: 59.9996 s becomes 60000 ms
  // and prints as 00:01:00. Hours do not wrap at midnight, so 86405 s prints as 24:00:05.
  const long long ms = std::llround(seconds * 1000.0);
  char text[40];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60);
  std::string out = text;
  if (ms % 1000 != 0) {
    std::snprintf(text, sizeof text, ".%03lld", ms % 1000);
    out += text;
  }
  return out;
}

std::vector<Observation> ReadJsonLines(const std::string& text, const std::string& name,
                                       const std::function<double(double)>& declination,
                                       std::vector<std::string>& skipped) {
  std::vector<Observation> out;
  std::size_t pos = 0;
  int lineNumber = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string where = name + ":" + std::to_string(lineNumber) + ": ";
    // One handler turns bad syntax, missing keys and wrong types into a LogError with the line's
    // number. A LogError thrown inside is no json exception and passes through unchanged.
    try {
      const nlohmann::json j = nlohmann::json::parse(line);
      const std::string photo = j.at("photo").get<std::string>();
      // Tested before the other fields are read, so a failed photograph's line needs only its
      // photo and error. A null error counts as none.
      if (j.contains("error") && !j["error"].is_null()) {
        skipped.push_back(photo + ": " + j["error"].get<std::string>());
        continue;
      }
      const std::string ut = j.at("ut").get<std::string>();
      double clock = 0;
      if (!ParseClockTime(ut, clock)) throw LogError(where + "\"" + ut + "\" is no time of day");
      const bool twoSuns = j.at("kind").get<std::string>() == "double";
      const auto& positions = j.at("positions");
      const auto& suns = j.at("suns");
      // The sizes must be settled first, as the code below indexes both arrays in step and
      // operator[] on a const json array does not check its range.
      if (positions.size() != (twoSuns ? 2u : 1u) || suns.size() != positions.size())
        throw LogError(where + "the positions do not match the kind of exposure");
      double interval = 0;
      if (twoSuns) {
        const double dx = suns[1].at("x").get<double>() - suns[0].at("x").get<double>();
        const double dy = suns[1].at("y").get<double>() - suns[0].at("y").get<double>();
        const double meanR = 0.5 * (suns[0].at("r").get<double>() + suns[1].at("r").get<double>());
        const double radius = j.at("angular_radius").get<double>();
        // The angular radius was cos(dec) 15 dt / 60 / shift * R: solved for dt.
        interval = std::round(radius * 60.0 * std::hypot(dx, dy) /
                              (DriftArcsecPerSecond * std::cos(declination(clock)) * meanR));
        // For an angular radius of 16, a shift of 40 px and a mean radius of 100 px at declination
        // 0, 16 * 60 * 40 / (15 * 100) = 25.6 rounds to 26 s. The negated test also catches the
        // NaN that a zero shift with a zero radius gives.
        if (!(interval > 0)) throw LogError(where + "no interval follows from the Sun shift");
      }
      for (std::size_t k = 0; k < positions.size(); ++k) {
        Observation o;
        o.Photo = photo;
        o.Image = static_cast<int>(k) + 1;
        o.Double = twoSuns;
        o.Interval = interval;
        // The line states only the first image's time; the second's is derived here, and its text
        // is then written from it.
        o.ClockTime = clock + (k == 1 ? interval : 0.0);
        o.Ut = k == 1 ? ClockText(o.ClockTime) : ut;
        const auto& p = positions[k];
        o.Rho = p.at("rho").get<double>();
        o.Theta = p.at("theta").get<double>();
        // The null default covers a missing key and is_number() a null value, so both give 0
        // instead of an exception.
        o.RhoSigma = p.value("rho_sigma", nlohmann::json()).is_number() ? p["rho_sigma"].get<double>() : 0.0;
        o.ThetaSigma = p.value("theta_sigma", nlohmann::json()).is_number() ? p["theta_sigma"].get<double>() : 0.0;
        o.SunRadiusPx = suns[k].at("r").get<double>();
        // Both images carry the photograph's one angular radius. Without a numeric sigma the pair
        // stays at 0, although the radius has already served for the interval.
        if (twoSuns && j.value("angular_radius_sigma", nlohmann::json()).is_number()) {
          o.AngularRadius = j["angular_radius"].get<double>();
          o.AngularRadiusSigma = j["angular_radius_sigma"].get<double>();
        }
        out.push_back(o);
      }
    } catch (const nlohmann::json::exception& e) {
      throw LogError(where + "not a measurement line (" + e.what() + ")");
    }
  }
  return out;
}

}  // namespace

bool ParseClockTime(const std::string& text, double& seconds) {
  std::string t = text;
  while (!t.empty() && (t.back() == ' ' || t.back() == '\r')) t.pop_back();
  // The sign is taken off first and applied to the whole sum, so -0:00:30 gives -30; read as part
  // of the hours it would be lost in a zero.
  bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  const std::size_t c1 = t.find(':');
  const std::size_t c2 = c1 == std::string::npos ? c1 : t.find(':', c1 + 1);
  if (c2 == std::string::npos) return false;
  double h = 0, m = 0, s = 0;
  const std::string hs = t.substr(0, c1), ms = t.substr(c1 + 1, c2 - c1 - 1), ss = t.substr(c2 + 1);
  // Keeps out forms that ParseNumber would accept, such as 1e3 or a second minus sign, and a third
  // colon. An empty part passes here but fails in ParseNumber.
  if (hs.find_first_not_of("0123456789") != std::string::npos || ms.find_first_not_of("0123456789") != std::string::npos ||
      ss.find_first_not_of("0123456789.") != std::string::npos)
    return false;
  // Hours have no upper limit: 25:00:00 gives 90000. The caller's seconds is written only on
  // success.
  if (!ParseNumber(hs, h) || !ParseNumber(ms, m) || !ParseNumber(ss, s) || m >= 60 || s >= 60) return false;
  seconds = (negative ? -1 : 1) * (h * 3600 + m * 60 + s);
  return true;
}

std::vector<Observation> ReadLog(const std::string& text, const std::string& name,
                                 const std::function<double(double)>& declination,
                                 std::vector<std::string>& skipped) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Blank text is an error, whereas a CSV with nothing but its header gives an empty list.
  if (first == std::string::npos) throw LogError(name + ": no measurements in it");
  if (text[first] == '{') return ReadJsonLines(text, name, declination, skipped);
  return ReadCsv(text, name);
}

}  // namespace reduce
