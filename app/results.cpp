#include "app/results.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include "app/adjustment_state.h"
#include "app/inputs.h"
#include "app/texts.h"
#include "app/timetext.h"
#include "app/transit.h"
#include "kernel/drawing.h"
#include "kernel/palette.h"
#include "kernel/text.h"
#include "kernel/window.h"
#include "platform/errors.h"

ResultsFilesState ResultsFiles;

std::string& PositionFileName = ResultsFiles.PositionFileName;
std::string& ResultsFileName = ResultsFiles.ResultsFileName;
std::string& PixelFileName = ResultsFiles.PixelFileName;
std::string& EvaluationPictureName = ResultsFiles.EvaluationPictureName;

void ResetResultsFiles() { ResultsFiles = ResultsFilesState{}; }

namespace {

using platform::IoError;
using platform::IoMessage;

// A system call repeated while a signal interrupts it.
template <class F>
auto Retry(F f) {
  auto r = f();
  while (r < 0 && errno == EINTR) r = f();
  return r;
}

// One results text file, open for writing lines. Close syncs and checks;
// a file still open when an error unwinds is closed unchecked.
class ResultsTextFile {
 public:
  ResultsTextFile() = default;
  ResultsTextFile(const ResultsTextFile&) = delete;
  ResultsTextFile& operator=(const ResultsTextFile&) = delete;
  ~ResultsTextFile() {
    if (Fd_ >= 0) ::close(Fd_);
  }

  // A new, empty file; an existing one is an error (it has been backed up).
  void Create(const std::string& path) {
    Path_ = path;
    Fd_ = Retry([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (Fd_ < 0) throw IoError(IoMessage(path, errno, "cannot create"));
  }

  // An existing file; a missing one is an error, never created here.
  void OpenForAppend(const std::string& path) {
    Path_ = path;
    // Non-blocking, so that a pipe put in the file's place cannot hang the program.
    Fd_ = Retry([&] { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC); });
    if (Fd_ < 0) throw IoError(IoMessage(path, errno, "cannot open"));
    struct stat st {};
    if (::fstat(Fd_, &st) != 0) throw IoError(IoMessage(path, errno, "cannot examine"));
    if (!S_ISREG(st.st_mode)) throw IoError("cannot open " + path + ": not a regular file");
  }

  // Appends text + CR LF with one write. A short or failed write is cut
  // back off, so the file never ends in a torn line.
  void WriteLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    struct stat st {};
    if (::fstat(Fd_, &st) != 0) throw IoError(IoMessage(Path_, errno, "cannot examine"));
    const ssize_t n = Retry([&] { return ::write(Fd_, line.data(), line.size()); });
    if (n == static_cast<ssize_t>(line.size())) return;
    const int err = n < 0 ? errno : ENOSPC;
    std::string message = n < 0 ? IoMessage(Path_, err, "cannot write to")
                                : "cannot write to " + Path_ + ": only " + std::to_string(n) + " of " +
                                      std::to_string(line.size()) + " bytes written";
    if (n > 0 && ::ftruncate(Fd_, st.st_size) != 0)
      message += " (" + IoMessage(Path_, errno, "and cannot cut the torn line off") + ")";
    throw IoError(message);
  }

  void Close() {
    const int fd = Fd_;
    Fd_ = -1;
    if (::fsync(fd) != 0) {
      const int err = errno;
      ::close(fd);
      throw IoError(IoMessage(Path_, err, "cannot save"));
    }
    if (::close(fd) != 0) throw IoError(IoMessage(Path_, errno, "cannot close"));
  }

 private:
  std::string Path_;
  int Fd_ = -1;
};

// Keeps an existing file as path.~N~ with N one above the highest such
// backup beside it, as numbered backups of GNU tools are named.
void BackUpExisting(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw IoError(IoMessage(path, errno, "cannot examine"));
  }
  if (S_ISDIR(st.st_mode)) throw IoError(IoMessage(path, EISDIR, "cannot create"));

  const std::filesystem::path p(path);
  const std::string prefix = p.filename().string() + ".~";
  const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  unsigned long highest = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0 || name.back() != '~')
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 1);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    highest = std::max(highest, std::stoul(digits));
  }
  if (ec) throw IoError(IoMessage(folder.string(), ec.value(), "cannot list"));

  const std::string backup = path + ".~" + std::to_string(highest + 1) + "~";
  if (std::rename(path.c_str(), backup.c_str()) != 0)
    throw IoError(IoMessage(path, errno, "cannot keep a backup (" + backup + ") of"));
}

// Makes the new names (and the backups' names) in `folder` durable.
void SyncFolder(const std::string& folder) {
  const int fd = Retry([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) throw IoError(IoMessage(folder, errno, "cannot open the folder"));
  // Some file systems cannot sync a folder at all (EINVAL); that is no loss of data.
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int err = errno;
    ::close(fd);
    throw IoError(IoMessage(folder, err, "cannot save the folder"));
  }
  ::close(fd);
}

// s with blanks in front up to n characters; longer texts stay whole.
std::string Pad(const std::string& s, std::size_t n) {
  return s.size() >= n ? s : std::string(n - s.size(), ' ') + s;
}

std::string Fmt(double v, double spec) { return FormatReal(v, spec); }

// A circle value in pixels of the full-size picture.
std::string P(std::int32_t v) {
  return FormatReal(static_cast<double>(v) * MeasurementInputs.ReductionFactor, 3);
}

std::string PixelsXYR(const Circle& c) { return " x:" + P(c.x) + ", y:" + P(c.y) + ", r:" + P(c.r); }

const std::string Degree = "\xB0";

// The screen lines, each also a line of ResultsFile.
struct ScreenWriter {
  ResultsTextFile& File;
  int Y = 50;
  int Step = 0;

  void Line(const std::string& text, int advance) {
    PlaceText(20, Y, text, White);
    File.WriteLine(text);
    Y += advance * Step;
  }
};

}  // namespace

void CreateResultsFiles() {
  const std::size_t txt = PositionFileName.find(".txt");
  const std::string base = txt == std::string::npos ? PositionFileName : PositionFileName.substr(0, txt);
  ResultsFileName = base + "Results" + ".txt";
  PixelFileName = base + "Pixel" + ".txt";
  EvaluationPictureName = base + ".bmp";
  PositionFileName = base + ".txt";

  ResultsTextFile position, results, pixel;
  for (auto [file, name] : {std::pair{&position, &PositionFileName}, std::pair{&results, &ResultsFileName},
                            std::pair{&pixel, &PixelFileName}}) {
    const std::string path = ProgramDirectory + *name;
    BackUpExisting(path);
    file->Create(path);
  }

  position.WriteLine("Position of Venus (rho',theta',x',y') on the sun");
  position.WriteLine("UT;rho1';theta';x';y';rhoS;picture");
  pixel.WriteLine("Pixel positions of Sun 1, Sun 2, Venus 1 and Venus 2");
  pixel.WriteLine("");
  pixel.WriteLine("deltaS;" + MeasurementInputs.DeclinationText);
  pixel.WriteLine("");
  pixel.WriteLine("UT;delta t;xS1;yS1;rS1;xS2;yS2;rS2;xV1;yV1;xV2;yV2;picure");

  position.Close();
  results.Close();
  pixel.Close();
  SyncFolder(ProgramDirectory.empty() ? std::string(".") : ProgramDirectory);
}

void EvaluateMeasurement() {
  const MeasurementInputsRecord& in = MeasurementInputs;
  // Computed first: circles that cannot be evaluated leave screen and files alone.
  const EvaluationResult r = ComputeTransitPosition();
  const bool twoSuns = r.Mode == EvaluationMode::Double;
  const std::string firstTime = twoSuns ? FormatUniversalTime(in.ExposureTime) : std::string();
  const std::string picturePath = in.PictureDirectory + in.PictureName;

  ResultsTextFile position, results, pixel;
  position.OpenForAppend(ProgramDirectory + PositionFileName);
  results.OpenForAppend(ProgramDirectory + ResultsFileName);
  pixel.OpenForAppend(ProgramDirectory + PixelFileName);

  SetFill(255, Black, Black);
  FillBox(0, 0, ScreenMaxX() + 1, ScreenMaxY() + 1);
  SetTextAlignment(0, 0);
  ScreenWriter screen{results, 50, Window.CharHeight + 2};

  PlaceText(20, screen.Y, Texts(19), White);
  screen.Y += screen.Step;
  results.WriteLine(picturePath);
  results.WriteLine("");

  if (!twoSuns) {
    const Circle& s = Circles[1];
    const Circle& v = Circles[2];
    const VenusPosition& p = r.Venus[0];
    screen.Line(Pad(Texts(14), 29) + ":" + PixelsXYR(s), 1);
    screen.Line(Pad("Venus:", 30) + PixelsXYR(v), 1);
    screen.Line("                         rho':" + Fmt(p.Rho, 1.6), 1);
    screen.Line(Pad(Texts(20) + ":", 30) + Fmt(p.Theta, 3.3) + Degree, 1);
    screen.Line(Pad("x':", 30) + Fmt(p.X, 1.6), 1);
    screen.Line(Pad("y':", 30) + Fmt(p.Y, 1.6), 0);

    position.WriteLine(in.ExposureTimeText + ";");
    position.WriteLine(Fmt(p.Rho, 1.6) + ";");
    position.WriteLine(Fmt(p.Theta, 3.3) + ";");
  } else {
    const Circle& s1 = Circles[1];
    const Circle& s2 = Circles[2];
    const Circle& v1 = Circles[3];
    const Circle& v2 = Circles[4];
    const VenusPosition& p1 = r.Venus[0];
    const VenusPosition& p2 = r.Venus[1];
    const std::string sunLabel = Pad("Pixel position of " + Texts(14), 27);
    screen.Line(sunLabel + " 1:" + PixelsXYR(s1), 1);
    screen.Line(sunLabel + " 2:" + PixelsXYR(s2), 1);
    screen.Line(Pad("Pixel position of Venus 1:", 30) + PixelsXYR(v1), 1);
    screen.Line(Pad("Pixel position of Venus 2:", 30) + PixelsXYR(v2), 1);
    pixel.WriteLine(firstTime + ";" + in.TimeDifferenceText + ";" + P(s1.x) + ";" + P(s1.y) + ";" + P(s1.r) + ";" +
                    P(s2.x) + ";" + P(s2.y) + ";" + P(s2.r) + ";" + P(v1.x) + ";" + P(v1.y) + ";" + P(v2.x) + ";" +
                    P(v2.y) + ";" + picturePath);
    screen.Line(Pad(Texts(22), 30) + Fmt(r.SunShiftAngle, 3.1) + Degree, 2);
    results.WriteLine("");

    screen.Line(" relative Position of Venus 1:", 1);
    screen.Line(" =============================", 1);
    screen.Line(Pad("rho1", 28) + "'" + ":" + Fmt(p1.Rho, 1.4), 1);
    screen.Line(Pad(Texts(20), 27) + " 1" + ":" + Fmt(p1.Theta, 3.2) + Degree, 1);
    screen.Line(Pad("x1':", 30) + Fmt(p1.X, 1.4), 1);
    screen.Line(Pad("y1':", 30) + Fmt(p1.Y, 1.4), 2);
    results.WriteLine("");

    screen.Line(" relative Position of Venus 2:", 1);
    screen.Line(" =============================", 1);
    screen.Line(Pad("rho2':", 30) + Fmt(p2.Rho, 1.6), 1);
    screen.Line(Pad(Texts(20) + " 2" + ":", 30) + Fmt(p2.Theta, 3.6) + Degree, 1);
    screen.Line(Pad("x2':", 30) + Fmt(p2.X, 1.4), 1);
    screen.Line(Pad("y2':", 30) + Fmt(p2.Y, 1.4), 2);
    results.WriteLine("");
    screen.Line(Pad(Texts(21), 30) + Fmt(r.SunAngularRadius, 2.1) + "'", 0);
    results.WriteLine("");

    position.WriteLine(in.ExposureTimeText + ";" + Fmt(p1.Rho, 1.4) + ";" + Fmt(p1.Theta, 3.2) + ";" +
                       Fmt(p1.X, 1.4) + ";" + Fmt(p1.Y, 1.4) + ";");
    position.WriteLine(in.SecondExposureTimeText + ";" + Fmt(p2.Rho, 1.4) + ";" + Fmt(p2.Theta, 3.2) + ";" +
                       Fmt(p2.X, 1.4) + ";" + Fmt(p2.Y, 1.4) + ";" + Fmt(r.SunAngularRadius, 5.2) + "';" +
                       picturePath);
  }

  PlaceText(10, ScreenMaxY() - 5, Texts(24), LightRed);

  position.Close();
  results.Close();
  pixel.Close();
}
