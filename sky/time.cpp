// UTC instants as POSIX seconds, their text form and TT - UTC.
#include <cmath>
#include <cstdio>
#include <string>

#include <erfa.h>
#include <swephexp.h>

#include "sky/detail.h"
#include "sky/sky.h"

namespace sky {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last, where it shifts no other month.
  y -= m <= 2;
  // Division truncates towards zero; subtracting 399 first makes it round down for negative years,
  // which keeps yoe within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The month term gives the days before the month, counted from March: May is month 2, and (153 *
  // 2 + 2) / 5 = 61 = 31 + 30. The -3 wraps as unsigned, but the sum comes out right.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01: era 4 gives 584388, and doe is
  // 135080, so that date returns 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing by 365. On the era's last day, 146096,
  // the final term makes it 145999 / 365 = 399; without it the year would come out as 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the March start: January and February go back to the following civil year.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// Reads exactly `n` digits at `pos`.
bool Digits(std::string_view s, std::size_t& pos, int n, int& out) {
  // On failure `pos` stays where it was, but `out` may already hold part of a number.
  if (pos + n > s.size()) return false;
  out = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += n;
  return true;
}

bool Expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

bool ReadDate(std::string_view s, std::size_t& pos, int& y, int& m, int& d) {
  // The order matters: the month's range is tested before DaysInMonth uses it as an index.
  return Digits(s, pos, 4, y) && Expect(s, pos, '-') && Digits(s, pos, 2, m) && Expect(s, pos, '-') &&
         Digits(s, pos, 2, d) && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

void SplitUtc(double utc, int& y, int& m, int& d, double& fraction) {
  // floor rather than truncation keeps the fraction in [0, 1) before 1970: utc = -1 gives day -1
  // and 86399 / 86400.
  const double days = std::floor(utc / 86400.0);
  CivilFromDays(static_cast<long long>(days), y, m, d);
  fraction = (utc - days * 86400.0) / 86400.0;
}

}  // namespace

double ParseDate(std::string_view text) {
  std::size_t pos = 0;
  int y, m, d;
  if (!ReadDate(text, pos, y, m, d) || pos != text.size())
    throw std::invalid_argument("not a date YYYY-MM-DD: \"" + std::string(text) + "\"");
  return static_cast<double>(DaysFromCivil(y, m, d)) * 86400.0;
}

double ParseUtc(std::string_view text) {
  std::size_t pos = 0;
  int y, mo, d, h, mi, s;
  const auto bad = [&] {
    return std::invalid_argument("not a UTC instant YYYY-MM-DDTHH:MM:SS[.ss]Z: \"" + std::string(text) + "\"");
  };
  // Second 60 is refused, since POSIX seconds have no separate value for a leap second.
  if (!ReadDate(text, pos, y, mo, d) || !Expect(text, pos, 'T') || !Digits(text, pos, 2, h) ||
      !Expect(text, pos, ':') || !Digits(text, pos, 2, mi) || !Expect(text, pos, ':') || !Digits(text, pos, 2, s) ||
      h > 23 || mi > 59 || s > 59)
    throw bad();
  double fraction = 0.0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    double scale = 0.1;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    // A point must be followed by at least one digit.
    if (pos == start) throw bad();
  }
  if (pos < text.size() && text[pos] == 'Z') ++pos;
  if (pos != text.size()) throw bad();
  return static_cast<double>(DaysFromCivil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 + s + fraction;
}

std::string FormatUtc(double utc) {
  // Rounding comes before splitting so that a carry reaches every field: 59.996 s prints as
  // 00:01:00.00, not as 60.00 seconds.
  const long long hundredths = std::llround(utc * 100.0);
  long long days = hundredths / 8640000;
  long long rest = hundredths % 8640000;
  // The remainder takes the sign of the dividend. One hundredth before 1970 gives rest -1, which
  // becomes 8639999 on day -1, or 23:59:59.99.
  if (rest < 0) {
    rest += 8640000;
    --days;
  }
  int y, m, d;
  CivilFromDays(days, y, m, d);
  const long long seconds = rest / 100;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%02lldZ", y, m, d, seconds / 3600,
                seconds / 60 % 60, seconds % 60, rest % 100);
  return buffer;
}

double InstantNear(double greatest, double seconds_of_day) {
  const double day = std::floor(greatest / 86400.0) * 86400.0;
  // The first guess may be on the wrong side of midnight. For a greatest at 01:00 and a time of
  // 23:00 it lies 22 hours late, so it moves back one day.
  double t = day + seconds_of_day;
  while (t - greatest > 43200.0) t -= 86400.0;
  while (greatest - t > 43200.0) t += 86400.0;
  return t;
}

namespace {

// Leap seconds of ERFA's table, or nothing where it does not know them
// (before 1960, or past the years its release vouches for).
std::optional<double> TableTaiMinusUtc(double utc) {
  int y, m, d;
  double fraction;
  SplitUtc(utc, y, m, d, fraction);
  double dat = 0.0;
  const int status = eraDat(y, m, d, fraction, &dat);
  // A positive status is only ERFA's warning of a doubtful year, yet it counts as unknown here as
  // well.
  if (status != 0) return std::nullopt;
  return dat;
}

}  // namespace

bool UsesDeltaTForecast(double utc) { return !TableTaiMinusUtc(utc).has_value(); }

double TtMinusUtc(double utc, const Conventions& conventions) {
  if (conventions.delta_t) return *conventions.delta_t;
  if (const auto dat = TableTaiMinusUtc(utc)) return *dat + 32.184;
  // The lock is not recursive, so a caller must not hold it already; Observe gets its TT - UTC
  // before locking.
  std::lock_guard<std::mutex> lock(detail::EphemerisLock());
  // Clears any user-set Delta T, which swe_deltat_ex would otherwise hand back. Its result is in
  // days, hence the factor 86400.
  swe_set_delta_t_userdef(SE_DELTAT_AUTOMATIC);
  char error[AS_MAXCH] = "";
  return swe_deltat_ex(detail::JulianDate(utc), SEFLG_SWIEPH, error) * 86400.0;
}

std::string TimeScaleNote(double utc, const Conventions& conventions) {
  char buffer[200];
  const double dt = TtMinusUtc(utc, conventions);
  // The branches follow the precedence in TtMinusUtc, so the sentence names the source that dt
  // really came from.
  if (conventions.delta_t)
    std::snprintf(buffer, sizeof buffer, "TT - UTC = %.3f s as given; UT1 taken for UTC", dt);
  else if (UsesDeltaTForecast(utc) && utc < -315619200.0)  // before 1960
    std::snprintf(buffer, sizeof buffer,
                  "before the leap-second table: Delta T = %.1f s from Swiss Ephemeris (swe_deltat), "
                  "UTC taken for UT1",
                  dt);
  else if (UsesDeltaTForecast(utc))
    std::snprintf(buffer, sizeof buffer,
                  "beyond the leap-second table: Delta T = %.1f s from Swiss Ephemeris's forecast (swe_deltat), "
                  "UTC taken for UT1",
                  dt);
  else
    std::snprintf(buffer, sizeof buffer, "TT - UTC = %.3f s from the leap-second table (ERFA); UT1 taken for UTC",
                  dt);
  return buffer;
}

}  // namespace sky
