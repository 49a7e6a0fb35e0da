// The lines of the precise results file, field by field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "measure/fitcsv.h"

namespace {

using measure::CircleF;
using measure::CircleMethod;

// The six numbers go in the order of the CSV's sun and planet columns: centre, radius, then their
// sigmas.
CircleF Fit(double x, double y, double r, double sx, double sy, double sr) {
  return CircleF{x, y, r, sx, sy, sr, CircleMethod::Fit};
}
// A circle set by hand has sigma 0, which the expected lines show as an empty field, not as "0".
CircleF Hand(double x, double y, double r) { return CircleF{x, y, r, 0, 0, 0, CircleMethod::Hand}; }

measure::Measurement Double(CircleF s1, CircleF s2, CircleF p1, CircleF p2) {
  measure::Measurement m;
  m.SunImageCount = 2;
  m.Circles = {s1, s2, p1, p2};
  m.ExposureTimeText = "08:00:00";
  m.SecondExposureTimeText = "08:02:30";
  m.PictureDirectory = "/photos/";
  m.PictureName = "a.jpg";
  return m;
}

measure::Evaluation DoubleEvaluation() {
  measure::Evaluation e;
  e.Mode = measure::EvaluationMode::Double;
  // The order here is not the file's: rho, theta, x, y, then the sigmas of rho and theta. The line
  // interleaves them, so this row must come out as 0.5,0.001,135,0.25,-0.25,0.375.
  e.Planet[0] = {0.5, 135, -0.25, 0.375, 0.001, 0.25, 0, 0};
  e.Planet[1] = {0.75, -200.5, 0.125, -0.0625, 0.002, 0.5, 0, 0};
  // One angular radius for the whole evaluation, so it is repeated on both lines of a double
  // exposure.
  e.SunAngularRadius = 15.75;
  e.SunAngularRadiusSigma = 0.03125;
  return e;
}

TEST(FitCsv, HeaderAndFileName) {
  EXPECT_EQ(measure::FitCsvHeader(),
            "photo,ut,image,method,rho,rho_sigma,theta,theta_sigma,x,y,angular_radius,angular_radius_sigma,"
            "sun_x,sun_y,sun_r,sun_x_sigma,sun_y_sigma,sun_r_sigma,"
            "planet_x,planet_y,planet_r,planet_x_sigma,planet_y_sigma,planet_r_sigma\n");
  EXPECT_EQ(measure::FitCsvFileName("venus"), "venusFit.csv");
}

TEST(FitCsv, LinesOfEachKindOfMeasurement) {
  // No two sigmas are alike, from 0.01 to 0.12, so a sigma written to the wrong column changes the
  // text.
  const CircleF s1 = Fit(532.5, 968.25, 400.125, 0.01, 0.02, 0.03);
  const CircleF s2 = Fit(1406, 888, 399.5, 0.04, 0.05, 0.06);
  const CircleF p1 = Fit(382.5, 1128, 13.25, 0.07, 0.08, 0.09);
  const CircleF p2 = Fit(1261, 1049.5, 13, 0.1, 0.11, 0.12);
  struct Case {
    const char* What;
    measure::Measurement M;
    std::string Expected;
  };
  measure::Measurement single;
  single.SunImageCount = 1;
  // With one Sun image the planet is circle 1, not 2. The two circles of nines are fillers: a 9 or
  // the method "mixed" in the line would show that they were read.
  single.Circles = {s1, p1, Hand(9, 9, 9), Hand(9, 9, 9)};
  // The single digit of the seconds must reach the ut field as it is, without padding.
  single.ExposureTimeText = "08:05:7";
  single.SecondExposureTimeText = "not used";
  single.PictureDirectory = "/photos/";
  single.PictureName = "b.jpg";
  const Case cases[] = {
      {"double, all fitted", Double(s1, s2, p1, p2),
       "/photos/a.jpg,08:00:00,1,fit,0.5,0.001,135,0.25,-0.25,0.375,15.75,0.03125,"
       "532.5,968.25,400.125,0.01,0.02,0.03,382.5,1128,13.25,0.07,0.08,0.09\n"
       "/photos/a.jpg,08:02:30,2,fit,0.75,0.002,-200.5,0.5,0.125,-0.0625,15.75,0.03125,"
       "1406,888,399.5,0.04,0.05,0.06,1261,1049.5,13,0.1,0.11,0.12\n"},
      {"double by hand: no sigma anywhere",
       Double(Hand(532, 968, 400), Hand(1406, 888, 400), Hand(382, 1128, 13), Hand(1261, 1049, 13)),
       "/photos/a.jpg,08:00:00,1,hand,0.5,,135,,-0.25,0.375,15.75,,532,968,400,,,,382,1128,13,,,\n"
       "/photos/a.jpg,08:02:30,2,hand,0.75,,-200.5,,0.125,-0.0625,15.75,,1406,888,400,,,,1261,1049,13,,,\n"},
      // Sun 2 by hand: line 1 is fitted, but its theta' rests on the shift
      // to Sun 2, and so does the angular radius.
      {"double, Sun 2 by hand", Double(s1, Hand(1406, 888, 400), p1, p2),
       "/photos/a.jpg,08:00:00,1,fit,0.5,0.001,135,,-0.25,0.375,15.75,,"
       "532.5,968.25,400.125,0.01,0.02,0.03,382.5,1128,13.25,0.07,0.08,0.09\n"
       "/photos/a.jpg,08:02:30,2,mixed,0.75,,-200.5,,0.125,-0.0625,15.75,,"
       "1406,888,400,,,,1261,1049.5,13,0.1,0.11,0.12\n"},
      {"single: no angular radius", single,
       "/photos/b.jpg,08:05:7,1,fit,0.5,0.001,135,0.25,-0.25,0.375,,,"
       "532.5,968.25,400.125,0.01,0.02,0.03,382.5,1128,13.25,0.07,0.08,0.09\n"},
  };
  // The single case also gets the double evaluation, radius 15.75 included, and still expects one
  // line with empty radius fields: the measurement's image count decides, not what the evaluation
  // holds.
  for (const Case& c : cases) EXPECT_EQ(measure::FitCsvLines(c.M, DoubleEvaluation()), c.Expected) << c.What;
}

TEST(FitCsv, PathsAreQuotedOnlyWhenTheyMustBe) {
  // A comma, a quote or a line break forces quotes, and inner quotes are doubled; a blank or a
  // byte above 127 does not.
  const struct {
    const char* Text;
    const char* Field;
  } cases[] = {
      {"/photos/a b.jpg", "/photos/a b.jpg"},
      {"/photos/x,y.jpg", "\"/photos/x,y.jpg\""},
      {"/photos/say \"hi\".jpg", "\"/photos/say \"\"hi\"\".jpg\""},
      {"/photos/two\nlines.jpg", "\"/photos/two\nlines.jpg\""},
      {"/photos/Venus\xC3\xBC.jpg", "/photos/Venus\xC3\xBC.jpg"},  // UTF-8 kept as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(measure::CsvField(c.Text), c.Field);
    measure::Measurement m = Double(Hand(1, 1, 1), Hand(2, 1, 1), Hand(1, 1, 1), Hand(2, 1, 1));
    // This form takes the path and both times from the caller in place of those in m. The line
    // break stays raw inside the quotes here.
    const std::string lines = measure::FitCsvLines(m, DoubleEvaluation(), c.Text, {"08:00:00", "08:02:30"});
    // Comparing one character more, the comma, keeps a field that merely begins with the expected
    // text from passing.
    EXPECT_EQ(lines.substr(0, std::string(c.Field).size() + 1), std::string(c.Field) + ",");
  }
}

TEST(FitCsv, NumbersReadBackToTheSameDouble) {
  // 0.1 + 0.2 needs 17 significant digits: cut to 15 it would read back as 0.3, another double.
  // For -0.0 the comparison can't tell the sign, as it equals 0.0.
  for (double v : {1.0 / 3, 0.1 + 0.2, -2.5e-7, 1234.5678901234567, 6.02e23, 0.0, -0.0}) {
    const std::string text = measure::CsvNumber(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    // A decimal comma would split one number into two fields.
    EXPECT_EQ(text.find(','), std::string::npos);
  }
}

// The photograph's name as the file and the command line write it: lossless
// and always UTF-8, whatever bytes the name holds.
TEST(FitCsv, ThePhotoFieldEscapesWhatIsNotPrintableUtf8) {
  // The percent sign itself becomes %25, or a name holding "%0A" could not be told from one with a
  // line break. Quoting still applies to commas and quotes, which are not escaped.
  const struct {
    std::string Directory, Name, Field;
  } cases[] = {
      {"/photos/", "Ven\xC3\xBCs.jpg", "/photos/Ven\xC3\xBCs.jpg"},
      {"/photos/", "100%.jpg", "/photos/100%25.jpg"},
      {"/photos/", "caf\xE9.jpg", "/photos/caf%E9.jpg"},
      {"/tmp/x\n/", "fake.jpg\nvenusfit: y.jpg: injected", "/tmp/x%0A/fake.jpg%0Avenusfit: y.jpg: injected"},
      {"/photos/", "\x1B]0;owned\x07.jpg", "/photos/%1B]0;owned%07.jpg"},
      {"/photos/", "say \"hi\", 1.jpg", "\"/photos/say \"\"hi\"\", 1.jpg\""},
  };
  for (const auto& c : cases) {
    measure::Measurement m = Double(Hand(1, 1, 1), Hand(2, 1, 1), Hand(1, 1, 1), Hand(2, 1, 1));
    m.PictureDirectory = c.Directory;
    m.PictureName = c.Name;
    const std::string lines = measure::FitCsvLines(m, DoubleEvaluation());
    // Checks the start of both lines. Each line must end in a line break: the last one puts start
    // at the size and ends the loop, whereas a failed find plus 1 would wrap to 0 and start over.
    for (std::size_t start = 0; start < lines.size(); start = lines.find('\n', start) + 1)
      EXPECT_EQ(lines.substr(start, c.Field.size() + 1), c.Field + ",") << c.Name;
  }
}

}  // namespace
