// The measurement as a value: Evaluate and FormatResults on Measurement
// values alone, with no canvas and no global state.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure/measurement.h"
#include "measure/results.h"

namespace {

using measure::Evaluation;
using measure::HandCircle;
using measure::Measurement;

// Radians in one degree. The helpers take angles in degrees, while Measurement holds them in
// radians.
constexpr double Degree = 0.017453292519943295769;

// Whole pixels as displayed; HandCircle multiplies them by the reduction factor to get pixels of
// the photograph.
struct Circle {
  long long X, Y, R;
};

// Hand circles laid at displayed (x, y, r) on a picture shown at `factor`.
Measurement Double(Circle s1, Circle s2, Circle v1, Circle v2, int factor, int seconds = 150,
                   double declination = 22.7) {
  Measurement m;
  m.SunImageCount = 2;
  m.ReductionFactor = factor;
  // The order matters: both Suns come first, then both planets, the first planet belonging to the
  // first Sun.
  m.Circles = {HandCircle(s1.X, s1.Y, s1.R, factor), HandCircle(s2.X, s2.Y, s2.R, factor),
               HandCircle(v1.X, v1.Y, v1.R, factor), HandCircle(v2.X, v2.Y, v2.R, factor)};
  m.TimeDifference = seconds;
  m.Declination = declination * Degree;
  return m;
}

Measurement Single(Circle s, Circle v, double rotation, int factor = 1) {
  Measurement m;
  m.SunImageCount = 1;
  m.ReductionFactor = factor;
  // With one Sun the planet sits in slot 1, not in slot 2 as in a double exposure, and the last
  // two slots stay at their defaults.
  m.Circles = {HandCircle(s.X, s.Y, s.R, factor), HandCircle(v.X, v.Y, v.R, factor), {}, {}};
  m.RotationAngle = rotation * Degree;
  return m;
}

// Expected values, each within half a unit of the last digit given.
struct Position {
  // Rho is the distance from the Sun's centre in solar radii and Theta the angle in degrees. X and
  // Y are the same point in rectangular form, with Y pointing up although picture rows grow
  // downwards.
  double Rho, Theta, X, Y;
  // The tight defaults suit values worked out by formula. Figures copied from a file need half of
  // their last digit, such as 5e-5 for 0.5483.
  double RhoTol = 1e-12, ThetaTol = 1e-12, XYTol = 1e-12;
};

// One measurement with the results it must give. Planets holds one entry for each planet to be
// checked, so a single exposure lists one.
struct Case {
  const char* Name;
  Measurement M;
  std::vector<Position> Planets;
  // Read only for double exposures; single ones leave them at zero.
  double ShiftDistance = 0, ShiftAngle = 0, AngularRadius = 0;
  double ShiftAngleTol = 1e-12, AngularRadiusTol = 1e-12;
};

std::vector<Case> Cases() {
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0);
  // Theta is the angle in the picture less a turn: the rotation angle for one Sun, the direction
  // of the shift for two. In the single case the planet lies 50 right and 50 up, so 45 - 30 = 15
  // degrees. In the sample, 75 left and 80 down is about -133.15, and less 5.23 that makes
  // -138.38.
  std::vector<Case> cases;
  // The worked examples; the double one at factor 2, so the shift is 400
  // pixels of the photograph.
  cases.push_back({"double exposure",
                   Double({400, 300, 100}, {600, 300, 102}, {350, 250, 5}, {560, 260, 5}, 2),
                   {{r2 / 2, 135, -0.5, 0.5}, {40 * r2 / 102, 135, -40.0 / 102, 40.0 / 102}},
                   400,
                   0,
                   std::cos(22.7 * Degree) * 15 * 150 / 60 / 200 * 101});
  cases.push_back({"single exposure",
                   Single({400, 300, 100}, {450, 250, 5}, 30),
                   {{r2 / 2, 15, (r3 + 1) / 4, (r3 - 1) / 4}}});
  // The sample as the demo replay measures it, against the figures of its
  // results files.
  cases.push_back({"the sample",
                   Double({266, 484, 200}, {703, 444, 200}, {191, 564, 7}, {630, 524, 7}, 2),
                   {{0.5483, -138.38, -0.4099, -0.3642, 5e-5, 5e-3, 5e-5},
                    {0.541503, -137.610343, -0.3999, -0.3651, 5e-7, 5e-7, 5e-5}},
                   2 * std::hypot(437.0, 40.0),
                   5.2,
                   15.77,
                   0.05,
                   0.005});
  // A single exposure with rotation on a photograph shown at full size.
  cases.push_back({"single exposure rotated",
                   Single({490, 452, 300}, {602, 372, 10}, 30),
                   {{std::hypot(112.0, 80.0) / 300, std::atan2(80.0, 112.0) / Degree - 30, 0.456649, 0.044273,
                     1e-12, 1e-12, 5e-7}}});
  return cases;
}

TEST(Evaluate, WorkedExamplesAndTheSample) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const Evaluation e = measure::Evaluate(c.M);
    const bool twoSuns = c.M.SunImageCount == 2;
    // Stops the test at a wrong mode, since the comparisons that follow would mean nothing.
    ASSERT_EQ(e.Mode, twoSuns ? measure::EvaluationMode::Double : measure::EvaluationMode::Single);
    for (std::size_t k = 0; k < c.Planets.size(); ++k) {
      const Position& p = c.Planets[k];
      const measure::PlanetPosition& got = e.Planet[k];
      EXPECT_NEAR(got.Rho, p.Rho, p.RhoTol) << k;
      EXPECT_NEAR(got.Theta, p.Theta, p.ThetaTol) << k;
      EXPECT_NEAR(got.X, p.X, p.XYTol) << k;
      EXPECT_NEAR(got.Y, p.Y, p.XYTol) << k;
      // Ties the rectangular form to the polar one within the result itself, at full precision
      // even where the expected figures are rounded.
      EXPECT_NEAR(got.X, got.Rho * std::cos(got.Theta * Degree), 1e-12) << k;
      EXPECT_NEAR(got.Y, got.Rho * std::sin(got.Theta * Degree), 1e-12) << k;
    }
    // The shift and the angular radius derived from it need two Suns.
    if (twoSuns) {
      EXPECT_NEAR(e.SunShiftDistance, c.ShiftDistance, 1e-9);
      EXPECT_NEAR(e.SunShiftAngle, c.ShiftAngle, c.ShiftAngleTol);
      EXPECT_NEAR(e.SunAngularRadius, c.AngularRadius, c.AngularRadiusTol);
    }
    EXPECT_EQ(e.Planet[0].RhoSigma, 0.0);  // hand circles carry no sigma
  }
}

// A hand circle at displayed (X, Y, R) and factor f is (X f, Y f, R f):
// the factors are powers of two, so every result is the same to the last bit.
TEST(Evaluate, TheReductionFactorChangesNoResultBit) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Name);
    // Takes the factor out again to get back to displayed pixels: a Sun at x = 400 and factor 2 is
    // stored as 800 and becomes 400 here.
    Measurement at1 = c.M;
    const int f0 = c.M.ReductionFactor;
    for (int k = 0; k < 4; ++k) {
      at1.Circles[k].X /= f0;
      at1.Circles[k].Y /= f0;
      at1.Circles[k].R /= f0;
    }
    const Evaluation base = measure::Evaluate(at1);
    for (int f : {2, 4, 8}) {
      Measurement m = at1;
      // The casts lose nothing, because the displayed coordinates were whole numbers to begin
      // with.
      for (int k = 0; k < 4; ++k) m.Circles[k] = HandCircle(static_cast<long long>(at1.Circles[k].X),
                                                             static_cast<long long>(at1.Circles[k].Y),
                                                             static_cast<long long>(at1.Circles[k].R), f);
      const Evaluation e = measure::Evaluate(m);
      // Both planets are compared even for a single exposure, so the second one may not be NaN,
      // which is unequal to itself.
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(e.Planet[k].Rho, base.Planet[k].Rho) << f;
        EXPECT_EQ(e.Planet[k].Theta, base.Planet[k].Theta) << f;
        EXPECT_EQ(e.Planet[k].X, base.Planet[k].X) << f;
        EXPECT_EQ(e.Planet[k].Y, base.Planet[k].Y) << f;
      }
      EXPECT_EQ(e.SunShiftAngle, base.SunShiftAngle) << f;
      // The only result that grows with the factor, being a length in pixels of the photograph.
      // The others are angles or ratios of lengths, in which the factor cancels out.
      EXPECT_EQ(e.SunShiftDistance, base.SunShiftDistance * f) << f;
      EXPECT_EQ(e.SunAngularRadius, base.SunAngularRadius) << f;
    }
  }
}

TEST(Evaluate, RefusesWhatGivesNoFiniteResult) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Positions are divided by the Sun's radius, so zero gives no finite result.
  Measurement sun1Radius0 = Double({400, 300, 0}, {600, 300, 100}, {350, 250, 5}, {560, 260, 5}, 1);
  // Both Suns on one spot give a shift of zero, which leaves neither a direction nor a scale for
  // the angular radius.
  Measurement sun2OnSun1 = Double({400, 300, 100}, {400, 300, 100}, {350, 250, 5}, {360, 260, 5}, 1);
  Measurement noDeclination = Double({400, 300, 100}, {600, 300, 100}, {350, 250, 5}, {560, 260, 5}, 1);
  noDeclination.Declination = nan;
  // Each variant starts as a copy of the one before, so the earlier fault is first replaced by a
  // valid value. That way every measurement has a single reason to be refused.
  Measurement farPlanet = noDeclination;
  farPlanet.Declination = 0.3;
  farPlanet.Circles[3].X = inf;
  Measurement threeSuns = farPlanet;
  threeSuns.Circles[3].X = 1;
  threeSuns.SunImageCount = 3;
  Measurement noRotation = Single({400, 300, 100}, {450, 250, 5}, 0);
  noRotation.RotationAngle = inf;
  Measurement sunRadiusHalf = Single({400, 300, 1}, {450, 250, 5}, 0);
  // Set directly, because HandCircle is given whole numbers here. Half a pixel is refused, while a
  // radius of 1 is accepted below, so the limit lies between them.
  sunRadiusHalf.Circles[0].R = 0.5;
  for (const Measurement& m : {sun1Radius0, sun2OnSun1, noDeclination, farPlanet, threeSuns, noRotation, sunRadiusHalf})
    EXPECT_THROW(measure::Evaluate(m), std::invalid_argument);
  EXPECT_NO_THROW(measure::Evaluate(Single({400, 300, 1}, {450, 250, 5}, 0)));
}

// Reads in binary, so that the \r\n line ends are compared as they are. A file that cannot be
// opened gives an empty string.
std::string Golden(const std::string& name) {
  std::ifstream in(std::string(VENUSFIT_SOURCE_DIR) + "/tests/results/golden/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of the golden results files from the value alone; the files'
// headers are those the run writes once.
TEST(FormatResults, GivesTheGoldenLines) {
  const measure::ResultsLabels english{"Results:",           "Sun", "position angle", "angular radius of the Sun:",
                                       "angle of displacement:", "\"Esc\": new input, \"Ctrl-C: program stop !"};
  Measurement twice = Double({400, 300, 100}, {600, 300, 102}, {350, 250, 8}, {560, 260, 8}, 2);
  // The time is given twice, as hours and as text, and the two have to agree by hand: 8.5 further
  // down goes with 08:30:00.
  twice.ExposureTime = 8.0;
  twice.ExposureTimeText = "08:00:00";
  twice.SecondExposureTimeText = "08:02:30";
  twice.TimeDifferenceText = "150";
  twice.PictureDirectory = "/photos/";
  twice.PictureName = "Ostel0800.jpg";
  Measurement once = Single({400, 300, 100}, {450, 250, 5}, 30);
  once.ExposureTime = 8.5;
  once.ExposureTimeText = "08:30:00";
  once.PictureDirectory = "/photos/";
  once.PictureName = "single.bmp";
  const std::string positionHeader = "Position of Venus (rho',theta',x',y') on the sun\r\nUT;rho1';theta';x';y';rhoS;picture\r\n";
  // A single exposure adds no line to the pixel file, so its golden file is the bare header and
  // can stand before the lines of both cases. For the single case the comparison thereby also
  // demands that lines.Pixel is empty.
  const std::string pixelHeader = Golden("single_venusPixel.txt");
  for (const auto& [name, m] : {std::pair{"double", twice}, std::pair{"single", once}}) {
    SCOPED_TRACE(name);
    const measure::ResultsLines lines = measure::FormatResults(m, measure::Evaluate(m), english);
    const std::string prefix = std::string(name) + "_";
    EXPECT_EQ(positionHeader + measure::FileText(lines.Position), Golden(prefix + "venus.txt"));
    EXPECT_EQ(measure::FileText(lines.Results), Golden(prefix + "venusResults.txt"));
    EXPECT_EQ(pixelHeader + measure::FileText(lines.Pixel), Golden(prefix + "venusPixel.txt"));
    // The screen: the heading, then the results file's lines without the
    // picture line and the empty ones.
    ASSERT_FALSE(lines.Screen.empty());
    EXPECT_EQ(lines.Screen.front().Text, "Results:");
    std::vector<std::string> shown;
    // Starts at 1 to pass over the heading, just as the loop over Results passes over the picture
    // line.
    for (std::size_t i = 1; i < lines.Screen.size(); ++i) shown.push_back(lines.Screen[i].Text);
    std::vector<std::string> filed;
    for (std::size_t i = 1; i < lines.Results.size(); ++i)
      if (!lines.Results[i].empty()) filed.push_back(lines.Results[i]);
    EXPECT_EQ(shown, filed);
    // Nothing follows the last line, so it does not move the cursor on.
    EXPECT_EQ(lines.Screen.back().Advance, 0);
    EXPECT_EQ(lines.Closing, english.Closing);
  }
}

TEST(ResultsFiles, NamesFromTheAnswer) {
  const struct {
    const char* Answer;
    const char* Base;
  } cases[] = {{"venus.txt", "venus"}, {"run1", "run1"}, {"VENUS.TXT", "VENUS.TXT"}, {"a.txt.old", "a"}};
  // The base is what stands before the first ".txt", in lower case only: "a.txt.old" gives "a",
  // while "VENUS.TXT" is kept whole and would lead to "VENUS.TXTPixel.txt".
  for (const auto& c : cases) {
    EXPECT_EQ(measure::ResultsBaseName(c.Answer), c.Base) << c.Answer;
    const measure::ResultsFileNames n = measure::ResultsFileNamesOf(c.Base);
    EXPECT_EQ(n.Pixel, std::string(c.Base) + "Pixel.txt");
    EXPECT_EQ(n.EvaluationPicture, std::string(c.Base) + ".bmp");
  }
}

TEST(ResultsFiles, OnlyAPlainFileNameNamesResultsFiles) {
  const struct {
    std::string Answer;
    // False for a slash anywhere, for control characters, including one written as two bytes, and
    // for a base that is empty, "." or "..". The base is what counts: "..txt" looks harmless until
    // ".txt" is taken off. Spaces, other bytes above 0x7F and a leading dot are allowed.
    bool Plain;
  } cases[] = {
      {"venus.txt", true},
      {"Ven\xC3\xBCs", true},
      {"run 1 (100%)", true},
      {".hidden", true},
      {"a..b", true},
      {"../../../../tmp/x/victim", false},
      {"../up", false},
      {"/abs/path", false},
      {"sub/run", false},
      {"run/", false},
      {".", false},
      {"..", false},
      {"..txt", false},  // base "."
      {"...txt", false},  // base ".."
      {"", false},
      {".txt", false},
      {"fake\nline", false},
      {"\x1B]0;title\x07", false},
      {"tab\there", false},
      {"del\x7F", false},
      {"csi\xC2\x9B", false},
  };
  for (const auto& c : cases) EXPECT_EQ(measure::IsPlainResultsName(c.Answer), c.Plain) << c.Answer;
}

// A name can hold any byte but "/" and NUL: in the lines of the results
// files its control characters are written as \xHH, so that it can neither
// break a line nor forge one; an ordinary name keeps its bytes.
TEST(FormatResults, ControlCharactersOfThePhotographsNameAreEscaped) {
  const measure::ResultsLabels labels{"Results:", "Sun", "position angle", "angular radius of the Sun:",
                                      "angle of displacement:", "closing"};
  const struct {
    // Directory and Name are escaped alike, each control character as \x and two capital hex
    // digits, so a carriage return becomes \x0D. Bytes such as \xE9 pass unchanged even when they
    // are not valid UTF-8.
    std::string Directory, Name, Written;
  } cases[] = {
      {"/photos/", "Ven\xC3\xBCs 100%.jpg", "/photos/Ven\xC3\xBCs 100%.jpg"},
      {"/photos/", "caf\xE9.jpg", "/photos/caf\xE9.jpg"},
      {"/tmp/a\r\n/", "x.jpg\nUT;rho1", "/tmp/a\\x0D\\x0A/x.jpg\\x0AUT;rho1"},
      {"/photos/", "\x1B]0;owned\x07\x1B[2J.jpg", "/photos/\\x1B]0;owned\\x07\\x1B[2J.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    Measurement m = Double({400, 300, 100}, {600, 300, 102}, {350, 250, 8}, {560, 260, 8}, 1);
    m.ExposureTime = 8.0;
    m.ExposureTimeText = "08:00:00";
    m.SecondExposureTimeText = "08:02:30";
    m.TimeDifferenceText = "150";
    m.PictureDirectory = c.Directory;
    m.PictureName = c.Name;
    const measure::ResultsLines lines = measure::FormatResults(m, measure::Evaluate(m), labels);
    EXPECT_EQ(lines.Results.front(), c.Written);
    // Asserted because the lines are indexed below.
    ASSERT_EQ(lines.Position.size(), 2u);
    ASSERT_EQ(lines.Pixel.size(), 1u);
    for (const std::string& line : {lines.Position[1], lines.Pixel[0]}) {
      // Keeps the subtraction in the next check from wrapping around, as sizes are unsigned.
      ASSERT_GE(line.size(), c.Written.size());
      EXPECT_EQ(line.substr(line.size() - c.Written.size()), c.Written);
    }
    // Goes over every line of the three files, so that a raw control character is found outside
    // the path as well.
    for (const auto* file : {&lines.Position, &lines.Results, &lines.Pixel})
      for (const std::string& line : *file) EXPECT_EQ(line.find_first_of("\r\n\x1B\x07"), std::string::npos) << line;
  }
}

// The pixel file writes the time of exposure to whole seconds.
TEST(FormatResults, ThePixelFileRoundsAFractionOfASecond) {
  Measurement m = Double({400, 300, 100}, {600, 300, 102}, {350, 250, 8}, {560, 260, 8}, 1);
  m.ExposureTimeText = "08:05:7.25";
  // The same time as the text, in hours: 7.25 seconds are a fraction of a minute, and 5 minutes
  // with that fraction are a part of an hour.
  m.ExposureTime = 8 + (5 + 7.25 / 60) / 60;
  const measure::ResultsLines lines = measure::FormatResults(m, measure::Evaluate(m), {});
  ASSERT_EQ(lines.Pixel.size(), 1u);
  // 7.25 seconds round to 7 and are padded to two digits, though the text given has only one
  // before the point.
  EXPECT_EQ(lines.Pixel[0].substr(0, 9), "08:05:07;");
}

}  // namespace
