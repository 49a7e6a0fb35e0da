/*
 * Turns an evaluated measurement into text, and that text into three files kept in step.
 * FormatResults fills one ResultsLines with the screen's lines and each file's lines; FileText
 * later joins a file's lines into bytes, and ResultsFiles hands those bytes to CreateTextFiles or
 * AppendTextFiles. A run's files are made by Create before Append can succeed, whereas
 * AppendMakingMissing needs no earlier call. The name helpers cut a typed answer to its base,
 * check it and derive the file names from it.
 */
#include "measure/results.h"

#include <array>
#include <utility>

#include "angles/escapes.h"
#include "angles/numbers.h"
#include "measure/timetext.h"

namespace measure {

namespace {

// s with blanks in front up to n characters; longer texts stay whole.
std::string Pad(const std::string& s, std::size_t n) {
  // The size test comes first because n - s.size() is unsigned and would wrap to a huge count for
  // a longer text. Pad("x':", 30) gives 27 blanks and the 3 characters.
  return s.size() >= n ? s : std::string(n - s.size(), ' ') + s;
}

std::string Fmt(double v, double spec) { return FormatReal(v, spec); }

// A circle value in pixels of the full-size photograph.
std::string P(double v) { return FormatReal(v, 3); }

std::string PixelsXYR(const CircleF& c) { return " x:" + P(c.X) + ", y:" + P(c.Y) + ", r:" + P(c.R); }

// The degree sign as the single byte it has in code page 1252; a UTF-8 literal would put two bytes
// into the files.
const std::string Degree = "\xB0";

// The screen lines, each also a line of the results file.
struct Writer {
  // Refers to the caller's ResultsLines, so a Writer must not outlive it.
  ResultsLines& Out;
  void Line(const std::string& text, int advance) {
    // The advance reaches the screen only. Where the file needs a blank line as well, the caller
    // adds it with FileOnly(""), as after the lines with advance 2.
    Out.Screen.push_back({text, advance});
    Out.Results.push_back(text);
  }
  void FileOnly(const std::string& text) { Out.Results.push_back(text); }
};

}  // namespace

// The mode decides what m.Circles holds: Sun then Venus for a single exposure, both Suns then both
// Venus images otherwise. The single branch returns early and leaves Pixel empty, so an append
// then adds no bytes to the pixel file.
ResultsLines FormatResults(const Measurement& m, const Evaluation& e, const ResultsLabels& labels) {
  ResultsLines out;
  Writer w{out};
  // A name can hold any byte but "/" and NUL: its control characters must
  // not break or forge lines of the files.
  const std::string picturePath = EscapeControls(m.PictureDirectory + m.PictureName, EscapeFor::File);
  // Pushed straight to Screen, not through the Writer, to keep the heading out of the results
  // file.
  out.Screen.push_back({labels.Heading, 1});
  out.Closing = labels.Closing;
  w.FileOnly(picturePath);
  w.FileOnly("");

  if (e.Mode == EvaluationMode::Single) {
    const CircleF& s = m.Circles[0];
    const CircleF& v = m.Circles[1];
    const PlanetPosition& p = e.Planet[0];
    // Padding to 29 plus the colon ends at column 30, where the labels padded to 30 end too, so
    // the values line up.
    w.Line(Pad(labels.Sun, 29) + ":" + PixelsXYR(s), 1);
    w.Line(Pad("Venus:", 30) + PixelsXYR(v), 1);
    w.Line("                         rho':" + Fmt(p.Rho, 1.6), 1);
    w.Line(Pad(labels.PositionAngle + ":", 30) + Fmt(p.Theta, 3.3) + Degree, 1);
    w.Line(Pad("x':", 30) + Fmt(p.X, 1.6), 1);
    w.Line(Pad("y':", 30) + Fmt(p.Y, 1.6), 0);

    // A single exposure gives the position file three short lines, one value each, not one record.
    out.Position.push_back(m.ExposureTimeText + ";");
    out.Position.push_back(Fmt(p.Rho, 1.6) + ";");
    out.Position.push_back(Fmt(p.Theta, 3.3) + ";");
    return out;
  }

  const CircleF& s1 = m.Circles[0];
  const CircleF& s2 = m.Circles[1];
  const CircleF& v1 = m.Circles[2];
  const CircleF& v2 = m.Circles[3];
  const PlanetPosition& p1 = e.Planet[0];
  const PlanetPosition& p2 = e.Planet[1];
  const std::string sunLabel = Pad("Pixel position of " + labels.Sun, 27);
  w.Line(sunLabel + " 1:" + PixelsXYR(s1), 1);
  w.Line(sunLabel + " 2:" + PixelsXYR(s2), 1);
  w.Line(Pad("Pixel position of Venus 1:", 30) + PixelsXYR(v1), 1);
  w.Line(Pad("Pixel position of Venus 2:", 30) + PixelsXYR(v2), 1);
  // Thirteen fields in the order of the pixel header in Headers; the Venus radii are not among
  // them. A change here needs the same change there.
  out.Pixel.push_back(FormatUniversalTime(m.ExposureTime) + ";" + m.TimeDifferenceText + ";" + P(s1.X) + ";" +
                      P(s1.Y) + ";" + P(s1.R) + ";" + P(s2.X) + ";" + P(s2.Y) + ";" + P(s2.R) + ";" + P(v1.X) + ";" +
                      P(v1.Y) + ";" + P(v2.X) + ";" + P(v2.Y) + ";" + picturePath);
  w.Line(Pad(labels.ShiftDirection, 30) + Fmt(e.SunShiftAngle, 3.1) + Degree, 2);
  w.FileOnly("");

  w.Line(" relative Position of Venus 1:", 1);
  w.Line(" =============================", 1);
  w.Line(Pad("rho1", 28) + "'" + ":" + Fmt(p1.Rho, 1.4), 1);
  w.Line(Pad(labels.PositionAngle, 27) + " 1" + ":" + Fmt(p1.Theta, 3.2) + Degree, 1);
  w.Line(Pad("x1':", 30) + Fmt(p1.X, 1.4), 1);
  w.Line(Pad("y1':", 30) + Fmt(p1.Y, 1.4), 2);
  w.FileOnly("");

  w.Line(" relative Position of Venus 2:", 1);
  w.Line(" =============================", 1);
  w.Line(Pad("rho2':", 30) + Fmt(p2.Rho, 1.6), 1);
  w.Line(Pad(labels.PositionAngle + " 2" + ":", 30) + Fmt(p2.Theta, 3.6) + Degree, 1);
  w.Line(Pad("x2':", 30) + Fmt(p2.X, 1.4), 1);
  w.Line(Pad("y2':", 30) + Fmt(p2.Y, 1.4), 2);
  w.FileOnly("");
  w.Line(Pad(labels.AngularRadius, 30) + Fmt(e.SunAngularRadius, 2.1) + "'", 0);
  w.FileOnly("");

  // One line for each exposure. The Sun's angular radius and the picture belong to both, and stand
  // only at the end of the second.
  out.Position.push_back(m.ExposureTimeText + ";" + Fmt(p1.Rho, 1.4) + ";" + Fmt(p1.Theta, 3.2) + ";" +
                         Fmt(p1.X, 1.4) + ";" + Fmt(p1.Y, 1.4) + ";");
  out.Position.push_back(m.SecondExposureTimeText + ";" + Fmt(p2.Rho, 1.4) + ";" + Fmt(p2.Theta, 3.2) + ";" +
                         Fmt(p2.X, 1.4) + ";" + Fmt(p2.Y, 1.4) + ";" + Fmt(e.SunAngularRadius, 5.2) + "';" +
                         picturePath);
  return out;
}

std::string FileText(const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets its CR LF too, so the next append starts on a fresh line. No lines give an
  // empty text.
  for (const std::string& line : lines) text.append(line).append("\r\n");
  return text;
}

std::string ResultsBaseName(const std::string& answer) {
  // The first ".txt" counts, wherever it stands: "a.txt.txt" gives "a".
  const std::size_t txt = answer.find(".txt");
  return txt == std::string::npos ? answer : answer.substr(0, txt);
}

bool IsPlainResultsName(const std::string& answer) {
  const std::string base = ResultsBaseName(answer);
  // The base needs its own test: ".txt" leaves it empty, "..txt" leaves "." and "...txt" leaves
  // "..", though the answers themselves look harmless.
  for (const std::string& name : {answer, base})
    if (name.empty() || name == "." || name == "..") return false;
  // An answer that escaping leaves unchanged holds no control character.
  return answer.find('/') == std::string::npos && EscapeControls(answer, EscapeFor::File) == answer;
}

ResultsFileNames ResultsFileNamesOf(const std::string& base) {
  return {base + ".txt", base + "Results" + ".txt", base + "Pixel" + ".txt", base + ".bmp"};
}

ResultsFiles::ResultsFiles(std::string folder, ResultsFileNames names)
    : Folder_(std::move(folder)), Names_(std::move(names)) {}

namespace {

// The header lines of the position, results and pixel files.
std::array<std::string, 3> Headers(const std::string& declinationText) {
  // Callers index these as 0 position, 1 results, 2 pixel. The results file has no header: each
  // evaluation's lines begin with the picture's path instead.
  return {FileText({"Position of Venus (rho',theta',x',y') on the sun", "UT;rho1';theta';x';y';rhoS;picture"}), "",
          FileText({"Pixel positions of Sun 1, Sun 2, Venus 1 and Venus 2", "", "deltaS;" + declinationText, "",
                    "UT;delta t;xS1;yS1;rS1;xS2;yS2;rS2;xV1;yV1;xV2;yV2;picure"})};
}

}  // namespace

void ResultsFiles::Create(const std::string& declinationText) const {
  const std::array<std::string, 3> headers = Headers(declinationText);
  CreateTextFiles({{PositionPath(), headers[0]}, {ResultsPath(), headers[1]}, {PixelPath(), headers[2]}}, Folder_);
}

// Everything goes into a single AppendTextFiles call, because all-or-nothing holds only within one
// call; appending `more` separately could leave the files out of step. The false flags make a
// missing file an error, so the empty headers are never written.
void ResultsFiles::Append(const ResultsLines& lines, std::vector<TextAppend> more) const {
  std::vector<TextAppend> all;
  all.push_back({PositionPath(), FileText(lines.Position), false, ""});
  all.push_back({ResultsPath(), FileText(lines.Results), false, ""});
  all.push_back({PixelPath(), FileText(lines.Pixel), false, ""});
  for (TextAppend& a : more) all.push_back(std::move(a));
  AppendTextFiles(all);
}

void ResultsFiles::AppendMakingMissing(const ResultsLines& lines, const std::string& declinationText,
                                       std::vector<TextAppend> more) const {
  // Built on every call, but AppendTextFiles writes a header only to a file it has just made.
  // After a single exposure a new pixel file thus holds its header alone.
  const std::array<std::string, 3> headers = Headers(declinationText);
  std::vector<TextAppend> all;
  all.push_back({PositionPath(), FileText(lines.Position), true, headers[0]});
  all.push_back({ResultsPath(), FileText(lines.Results), true, headers[1]});
  all.push_back({PixelPath(), FileText(lines.Pixel), true, headers[2]});
  for (TextAppend& a : more) all.push_back(std::move(a));
  AppendTextFiles(all);
}

}  // namespace measure
