// The automatic fit (f), the loupe (z) and the precise results file through
// replays of the whole program: photographs drawn with the scene library
// into the run's folder, measured with f and Return only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/application.h"
#include "app/autofit.h"
#include "app/inputs.h"
#include "app/loupe.h"
#include "app/transit.h"
#include "imageio/photograph.h"
#include "measure/fit.h"
#include "measure/fitcsv.h"
#include "measure/results.h"
#include "measure/transfer.h"
#include "pictures/bitmap.h"
#include "kernel/window.h"
#include "replay_fixture.h"
#include "tools/scene.h"
#include "tools/scene_files.h"

namespace {

using namespace e2e;

constexpr platform::Colour LightRedColour = platform::RGB(252, 40, 40);

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& csvLine) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = csvLine.find(',', start);
    fields.push_back(csvLine.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// Columns of <base>Fit.csv.
enum Column { Photo, Ut, Image, Method, Rho, RhoSigma, Theta, ThetaSigma, X, Y, AngularRadius, AngularRadiusSigma,
              SunX, SunY, SunR, SunXSigma, SunYSigma, SunRSigma, PlanetX, PlanetY, PlanetR, PlanetXSigma,
              PlanetYSigma, PlanetRSigma };

double Number(const std::vector<std::string>& f, Column c) { return std::stod(f.at(c)); }

// A double exposure larger than the 1920 x 1080 screen, so shown at factor 2.
scene::Scene DoubleExposure() {
  scene::Scene s;
  s.Width = 2000;
  s.Height = 1300;
  s.Suns = {{520.3, 640.6, 350}, {1400.8, 600.2, 350}};
  s.Planets = {{430.4, 720.7, 10.8}, {1310.9, 690.3, 10.8}};
  s.Seed = 7;
  return s;
}

// A single exposure that fits the screen (factor 1); no planet when asked.
scene::Scene SingleExposure(bool planet = true) {
  scene::Scene s;
  s.Width = 1200;
  s.Height = 900;
  s.Suns = {{580.6, 430.2, 300}};
  if (planet) s.Planets = {{650.3, 380.8, 9.5}};
  s.Seed = 3;
  return s;
}

// The answers up to the first circle: results name, photograph, factor
// (asked only for a photograph larger than the screen), time, declination,
// Sun images, time difference or rotation angle, position, radius.
std::string Answers(const std::string& photo, bool factor, int sunImages, const std::string& radius) {
  return "ok\nopen " + photo + "\n" + (factor ? "ok\n" : "") + "ok\nok\n" + "answer " + std::to_string(sunImages) +
         "\n" + (sunImages == 2 ? "ok\n" : "answer 0\n") + "ok\nok\nanswer " + radius + "\n";
}

std::string Repeat(const std::string& lines, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += lines;
  return out;
}

TEST(AutoFit, FAndReturnAloneMeasureADoubleExposureAsTheLibraryFitsIt) {
  const scene::Scene generated = DoubleExposure();
  const scene::Truth truth = scene::Positions(generated);
  struct Case {
    const char* Name;
    std::vector<scene::Disc> Discs;  // Sun 1, Sun 2, planet 1, planet 2
    std::vector<scene::Position> Planets;
    double AngularRadius;
    std::string Answers;
  };
  // The sample's geometry from examples/Ostel0800.truth.txt.
  const Case cases[] = {
      {"generated.jpg",
       {generated.Suns[0], generated.Suns[1], generated.Planets[0], generated.Planets[1]},
       truth.Planets,
       truth.AngularRadius,
       Answers("generated.jpg", true, 2, "700")},
      {"Ostel0800.jpg",
       {{532, 968, 400}, {1406, 888, 400}, {382, 1128, 13}, {1261, 1049, 13}},
       {{0.548293, -138.3823, -0.409900, -0.364153}, {0.541676, -137.2368, -0.397680, -0.367782}},
       15.7671,
       Answers("Ostel0800.jpg", true, 2, "800")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    if (std::string(c.Name) == "generated.jpg")
      WriteBytes(folder.Path() / c.Name, scene::Jpeg(generated, 90));
    else
      fs::copy_file(SamplePhotograph(), folder.Path() / c.Name);

    ReplayRun run = RunReplay(folder.Path(), c.Answers + Repeat("key f\nkey Return\n", 4));
    ASSERT_EQ(run.Status, 0) << run.Failure;
    EXPECT_TRUE(run.Errors.empty()) << run.Errors.front();
    EXPECT_EQ(run.Bells, 0);
    ASSERT_TRUE(App().Screen.EvaluationDone);
    ASSERT_EQ(App().MeasurementInputs.ReductionFactor, 2);

    // What the library gives for the same photograph on a fitter of its own.
    const imageio::Photograph photo = imageio::Photograph::Load((folder.Path() / c.Name).string());
    measure::DiscFitter fitter(photo.Luminance());
    std::array<measure::FitResult, 4> fits;
    fits[0] = fitter.FitSun(c.Discs[0].X, c.Discs[0].Y);
    fits[1] = fitter.FitSun(c.Discs[1].X, c.Discs[1].Y, {fits[0].Circle});
    fits[2] = fitter.FitPlanet(fits[0].Circle, c.Discs[2].X, c.Discs[2].Y, measure::PlanetKind::Either);
    fits[3] = fitter.FitPlanet(fits[1].Circle, c.Discs[3].X, c.Discs[3].Y, measure::PlanetKind::Either);
    measure::Measurement m = CurrentMeasurement(App());
    for (int k = 0; k < 4; ++k) {
      ASSERT_TRUE(fits[k].Found) << fits[k].Reason;
      m.Circles[k] = fits[k].Circle;
      // Drawn where the fit is, to the nearest pixel of the screen.
      const Circle shown = NearestDisplayedCircle(fits[k].Circle, 2);
      EXPECT_EQ(App().Adjustment.Circles[1 + k].x, shown.x);
      EXPECT_EQ(App().Adjustment.Circles[1 + k].y, shown.y);
      EXPECT_EQ(App().Adjustment.Circles[1 + k].r, shown.r);
    }
    const measure::Evaluation e = measure::Evaluate(m);

    // Fit.csv: the header and one line per planet image, the very numbers
    // of the library.
    const std::string csv = ReadFile(folder.Path() / "venusFit.csv");
    EXPECT_EQ(csv, measure::FitCsvHeader() + measure::FitCsvLines(m, e));
    const std::vector<std::string> lines = SplitLines(csv);
    ASSERT_EQ(lines.size(), 3u);
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE("image " + std::to_string(k + 1));
      const std::vector<std::string> f = Fields(lines[1 + k]);
      ASSERT_EQ(f.size(), 24u);
      EXPECT_EQ(f[Photo], (folder.Path() / c.Name).string());
      EXPECT_EQ(f[Ut], k == 0 ? "08:00:00" : "08:02:30");
      EXPECT_EQ(f[Method], "fit");
      // Within what catches a broken fit: a circle laid by hand at factor 2
      // is a pixel or two off.
      const scene::Disc& sun = c.Discs[k];
      const scene::Disc& planet = c.Discs[2 + k];
      EXPECT_NEAR(Number(f, SunX), sun.X, 0.15);
      EXPECT_NEAR(Number(f, SunY), sun.Y, 0.15);
      EXPECT_NEAR(Number(f, SunR), sun.R, 0.4);
      EXPECT_NEAR(Number(f, PlanetX), planet.X, 0.2);
      EXPECT_NEAR(Number(f, PlanetY), planet.Y, 0.2);
      EXPECT_NEAR(Number(f, Rho), c.Planets[k].Rho, 1e-3);
      EXPECT_NEAR(Number(f, Theta), c.Planets[k].Theta, 0.1);
      EXPECT_NEAR(Number(f, AngularRadius), c.AngularRadius, 0.002 * c.AngularRadius);
      for (Column s : {RhoSigma, ThetaSigma, AngularRadiusSigma, SunXSigma, SunRSigma, PlanetXSigma}) {
        EXPECT_GT(Number(f, s), 0) << s;
        EXPECT_LT(Number(f, s), 0.5) << s;
      }
    }

    // The three results files print the fitted circles in their own formats.
    const measure::ResultsLines formatted =
        measure::FormatResults(m, e, {"Results:", "Sun", "position angle", "angular radius of the Sun:",
                                      "angle of displacement:", ""});
    for (const auto& [file, part] : {std::pair{"venus.txt", formatted.Position},
                                     std::pair{"venusResults.txt", formatted.Results},
                                     std::pair{"venusPixel.txt", formatted.Pixel}}) {
      const std::string written = ReadFile(folder.Path() / file);
      const std::string expected = measure::FileText(part);
      ASSERT_GE(written.size(), expected.size()) << file;
      EXPECT_EQ(written.substr(written.size() - expected.size()), expected) << file;
    }
  }
}

TEST(AutoFit, NothingFoundRingsTheBellAndLeavesTheCircle) {
  // A picture of sky only, and a Sun without a planet.
  std::vector<std::uint8_t> sky(1200 * 900 * 3);
  for (std::size_t k = 0; k < sky.size(); ++k) sky[k] = static_cast<std::uint8_t>(8 + k * 7919 % 5);
  struct Case {
    const char* What;
    std::vector<std::uint8_t> Jpeg;
    std::string Before;  // keys before the f that finds nothing
  };
  const Case cases[] = {
      {"no Sun in the picture", scene::EncodeJpeg(sky, 1200, 900, 90), ""},
      {"a planet circle on a Sun without a planet", scene::Jpeg(SingleExposure(false), 90), "key f\nkey Return\n"},
      // Laid 120 px from the only planet, far beyond three of its radii.
      {"a planet circle laid away from the planet", scene::Jpeg(SingleExposure(), 90),
       "key f\nkey Return\nkey Left\nkey Left\nkey Left\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ScratchFolder folder;
    WriteBytes(folder.Path() / "photo.jpg", c.Jpeg);
    const std::string replay = Answers("photo.jpg", false, 1, "300") + c.Before;
    ReplayRun before = RunReplay(folder.Path(), replay);
    ASSERT_EQ(before.Status, 0) << before.Failure;
    const Circle circle = App().Adjustment.ActiveCircle;
    const int confirmed = App().Adjustment.FixedCircleCount;

    ReplayRun run = RunReplay(folder.Path(), replay + "key f\n");
    ASSERT_EQ(run.Status, 0) << run.Failure;
    EXPECT_TRUE(run.Errors.empty());
    EXPECT_EQ(run.Bells, 1);
    EXPECT_EQ(App().Adjustment.FixedCircleCount, confirmed);
    EXPECT_EQ(App().Adjustment.ActiveCircle.x, circle.x);
    EXPECT_EQ(App().Adjustment.ActiveCircle.y, circle.y);
    EXPECT_EQ(App().Adjustment.ActiveCircle.r, circle.r);
    EXPECT_FALSE(App().Adjustment.ActiveFit.has_value());
    // The reason in LightRed in the prompt line; above it nothing changed.
    const int promptTop = 1080 - 20;
    int red = 0, changed = 0;
    for (int y = 0; y < 1080; ++y)
      for (int x = 0; x < 1920; ++x) {
        if (y >= promptTop)
          red += run.Screen.GetPixel(x, y) == LightRedColour;
        else
          changed += run.Screen.GetPixel(x, y) != before.Screen.GetPixel(x, y);
      }
    EXPECT_GT(red, 100);
    EXPECT_EQ(changed, 0);
  }
}

TEST(AutoFit, AMoveAfterFMakesAHandCircleAgain) {
  const scene::Scene s = SingleExposure();
  struct Case {
    const char* Keys;
    const char* Method;
  };
  const Case cases[] = {
      {"key f\nkey Return\nkey f\nkey Return\n", "fit"},
      // A planet circle laid a few pixels off the planet fits it.
      {"key f\nkey Return\nkey Right\nkey Right\nkey Right\nkey Right\nkey Up\nkey Up\nkey Up\nkey f\nkey Return\n",
       "fit"},
      // The arrows and radius keys bring the circle back where f put it, but
      // as a hand circle.
      {"key f\nkey Right\nkey Left\nkey Return\nkey f\nkey PageUp\nkey PageDown\nkey Return\n", "hand"},
      {"key f\nkey Return\nkey f\nkey Down\nkey Up\nkey Return\n", "mixed"},
      // So do a drag there and back and a turn of the wheel there and back.
      {"key f\ndrag 581 430 600 440\ndrag 600 440 581 430\nkey Return\nkey f\nwheel 1\nwheel -1\nkey Return\n",
       "hand"},
      {"key f\nkey Return\nkey f\ndrag 650 381 640 371\ndrag 640 371 650 381\nkey Return\n", "mixed"},
      // Backspace gives the Sun back with its fit.
      {"key f\nkey Return\nkey f\nkey BackSpace\nkey Return\nkey f\nkey Return\n", "fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    ScratchFolder folder;
    WriteBytes(folder.Path() / "single.jpg", scene::Jpeg(s, 90));
    ReplayRun run = RunReplay(folder.Path(), Answers("single.jpg", false, 1, "300") + c.Keys);
    ASSERT_EQ(run.Status, 0) << run.Failure;
    ASSERT_TRUE(App().Screen.EvaluationDone);
    const std::vector<std::string> lines = SplitLines(ReadFile(folder.Path() / "venusFit.csv"));
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> f = Fields(lines[1]);
    EXPECT_EQ(f[Method], c.Method);
    const bool sunFitted = std::string(c.Method) != "hand";
    const bool planetFitted = std::string(c.Method) == "fit";
    // A hand circle is where it is shown, in whole pixels, without sigmas.
    EXPECT_EQ(f[SunXSigma].empty(), !sunFitted);
    EXPECT_EQ(f[PlanetXSigma].empty(), !planetFitted);
    EXPECT_EQ(f[RhoSigma].empty(), !planetFitted);
    if (sunFitted) {
      EXPECT_NEAR(Number(f, SunX), s.Suns[0].X, 0.15);
    } else {
      EXPECT_EQ(Number(f, SunX), App().Adjustment.Circles[1].x);
    }
    if (planetFitted) {
      EXPECT_NEAR(Number(f, PlanetY), s.Planets[0].Y, 0.2);
    } else {
      EXPECT_EQ(Number(f, PlanetR), App().Adjustment.Circles[2].r);
    }
    // Either way the circles end where the fit drew them.
    EXPECT_NEAR(App().Adjustment.Circles[1].x, s.Suns[0].X, 1);
    EXPECT_NEAR(App().Adjustment.Circles[2].y, s.Planets[0].Y, 1);
  }
}

// After f the upper right notes the fit while the circle holds it; a move,
// a confirmation or no f at all leaves that place as the screen had it.
TEST(AutoFit, ANoteShowsTheFitWhileTheCircleHoldsIt) {
  const scene::Scene s = SingleExposure();
  struct Case {
    const char* Keys;
    bool Note;
  };
  const Case cases[] = {
      {"key Right\n", false},
      {"key f\n", true},
      {"key f\nkey Right\nkey Left\n", false},
      {"key f\nkey Return\n", false},
      {"key f\nkey Return\nkey f\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    ScratchFolder folder;
    WriteBytes(folder.Path() / "single.jpg", scene::Jpeg(s, 90));
    ReplayRun run = RunReplay(folder.Path(), Answers("single.jpg", false, 1, "300") + c.Keys);
    ASSERT_EQ(run.Status, 0) << run.Failure;
    // Right of the photograph (1200 wide), between the name and the values.
    const int h = Kernel.Window.CharHeight;
    int red = 0;
    for (int y = 3 * h; y < 4 * h; ++y)
      for (int x = 1300; x < 1920; ++x) red += run.Screen.GetPixel(x, y) == LightRedColour;
    EXPECT_EQ(red > 0, c.Note);
  }
}

// --transfer reads the photograph under the curve it names, whatever the
// file states or the limb would choose, and the note's second line says so;
// without it a linear 16-bit PNG that states nothing is read as the limb
// decides, and a JPEG as always, with no second line.
TEST(AutoFit, TheTransferOptionDecidesTheCurveAndTheNoteSaysSo) {
  const scene::Scene s = SingleExposure();
  const imageio::TransferCurve linear{imageio::TransferCurve::Kind::Linear},
      srgb{imageio::TransferCurve::Kind::Srgb}, gamma{imageio::TransferCurve::Kind::Gamma, 2.2};
  struct Case {
    bool Png;  // else JPEG
    std::optional<imageio::TransferCurve> Option;
    measure::CurveSource From;
    imageio::TransferCurve Curve;
    bool RadiusTrue;  // within 0.05 px of the truth
  };
  const Case cases[] = {
      {true, std::nullopt, measure::CurveSource::Limb, linear, true},
      {true, srgb, measure::CurveSource::Option, srgb, false},
      {true, gamma, measure::CurveSource::Option, gamma, false},
      {false, std::nullopt, measure::CurveSource::Default, srgb, true},
      {false, linear, measure::CurveSource::Option, linear, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Png ? "png" : "jpeg") + " " + (c.Option ? c.Option->Name() : "no option"));
    ScratchFolder folder;
    const char* name = c.Png ? "single.png" : "single.jpg";
    WriteBytes(folder.Path() / name, c.Png ? scene::Png16(scene::Linear16(s), scene::Curve::Linear,
                                                          scene::Statement::None)
                                           : scene::Jpeg(s, 95));
    ReplayOptions options;
    options.Transfer = c.Option;
    ReplayRun run = RunReplay(folder.Path(), Answers(name, false, 1, "300") + "key f\n", options);
    ASSERT_EQ(run.Status, 0) << run.Failure;
    const std::optional<measure::CurveChoice>& choice = App().Screen.AutoFit.Curve;
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->From, c.From);
    EXPECT_EQ(choice->Curve, c.Curve);
    ASSERT_TRUE(App().Adjustment.ActiveFit.has_value());
    EXPECT_EQ(std::abs(App().Adjustment.ActiveFit->R - s.Suns[0].R) < 0.05, c.RadiusTrue)
        << App().Adjustment.ActiveFit->R;
    // The second line of the note, below the first.
    const int h = Kernel.Window.CharHeight;
    int red = 0;
    for (int y = 4 * h; y < 5 * h; ++y)
      for (int x = 1300; x < 1920; ++x) red += run.Screen.GetPixel(x, y) == LightRedColour;
    EXPECT_EQ(red > 0, c.From != measure::CurveSource::Default);
  }
}

TEST(AutoFit, FitCsvKeepsEveryRunAndTheHandMeasurementsToo) {
  ScratchFolder folder;
  fs::copy_file(SamplePhotograph(), folder.Path() / "Ostel0800.jpg");
  const std::string demo = ReadFile(fs::path(VENUSFIT_SOURCE_DIR) / "examples" / "demo.replay");
  // Two runs of the demo, by hand: the three results files are made anew by the
  // second run, Fit.csv only grows.
  for (int run = 1; run <= 2; ++run) {
    ReplayRun r = RunReplay(folder.Path(), demo);
    ASSERT_EQ(r.Status, 0) << r.Failure;
    const std::vector<std::string> lines = SplitLines(ReadFile(folder.Path() / "venusFit.csv"));
    ASSERT_EQ(lines.size(), 1u + 2 * run);
    EXPECT_EQ(lines[0] + "\n", measure::FitCsvHeader());
    const std::vector<std::string> f = Fields(lines.back());
    EXPECT_EQ(f[Method], "hand");
    EXPECT_EQ(f[Image], "2");
    EXPECT_EQ(Number(f, SunX), 2 * 703);  // the hand circle of Sun 2 at factor 2
    EXPECT_EQ(f[RhoSigma], "");
  }
  EXPECT_FALSE(fs::exists(folder.Path() / "venusFit.csv.~1~"));
}

TEST(Loupe, ComesAndGoesWithZAndStaysOutOfEverySavedPicture) {
  ScratchFolder folder;
  fs::copy_file(SamplePhotograph(), folder.Path() / "Ostel0800.jpg");
  const std::string answers = Answers("Ostel0800.jpg", true, 2, "800");
  ReplayRun plain = RunReplay(folder.Path(), answers);
  ASSERT_EQ(plain.Status, 0) << plain.Failure;

  ReplayRun shown = RunReplay(folder.Path(), answers + "key z\n");
  ASSERT_EQ(shown.Status, 0) << shown.Failure;
  ASSERT_TRUE(App().Screen.Loupe.Shown);
  const LoupeRect rect = App().Screen.Loupe.Rect;
  int inside = 0, outside = 0;
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      const int u = x - rect.Left, v = y - rect.Top;
      if (u >= 0 && u < rect.Size && v >= 0 && v < rect.Size)
        inside += shown.Screen.GetPixel(x, y) != App().Screen.Loupe.Drawn[static_cast<std::size_t>(v) * rect.Size + u];
      else
        outside += shown.Screen.GetPixel(x, y) != plain.Screen.GetPixel(x, y);
    }
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(outside, 0);
  // Over the Sun circle's limb: photograph greys and the circle in LightRed.
  EXPECT_GT(std::count(App().Screen.Loupe.Drawn.begin(), App().Screen.Loupe.Drawn.end(), LightRedColour), 4 * 40);
  EXPECT_GT(std::count(App().Screen.Loupe.Drawn.begin(), App().Screen.Loupe.Drawn.end(), platform::RGB(255, 255, 255)), 4 * 100);

  ReplayRun again = RunReplay(folder.Path(), answers + "key z\nkey z\n");
  ASSERT_EQ(again.Status, 0) << again.Failure;
  EXPECT_FALSE(App().Screen.Loupe.Shown);
  EXPECT_TRUE(std::equal(again.Screen.Data(), again.Screen.Data() + 1920 * 1080, plain.Screen.Data()));

  // The demo with the loupe on from the first circle: the screen picture
  // taken while it shows, the evaluation picture and the results are those
  // of the demo without it.
  const std::string demo = ReadFile(fs::path(VENUSFIT_SOURCE_DIR) / "examples" / "demo.replay");
  const std::string keys = demo.substr(demo.find("key "));
  const auto files = [&](const std::string& replay) {
    for (const char* name : {"venus.bmp", "Ergebnis01.gif", "Ergebnis02.gif"}) fs::remove(folder.Path() / name);
    ReplayRun r = RunReplay(folder.Path(), replay);
    EXPECT_EQ(r.Status, 0) << r.Failure;
    return ReadFile(folder.Path() / "Ergebnis01.gif") + ReadFile(folder.Path() / "venus.bmp") +
           ReadFile(folder.Path() / "Ergebnis02.gif") + ReadFile(folder.Path() / "venus.txt");
  };
  const std::string without = files(answers + "key F9\n" + keys);
  const std::string with = files(answers + "key z\nkey F9\n" + keys);
  EXPECT_TRUE(with == without) << "the loupe reached a saved picture";
  EXPECT_FALSE(App().Screen.Loupe.Shown);  // not over the results
  EXPECT_TRUE(App().Screen.Loupe.On);
}

// The mouse and Backspace draw like the keys: the loupe is off while they
// do and back over what they leave, as if z had been pressed after them.
TEST(Loupe, IsTakenOffForTheMouseAndBackSpaceAndFollowsTheCircle) {
  ScratchFolder folder;
  fs::copy_file(SamplePhotograph(), folder.Path() / "Ostel0800.jpg");
  const std::string answers = Answers("Ostel0800.jpg", true, 2, "800");
  for (const char* events : {"drag 250 500 266 484\n", "wheel -3\n", "key Return\nkey BackSpace\n",
                             "key Return\ndrag 266 484 803 364\nkey BackSpace\n"}) {
    SCOPED_TRACE(events);
    ReplayRun after = RunReplay(folder.Path(), answers + events + "key z\n");
    ASSERT_EQ(after.Status, 0) << after.Failure;
    ASSERT_TRUE(App().Screen.Loupe.Shown);
    ReplayRun before = RunReplay(folder.Path(), answers + "key z\n" + events);
    ASSERT_EQ(before.Status, 0) << before.Failure;
    EXPECT_TRUE(App().Screen.Loupe.Shown);
    EXPECT_TRUE(std::equal(before.Screen.Data(), before.Screen.Data() + 1920 * 1080, after.Screen.Data()));
  }
}

TEST(Loupe, LiesInACornerClearOfTheTextsAndAwayFromTheCircle) {
  const int h = 13;  // a Courier 10 line
  struct Screen {
    int Width, Height;
  };
  for (const Screen s : {Screen{1024, 768}, Screen{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(s.Width) + "x" + std::to_string(s.Height));
    // A small circle in each quadrant, and a large one over the middle.
    const int circles[][3] = {{100, 100, 20},
                              {s.Width - 100, 120, 20},
                              {120, s.Height - 100, 20},
                              {s.Width - 120, s.Height - 100, 20},
                              {s.Width / 2, s.Height / 2, s.Height / 3}};
    for (const auto& c : circles) {
      const LoupeRect r = PlaceLoupe(s.Width, s.Height, h, c[0], c[1], c[2]);
      ASSERT_GT(r.Size, 0);
      EXPECT_GE(r.Size, 250);
      EXPECT_GE(r.Left, 0);
      EXPECT_LE(r.Left + r.Size, s.Width);
      // Below the value lines at the top, above the prompt line at the bottom.
      EXPECT_GE(r.Top, 4 * h);
      EXPECT_LE(r.Top + r.Size, s.Height - 1 - h);
      if (r.Left + r.Size > s.Width - 200) {
        EXPECT_GE(r.Top, 100 + 11 * (h + 2));
      }
      if (c[2] < 100) {
        // Clear of a small circle altogether.
        const bool apartX = r.Left > c[0] + c[2] || r.Left + r.Size <= c[0] - c[2];
        const bool apartY = r.Top > c[1] + c[2] || r.Top + r.Size <= c[1] - c[2];
        EXPECT_TRUE(apartX || apartY) << c[0] << "," << c[1];
      }
    }
  }
}

TEST(Loupe, ShowsTheLimbWhereTheCircleLies) {
  // A flat bright disc with its edge between pixel centres.
  imageio::Channel c;
  c.Width = 600;
  c.Height = 500;
  c.Samples.assign(static_cast<std::size_t>(c.Width) * c.Height, 0);
  const double cx = 300.5, cy = 240.5, radius = 180;
  for (int y = 0; y < c.Height; ++y)
    for (int x = 0; x < c.Width; ++x)
      if (std::hypot(x - cx, y - cy) < radius) c.Samples[static_cast<std::size_t>(y) * c.Width + x] = 50000;
  const platform::Colour red = platform::RGB(255, 0, 0), frame = platform::RGB(0, 0, 255);
  const int size = 302;
  // The circle drawn 0.25 px outside the edge: each panel's red line lies
  // beside the step from dark to bright, in the panel of its direction.
  const measure::CircleF circle{cx, cy, radius + 0.25};
  const std::vector<platform::Colour> p = RenderLoupe(c, circle, true, size, red, frame);
  EXPECT_EQ(p[0], frame);
  EXPECT_EQ(p[static_cast<std::size_t>(size) * size - 1], frame);
  const int side = (size - 2 - 4) / 3, step = side + 2, zoom = 4;
  struct Panel {
    const char* Name;
    int Left, Top;
    int Dx, Dy;  // outward from the Sun's centre
  };
  const Panel panels[] = {{"top", 1 + step, 1, 0, -1},
                          {"left", 1, 1 + step, -1, 0},
                          {"right", 1 + 2 * step, 1 + step, 1, 0},
                          {"bottom", 1 + step, 1 + 2 * step, 0, 1}};
  for (const Panel& q : panels) {
    SCOPED_TRACE(q.Name);
    // Along the line through the panel's centre, outward: bright, the red
    // circle, dark.
    const int mid = side / 2;
    int redAt = -1, darkAt = -1;
    for (int t = -mid; t < side - mid; ++t) {
      const int u = mid + q.Dx * t, v = mid + q.Dy * t;
      if (u < 0 || v < 0 || u >= side || v >= side) continue;
      const platform::Colour pixel = p[static_cast<std::size_t>(q.Top + v) * size + q.Left + u];
      if (pixel == red && redAt < 0) redAt = t;
      if (pixel == platform::RGB(0, 0, 0) && darkAt < 0) darkAt = t;
      if (t < -2 && pixel != red) {
        EXPECT_EQ(pixel, platform::RGB(255, 255, 255)) << t;
      }
    }
    // The circle lies 1 px (4 screen pixels) from the middle of the panel at
    // most, and the dark sky begins within a screen pixel of it.
    EXPECT_LE(std::abs(redAt), zoom + 1);
    EXPECT_LE(std::abs(darkAt - redAt), 2) << redAt << " " << darkAt;
  }
  // The middle cell shows nothing: the grey between the panels.
  const platform::Colour middle = p[static_cast<std::size_t>(1 + step + side / 2) * size + 1 + step + side / 2];
  EXPECT_EQ(middle, p[static_cast<std::size_t>(size) + 1]);
  EXPECT_NE(middle, platform::RGB(0, 0, 0));
  EXPECT_NE(middle, platform::RGB(255, 255, 255));
}

}  // namespace
