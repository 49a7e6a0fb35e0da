/*
 * Measures one photograph from file to evaluated result, and works out how many such jobs may run
 * at once. MeasurePhotograph settles the exposure time, decodes the luminance, fits Suns and
 * planets with one DiscFitter, copies the circles into a Measurement, frees the picture and then
 * evaluates. Refused fits, missing times and circles that cannot be evaluated end as BatchError,
 * while errors from loading the file pass through.
 */
#include "measure/batch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "imageio/jpeg.h"
#include "imageio/photograph.h"
#include "measure/sigmas.h"
#include "measure/timetext.h"

namespace measure {
namespace {

// The time of the first exposure as the window would have it typed: the
// normalised text, decimal hours, and the second exposure's text.
struct ExposureTimes {
  std::string Text;
  double Hours = 0.0;
  std::string SecondText;
};

ExposureTimes Times(const imageio::Metadata& info, const BatchSettings& s, int interval) {
  ExposureTimes t;
  if (!s.TimeText.empty()) {
    t.Text = s.TimeText;
  } else if (info.Time) {
    const imageio::CaptureTime& c = *info.Time;
    // The file's own offset wins over the setting, which fills in where the file has none.
    std::optional<int> offset = c.UtcOffsetMinutes ? c.UtcOffsetMinutes : s.UtcOffsetMinutes;
    // A camera clock usually runs on local time: taking it for UT would
    // shift every position angle without a word.
    if (!offset)
      throw BatchError("the time of exposure " + UtTimeText(c.SecondsOfDay, 0) +
                       " in the file states no offset from UT; give --utc-offset or --time");
    t.Text = UtTimeText(c.SecondsOfDay, *offset);
  } else {
    throw BatchError("no time of exposure in the file; give --time");
  }
  int errorPos = 0;
  ParseExposureTime(t.Text, interval, t.Hours, t.SecondText, errorPos);
  if (errorPos != 0) throw BatchError("the time of exposure \"" + t.Text + "\" is no time of day");
  return t;
}

void OrderSuns(std::vector<CircleF>& discs, FirstSun first) {
  // The sort is ascending, so Right and Bottom negate the coordinate to bring the largest first.
  auto key = [first](const CircleF& c) {
    switch (first) {
      case FirstSun::Left: return c.X;
      case FirstSun::Right: return -c.X;
      case FirstSun::Top: return c.Y;
      case FirstSun::Bottom: return -c.Y;
    }
    return c.X;
  };
  std::stable_sort(discs.begin(), discs.end(), [&](const CircleF& a, const CircleF& b) { return key(a) < key(b); });
}

FitResult Require(FitResult r, const std::string& what) {
  if (!r.Found) throw BatchError(what + ": " + FitRefusalText(r.Refusal));
  return r;
}

}  // namespace

std::string FullPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return path;
  // Folds ".." in the text of the path without following links, and the file need not exist: from
  // /p, "a/../b.jpg" becomes "/p/b.jpg".
  return full.lexically_normal().string();
}

const std::uint64_t MaxMeasurementBytes =
    2 * static_cast<std::uint64_t>(imageio::MaxPicturePixels) + imageio::MaxJpegDecoderBytes + (40u << 20);

int MeasureJobs(int requested, unsigned cores, std::size_t photos, std::uint64_t memoryBytes) {
  // A negative request counts as 0, and 0 cores as one. With request 0, 8 cores, 3 photographs and
  // memory for 2.5 measurements, the steps give 8, 3 and 2; too little memory for even one gives
  // 0, which the last line raises to 1.
  std::uint64_t jobs = requested > 0 ? static_cast<std::uint64_t>(requested) : std::max(1u, cores);
  jobs = std::min<std::uint64_t>(jobs, photos);
  if (memoryBytes > 0) jobs = std::min<std::uint64_t>(jobs, memoryBytes / MaxMeasurementBytes);
  return static_cast<int>(std::max<std::uint64_t>(jobs, 1));
}

std::uint64_t UsableMemory() {
  std::uint64_t memory = 0;
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) memory = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  // A container's limit is its control group's or an enclosing group's:
  // version 2 names the group on a line "0::/path" of /proc/self/cgroup and
  // its limit in memory.max ("max" for none), version 1 on a line
  // "N:memory:/path" and in memory.limit_in_bytes.
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    std::filesystem::path base, group;
    std::string file;
    if (line.rfind("0::", 0) == 0) {
      base = "/sys/fs/cgroup", group = line.substr(3), file = "memory.max";
    } else if (const std::size_t at = line.find(":memory:"); at != std::string::npos) {
      base = "/sys/fs/cgroup/memory", group = line.substr(at + 8), file = "memory.limit_in_bytes";
    } else {
      continue;
    }
    // An enclosing group may set a lower limit, so the walk goes up to the root and the lowest
    // wins. relative_path() drops the leading slash, since joining an absolute path would replace
    // base.
    for (; !group.empty(); group = group.parent_path()) {
      std::ifstream limitFile(base / group.relative_path() / file);
      std::string limit;
      // Text such as "max" and files that cannot be read are passed over, and the parent group is
      // still tried.
      if (limitFile >> limit && !limit.empty() && limit.find_first_not_of("0123456789") == std::string::npos) {
        const std::uint64_t bytes = std::strtoull(limit.c_str(), nullptr, 10);
        if (bytes > 0 && (memory == 0 || bytes < memory)) memory = bytes;
      }
      // The parent of "/" is "/" itself: without this the loop would not end.
      if (group == group.root_path()) break;
    }
  }
  return memory;
}

std::string UtTimeText(double secondsOfDay, int offsetMinutes) {
  constexpr long long Day = 86'400'000;
  // Rounded to whole milliseconds before splitting, so that 59.9996 s carries into 00:01:00 rather
  // than showing 60 seconds.
  long long ms = std::llround((secondsOfDay - offsetMinutes * 60.0) * 1000.0);
  // The remainder of a negative number is negative, hence the added day: 0:30 on a clock 60
  // minutes ahead is -1800 s, which becomes 84600 s, or 23:30 of the day before. The change of
  // date is not reported.
  ms = ((ms % Day) + Day) % Day;
  const long long seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  std::string out = text;
  if (ms % 1000 != 0) {
    std::snprintf(text, sizeof text, ".%03lld", ms % 1000);
    // 250 ms prints as .25; ms % 1000 is not 0 here, so a nonzero digit stops the loop.
    std::string fraction = text;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  return out;
}

const imageio::Channel& LuminanceToFit(const imageio::Photograph& photo,
                                       const std::optional<imageio::TransferCurve>& forced, CurveChoice& curve) {
  curve = DecideCurve(photo, forced);
  return photo.Luminance();
}

PhotoMeasurement MeasurePhotograph(const std::string& path, const BatchSettings& settings,
                                   const std::function<void(int width, int height)>& beforeDecode) {
  PhotoMeasurement out;
  Measurement& m = out.M;
  {
    imageio::Photograph photo = imageio::Photograph::Load(path);
    // The time first: a photograph without one fails before its decode.
    const int interval = settings.Interval.value_or(0);
    const ExposureTimes times = Times(photo.Info(), settings, interval);
    if (beforeDecode) beforeDecode(photo.Width(), photo.Height());
    // The channel's memory serves this thread's next photograph, once the
    // fitter that reads it is gone.
    struct Release {
      // Locals are destroyed in reverse order: declared after photo and before fitter, this runs
      // when the fitter is gone and the photograph still exists.
      const imageio::Photograph& Photo;
      ~Release() { Photo.ReleaseLuminance(); }
    } release{photo};
    DiscFitter fitter(LuminanceToFit(photo, settings.Transfer, out.Curve));
    std::vector<CircleF> discs = fitter.SunDiscs();
    // The window's words: touching discs are told apart from an empty sky.
    if (discs.empty()) throw BatchError(FitRefusalText(fitter.FitSun(0, 0).Refusal));
    if (discs.size() > 2)
      throw BatchError(std::to_string(discs.size()) +
                       " Sun discs found; a photograph must show one (single exposure) or two (double exposure)");
    const bool twoSuns = discs.size() == 2;
    if (twoSuns && (!settings.Interval || !settings.Declination))
      throw BatchError("two Sun discs found: a double exposure needs --interval and --declination");
    OrderSuns(discs, settings.First);

    PlanetKind planet = settings.Planet;
    auto fitPlanet = [&](const CircleF& sun) {
      if (planet != PlanetKind::Either) return fitter.FitPlanet(sun, sun.X, sun.Y, planet);
      // Either planet: the first Sun decides, Venus's size before
      // Mercury's, and a double exposure's second image is held to it.
      FitResult r = fitter.FitPlanet(sun, sun.X, sun.Y, PlanetKind::Venus);
      planet = PlanetKind::Venus;
      // Refusals other than NoPlanet are returned as they are. When Mercury is not found either,
      // Venus's refusal is reported and the kind stays Venus.
      if (r.Refusal == FitRefusal::NoPlanet) {
        FitResult small = fitter.FitPlanet(sun, sun.X, sun.Y, PlanetKind::Mercury);
        if (small.Found) r = small, planet = PlanetKind::Mercury;
      }
      return r;
    };
    if (twoSuns) {
      out.Fits[0] = Require(fitter.FitSun(discs[0].X, discs[0].Y), "Sun 1");
      // The first circle is excluded, so that the nearest-disc lookup cannot return Sun 1 again.
      out.Fits[1] = Require(fitter.FitSun(discs[1].X, discs[1].Y, {out.Fits[0].Circle}), "Sun 2");
      for (int k = 0; k < 2; ++k)
        out.Fits[2 + k] = Require(fitPlanet(out.Fits[k].Circle), "planet on Sun " + std::to_string(k + 1));
    } else {
      // A single exposure fills slots 0 and 1, so its planet stands where a double exposure keeps
      // Sun 2; SunImageCount tells which layout holds.
      out.Fits[0] = Require(fitter.FitSun(discs[0].X, discs[0].Y), "Sun");
      out.Fits[1] = Require(fitPlanet(out.Fits[0].Circle), "planet");
    }

    m.SunImageCount = twoSuns ? 2 : 1;
    for (int k = 0; k < 4; ++k) m.Circles[k] = out.Fits[k].Circle;
    m.ExposureTime = times.Hours;
    m.ExposureTimeText = times.Text;
    m.SecondExposureTimeText = times.SecondText;
    m.TimeDifference = interval;
    m.TimeDifferenceText = settings.Interval ? settings.IntervalText : std::string("0");
    m.Declination = settings.Declination.value_or(0.0);
    m.RotationAngle = settings.RotationAngle;
    m.ReductionFactor = 1;
  }  // the picture goes here, before the evaluation and the output

  const std::string full = FullPath(path);
  const std::size_t slash = full.find_last_of('/');
  // The directory keeps its trailing slash: "/a/b.jpg" gives "/a/" and "b.jpg".
  m.PictureDirectory = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
  m.PictureName = slash == std::string::npos ? full : full.substr(slash + 1);

  // Only std::invalid_argument is turned into BatchError; other exceptions pass through unchanged.
  try {
    out.E = Evaluate(m);
  } catch (const std::invalid_argument& e) {
    throw BatchError(std::string("the fitted circles cannot be evaluated: ") + e.what());
  }
  PropagateSigmas(m, out.E);
  return out;
}

}  // namespace measure
