#include "cli/measure_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <malloc.h>
#include <sys/mman.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <thread>

#include "angles/angles.h"
#include "angles/escapes.h"
#include "angles/numbers.h"
#include "measure/batch.h"
#include "measure/fitcsv.h"
#include "measure/results.h"
#include "measure/texts.h"
#include "measure/timetext.h"
#include "errors/errors.h"

namespace cli {

const char* const MeasureUsage =
    "usage: venusfit measure [OPTIONS] PHOTO...\n"
    "\n"
    "Measures each photograph with the automatic fit and prints one CSV line per planet\n"
    "image (the columns of the Fit.csv results file), in the order given.\n"
    "  --time H:MM:SS        UT of the (first) exposure, 0:00:00 to 23:59:59 (the seconds may carry\n"
    "                        a fraction); without it, the time comes from the file: EXIF\n"
    "                        DateTimeOriginal with OffsetTimeOriginal (or --utc-offset), FITS\n"
    "                        DATE-OBS; a photograph with no time at all is an error of its own\n"
    "  --utc-offset +-H[:MM] the camera clock's offset from UT, for EXIF times without an offset\n"
    "  --declination DEG     the Sun's declination (needed for a double exposure)\n"
    "  --interval SECONDS    seconds between the two exposures of a double exposure\n"
    "  --rotation DEG        rotation angle of a single exposure (default 0)\n"
    "  --first left|right|top|bottom\n"
    "                        which Sun image of a double exposure is the first exposure (default left)\n"
    "  --planet venus|mercury\n"
    "                        measure only a dark disc of that planet's size; without it, a disc\n"
    "                        of either planet's size, Venus's where the first Sun shows both\n"
    "  --results NAME        also append to NAME.txt, NAMEResults.txt, NAMEPixel.txt and NAMEFit.csv in\n"
    "                        the current folder, created when missing (never emptied); NAME is a\n"
    "                        plain file name: one with \"/\" or a control character, \".\" or \"..\" is refused\n"
    "  --transfer linear|srgb|gamma:G\n"
    "                        the curve the photographs' numbers are read under, whatever the file\n"
    "                        states; without it, the file's word (sRGB or gAMA chunk, ICC profile,\n"
    "                        TIFF TransferFunction), else sRGB, or for 16-bit PNG and TIFF the curve\n"
    "                        the Sun's limb fits clearly best (FITS data are always linear)\n"
    "  --json                JSON Lines on standard output instead of CSV\n"
    "  --jobs N              photographs measured at once (default: the number of cores), no more\n"
    "                        than memory holds at 780 MB each\n"
    "  --help                show this text\n"
    "\n"
    "Exit status: 0 when every photograph was measured, 1 when any failed, 2 for a usage error.\n";

namespace {

using measure::BatchSettings;
using measure::PhotoMeasurement;
using nlohmann::ordered_json;

// A message text as standard error may show it: names in it can hold any
// byte.
std::string Shown(std::string_view text) { return EscapeControls(text, EscapeFor::Terminal); }

struct UsageError {
  std::string Message;
};

struct Options {
  BatchSettings Settings;
  std::string ResultsBase;
  bool Json = false;
  int Jobs = 0;
  std::vector<std::string> Photos;
};

// "+H", "-H:MM" and "H" as minutes east of UT.
bool ParseUtcOffset(const std::string& text, int& minutes) {
  std::size_t i = 0;
  int sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) sign = text[i++] == '-' ? -1 : 1;
  auto digits = [&](std::size_t maxCount, int& value) {
    std::size_t n = 0;
    value = 0;
    while (i < text.size() && n < maxCount && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0'), ++n;
    return n > 0;
  };
  int h = 0, m = 0;
  if (!digits(2, h)) return false;
  if (i < text.size() && text[i] == ':') {
    ++i;
    const std::size_t start = i;
    if (!digits(2, m) || i - start != 2) return false;
  }
  if (i != text.size() || h > 23 || m > 59) return false;
  minutes = sign * (h * 60 + m);
  return true;
}

Options ParseOptions(const std::vector<std::string>& args, bool& help) {
  Options o;
  BatchSettings& s = o.Settings;
  help = false;
  bool photosOnly = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (photosOnly || arg.empty() || arg[0] != '-' || arg == "-") {
      o.Photos.push_back(arg);
      continue;
    }
    if (arg == "--") {
      photosOnly = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    if (const std::size_t eq = arg.find('='); arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    auto value = [&](const char* what) {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError{arg + " needs " + what};
      return args[++i];
    };
    auto flag = [&] {
      if (inlineValue) throw UsageError{arg + " takes no value"};
    };
    if (arg == "--help") {
      flag();
      help = true;
    } else if (arg == "--json") {
      flag();
      o.Json = true;
    } else if (arg == "--time") {
      std::string text = value("a time H:MM:SS");
      double hours = 0;
      std::string second;
      int errorPos = 0;
      std::string normalised = text;
      measure::ParseExposureTime(normalised, 0, hours, second, errorPos);
      if (text.empty() || errorPos != 0)
        throw UsageError{"--time wants a time of day from 0:00:00 to 23:59:59, like 8:00:00, not \"" + text + "\""};
      s.TimeText = text;
    } else if (arg == "--utc-offset") {
      const std::string text = value("an offset like +2 or -5:30");
      int minutes = 0;
      if (!ParseUtcOffset(text, minutes))
        throw UsageError{"--utc-offset wants an offset like +2 or -5:30, not \"" + text + "\""};
      s.UtcOffsetMinutes = minutes;
    } else if (arg == "--declination") {
      const std::string text = value("an angle in degrees");
      bool ok = false;
      const double radians = IsPlainNumberText(text) ? ParseAngle(text, ok) : 0.0;
      // At the poles the Sun drifts by nothing and the angular radius comes out as zero.
      if (!ok || !(std::abs(radians) < 90 * DegreeFactor))
        throw UsageError{"--declination wants an angle between -90 and 90 degrees, not \"" + text + "\""};
      s.Declination = radians;
      s.DeclinationText = text;
    } else if (arg == "--interval") {
      const std::string text = value("a number of seconds");
      int seconds = 0, errorPos = 0;
      ParseDecimalInteger(text, seconds, errorPos);
      if (errorPos != 0 || seconds <= 0)
        throw UsageError{"--interval wants a whole number of seconds above 0, not \"" + text + "\""};
      s.Interval = seconds;
      s.IntervalText = text;
    } else if (arg == "--rotation") {
      const std::string text = value("an angle in degrees");
      std::string number = text;
      std::replace(number.begin(), number.end(), ',', '.');
      double degrees = 0;
      int errorPos = 0;
      ParseReal(number, degrees, errorPos);
      if (!IsPlainNumberText(text)) errorPos = 1;
      if (errorPos != 0 || std::abs(degrees) > 360)
        throw UsageError{"--rotation wants an angle from -360 to 360 degrees, not \"" + text + "\""};
      s.RotationAngle = degrees * DegreeFactor;
    } else if (arg == "--first") {
      const std::string text = value("left, right, top or bottom");
      if (text == "left")
        s.First = measure::FirstSun::Left;
      else if (text == "right")
        s.First = measure::FirstSun::Right;
      else if (text == "top")
        s.First = measure::FirstSun::Top;
      else if (text == "bottom")
        s.First = measure::FirstSun::Bottom;
      else
        throw UsageError{"--first wants left, right, top or bottom, not \"" + text + "\""};
    } else if (arg == "--planet") {
      const std::string text = value("venus or mercury");
      if (text == "venus")
        s.Planet = measure::PlanetKind::Venus;
      else if (text == "mercury")
        s.Planet = measure::PlanetKind::Mercury;
      else
        throw UsageError{"--planet wants venus or mercury, not \"" + text + "\""};
    } else if (arg == "--transfer") {
      const std::string text = value("linear, srgb or gamma:G");
      s.Transfer = imageio::ParseTransferCurve(text);
      if (!s.Transfer)
        throw UsageError{"--transfer wants linear, srgb or gamma:G with G from 0.2 to 5, not \"" + text + "\""};
    } else if (arg == "--results") {
      // Named as the window names a run's files: "venus" and "venus.txt" alike,
      // and only in the current folder.
      const std::string text = value("a name");
      o.ResultsBase = measure::ResultsBaseName(text);
      if (!measure::IsPlainResultsName(text))
        throw UsageError{"--results wants a plain file name without \"/\" or control characters, not \"" + text +
                         "\""};
    } else if (arg == "--jobs") {
      const std::string text = value("a number");
      int jobs = 0, errorPos = 0;
      ParseDecimalInteger(text, jobs, errorPos);
      if (errorPos != 0 || jobs < 1 || jobs > 1024)
        throw UsageError{"--jobs wants a number from 1 to 1024, not \"" + text + "\""};
      o.Jobs = jobs;
    } else {
      throw UsageError{"unknown option " + arg};
    }
  }
  if (!help && o.Photos.empty()) throw UsageError{"no photograph to measure"};
  return o;
}

// What became of one photograph.
struct Outcome {
  std::optional<PhotoMeasurement> Result;
  // Why there is no result, or why a result is missing from the results
  // files; empty when all went well.
  std::string Error;
};

ordered_json CircleJson(const measure::CircleF& c) {
  return ordered_json{{"x", c.X}, {"y", c.Y}, {"r", c.R}, {"x_sigma", c.XSigma}, {"y_sigma", c.YSigma},
                      {"r_sigma", c.RSigma}};
}

std::string JsonLine(const std::string& photo, const Outcome& o) {
  ordered_json j;
  // The absolute path, as the CSV has it, in the same lossless form.
  j["photo"] = PercentEscapedName(measure::FullPath(photo));
  if (!o.Result) {
    j["error"] = o.Error;
  } else {
    const measure::Measurement& m = o.Result->M;
    const measure::Evaluation& e = o.Result->E;
    const bool twoSuns = m.SunImageCount == 2;
    const int images = twoSuns ? 2 : 1;
    j["ut"] = m.ExposureTimeText;
    j["kind"] = twoSuns ? "double" : "single";
    // Only where something other than the readers' old assumption decided.
    if (const measure::CurveChoice& c = o.Result->Curve; c.From != measure::CurveSource::Default) {
      j["transfer"] = c.Curve.Name();
      j["transfer_from"] = c.FromName();
    }
    ordered_json suns = ordered_json::array(), planets = ordered_json::array(), positions = ordered_json::array();
    for (int k = 0; k < images; ++k) {
      suns.push_back(CircleJson(m.Circles[k]));
      const measure::CircleF& planet = m.Circles[twoSuns ? 2 + k : 1];
      ordered_json pj = CircleJson(planet);
      pj["partial"] = planet.Partial;
      planets.push_back(pj);
      const measure::PlanetPosition& p = e.Planet[k];
      positions.push_back(ordered_json{{"rho", p.Rho}, {"rho_sigma", p.RhoSigma}, {"theta", p.Theta},
                                       {"theta_sigma", p.ThetaSigma}, {"x", p.X}, {"y", p.Y}});
    }
    j["suns"] = suns;
    j["planets"] = planets;
    j["positions"] = positions;
    j["angular_radius"] = twoSuns ? ordered_json(e.SunAngularRadius) : ordered_json(nullptr);
    j["angular_radius_sigma"] = twoSuns ? ordered_json(e.SunAngularRadiusSigma) : ordered_json(nullptr);
    j["error"] = o.Error.empty() ? ordered_json(nullptr) : ordered_json(o.Error);
  }
  // An error text may quote a name that is not UTF-8: its bad bytes become
  // U+FFFD rather than ending the run.
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// Blocks from this size on are mapped on their own (set in Run); smaller
// ones come from the thread's pool.
constexpr std::size_t SeparateBlockBytes = std::size_t{32} << 20;

// The photographs measured by `jobs` threads, each taking the next one given;
// the caller takes the outcomes in the given order as they become ready.
// Fresh memory is costly page by page: each 4 KB page a photograph first
// touches is a fault, and on virtual machines one that costs as much as
// converting thousands of pixels. A worker therefore takes one block before
// its first photograph is decoded, backed by huge pages and filled in one
// call, and gives it back to its own pool (the thresholds set in Run keep it
// there): its photographs' channel and working arrays are then cut from
// memory that is already in place. The block covers the channel where the
// channel comes from the pool, and the working arrays (about 3 MB for a Sun
// of radius 1350 px); a channel of SeparateBlockBytes or more is mapped on
// its own, and filling the pool for it would clear memory never used (a
// tenth of the work at 24 megapixels). The block stays below the threshold
// for separately mapped blocks and within the 40 MB a job may hold beside
// its channel.
std::size_t WorkerBlockBytes(int width, int height) {
  constexpr std::size_t Working = std::size_t{8} << 20, Most = std::size_t{31} << 20;
  const std::size_t channel = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) * 2;
  return channel < SeparateBlockBytes ? std::min(Most, channel + Working) : Working;
}

void PrepareWorkerMemory(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (!block) return;
  constexpr std::uintptr_t Huge = std::uintptr_t{1} << 21, Page = std::uintptr_t{1} << 12;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + Huge - 1) & ~(Huge - 1), last = (start + bytes) & ~(Huge - 1);
  // Advice only: where the kernel declines either, pages come as they are touched.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  // From the block's start, short of a huge page too: the channel is cut
  // from its first megabytes, and those pages faulted in one by one cost
  // several times what filling them in one call does. Its end short of a
  // huge page is left: the working arrays seldom reach it.
  const std::uintptr_t from = (start + Page - 1) & ~(Page - 1), to = last > first ? last : from;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
  std::free(block);
}

// Measures one photograph; where `prepare` is set, the thread's memory is
// made ready for it before its decode, and `prepare` cleared.
Outcome MeasureOne(const std::string& path, const BatchSettings& settings, bool& prepare) {
  Outcome o;
  try {
    std::function<void(int, int)> beforeDecode;
    if (prepare) {
      beforeDecode = [&prepare](int width, int height) {
        PrepareWorkerMemory(WorkerBlockBytes(width, height));
        prepare = false;
      };
    }
    o.Result = measure::MeasurePhotograph(path, settings, beforeDecode);
  } catch (const std::bad_alloc&) {
    o.Error = "not enough memory to measure it";
  } catch (const errors::FileError& e) {
    // The line names the photograph already: its own path is said once.
    o.Error = e.Path() == path ? e.WithoutPath() : e.what();
  } catch (const std::exception& e) {
    o.Error = e.what();
  }
  return o;
}

class Runner {
 public:
  Runner(const Options& o, int jobs) : Options_(o), Outcomes_(o.Photos.size()) {
    for (int i = 0; i < jobs; ++i) Threads_.emplace_back([this] { Work(); });
  }
  ~Runner() {
    {
      std::lock_guard lock(Mutex_);
      Stop_ = true;
    }
    for (std::thread& t : Threads_) t.join();
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Waits for photograph i, at most `wait`; nullopt when it is not ready.
  std::optional<Outcome> Take(std::size_t i, std::chrono::milliseconds wait) {
    std::unique_lock lock(Mutex_);
    if (!Ready_.wait_for(lock, wait, [&] { return Outcomes_[i].has_value(); })) return std::nullopt;
    Outcome o = std::move(*Outcomes_[i]);
    Outcomes_[i].reset();
    return o;
  }
  std::size_t Done() {
    std::lock_guard lock(Mutex_);
    return Done_;
  }

 private:
  void Work() {
    // The worker's memory is made ready for the first photograph it decodes,
    // by that photograph's size.
    bool prepare = true;
    for (;;) {
      std::size_t i;
      {
        std::lock_guard lock(Mutex_);
        if (Stop_ || Next_ >= Options_.Photos.size()) return;
        i = Next_++;
      }
      Outcome o = MeasureOne(Options_.Photos[i], Options_.Settings, prepare);
      {
        std::lock_guard lock(Mutex_);
        Outcomes_[i] = std::move(o);
        ++Done_;
      }
      Ready_.notify_all();
    }
  }

  const Options& Options_;
  std::mutex Mutex_;
  std::condition_variable Ready_;
  std::vector<std::optional<Outcome>> Outcomes_;
  std::size_t Next_ = 0;
  std::size_t Done_ = 0;
  bool Stop_ = false;
  std::vector<std::thread> Threads_;
};

// The progress line on a terminal: written over in place, cleared at the end.
class Progress {
 public:
  Progress(std::ostream& err, bool shown, std::size_t total)
      : Err_(err), Shown_(shown), Total_(total), Start_(std::chrono::steady_clock::now()) {}

  void Show(std::size_t done) {
    if (!Shown_) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start_).count();
    char line[160];
    if (done == 0 || elapsed <= 0) {
      std::snprintf(line, sizeof line, "measuring %zu/%zu photographs", done, Total_);
    } else {
      const double rate = done / elapsed;
      const double left = (Total_ - done) / rate;
      std::snprintf(line, sizeof line, "measured %zu/%zu photographs, %.2f/s, %s left", done, Total_, rate,
                    Duration(left).c_str());
    }
    Err_ << "\r" << line << "\x1b[K" << std::flush;
    Visible_ = true;
  }
  void Clear() {
    if (!Visible_) return;
    Err_ << "\r\x1b[K" << std::flush;
    Visible_ = false;
  }

 private:
  static std::string Duration(double seconds) {
    const long long s = std::llround(seconds);
    char text[48];
    if (s >= 3600)
      std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, s / 60 % 60);
    else if (s >= 60)
      std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
    else
      std::snprintf(text, sizeof text, "%lld s", s);
    return text;
  }

  std::ostream& Err_;
  bool Shown_;
  std::size_t Total_;
  std::chrono::steady_clock::time_point Start_;
  bool Visible_ = false;
};

// The results files of --results in the current folder: the three the
// window writes, in the labels of the locale's language as the window
// takes it, and the Fit.csv file, each made with its header when missing.
class ResultsOutput {
 public:
  ResultsOutput(const std::string& base, const BatchSettings& settings)
      : Files_("", measure::ResultsFileNamesOf(base)), FitPath_(measure::FitCsvFileName(base)) {
    const measure::TextLanguage language =
        measure::LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    Labels_ = measure::ResultsLabelsOf(language);
    // The pixel file's header names the declination: the one given, else
    // the window's default, which its header carries too.
    DeclinationText_ = settings.Declination ? settings.DeclinationText : measure::DefaultInputTexts{}.Declination;
  }

  // Appends one evaluation to every file or to none; raises
  // errors::IoError naming the file.
  void Append(const PhotoMeasurement& p) const {
    Files_.AppendMakingMissing(measure::FormatResults(p.M, p.E, Labels_), DeclinationText_,
                               {measure::FitCsvAppend(FitPath_, p.M, p.E)});
  }

 private:
  measure::ResultsFiles Files_;
  std::string FitPath_;
  measure::ResultsLabels Labels_;
  std::string DeclinationText_;
};

// Measures every photograph of `o` and prints the results; the exit status.
int Run(const Options& o, std::ostream& out, std::ostream& err, bool errIsTerminal, bool outIsTerminal) {
  // Every photograph takes and gives back the same large blocks (its file,
  // its 16-bit channel, the fit's samples). Kept in the process rather
  // than handed back to the system after each one, they need no fresh
  // pages, which the kernel would fault in and clear for every photograph;
  // the peak stays what the jobs hold at once.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(SeparateBlockBytes));
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // No more jobs than memory holds at the most a photograph may take, so
  // that many large photographs at once cannot exhaust the machine.
  const int jobs = measure::MeasureJobs(o.Jobs, std::thread::hardware_concurrency(), o.Photos.size(),
                                        measure::UsableMemory());

  std::optional<ResultsOutput> results;
  if (!o.ResultsBase.empty()) results.emplace(o.ResultsBase, o.Settings);

  if (!o.Json) out << measure::FitCsvHeader();
  bool failed = false;
  Progress progress(err, errIsTerminal, o.Photos.size());
  {
    Runner runner(o, jobs);
    progress.Show(0);
    for (std::size_t i = 0; i < o.Photos.size(); ++i) {
      std::optional<Outcome> outcome;
      while (!(outcome = runner.Take(i, std::chrono::milliseconds(250)))) progress.Show(runner.Done());
      const std::string& photo = o.Photos[i];
      if (outcome->Result && results) {
        try {
          results->Append(*outcome->Result);
        } catch (const errors::IoError& e) {
          // Measured, but not recorded: the files hold none of it.
          failed = true;
          outcome->Error = std::string("measured, but the results files were left as they were: ") + e.what();
          progress.Clear();
          err << "venusfit: " << Shown(photo) << ": " << Shown(outcome->Error) << "\n";
        }
      }
      if (!outcome->Result) {
        failed = true;
        progress.Clear();
        err << "venusfit: " << Shown(photo) << ": " << Shown(outcome->Error) << "\n";
      }
      // Standard output on the terminal the progress line is on: the
      // results start on a line of their own.
      if (outIsTerminal) progress.Clear();
      if (o.Json)
        out << JsonLine(photo, *outcome);
      else if (outcome->Result)
        out << measure::FitCsvLines(outcome->Result->M, outcome->Result->E);
      out.flush();
      progress.Show(runner.Done());
    }
  }
  progress.Clear();
  if (!out) {
    err << "venusfit: cannot write the results to standard output\n";
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace

int MeasureCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal,
                   bool outIsTerminal) {
  Options o;
  try {
    bool help = false;
    o = ParseOptions(args, help);
    if (help) {
      errno = 0;
      out << MeasureUsage;
      if (out.flush()) return 0;
      const int e = errno;
      err << "venusfit measure: cannot write to standard output" << (e ? ": " : "") << (e ? std::strerror(e) : "")
          << "\n";
      return 1;
    }
  } catch (const UsageError& e) {
    err << "venusfit measure: " << Shown(e.Message) << "\n" << MeasureUsage;
    return 2;
  }
  try {
    return Run(o, out, err, errIsTerminal, outIsTerminal);
  } catch (const std::exception& e) {
    // Out of memory or threads, say: what was printed stays printed.
    if (errIsTerminal) err << "\r\x1b[K";
    err << "venusfit: " << Shown(e.what()) << "\n";
    return 1;
  }
}

}  // namespace cli
