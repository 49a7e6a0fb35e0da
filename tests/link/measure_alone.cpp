// A measurement without a window: the photograph read by imageio/, the demo
// replay's circles evaluated and written by measure/, into results files
// that must equal the demo's golden files. Built against measure/ and
// imageio/ alone (see CMakeLists.txt beside it).
//
//   measure_alone SOURCE_DIR
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "imageio/photograph.h"
#include "measure/measurement.h"
#include "measure/results.h"

namespace {

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int Fail(const std::string& what) {
  std::cerr << "measure_alone: " << what << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: measure_alone SOURCE_DIR");
  const std::filesystem::path source = argv[1];
  try {
    const imageio::Photograph photo = imageio::Photograph::Load((source / "examples" / "Ostel0800.jpg").string());
    if (photo.Width() != 2000 || photo.Height() != 1500 || photo.Info().Format != "JPEG")
      return Fail("the sample is not the 2000 x 1500 JPEG it should be");
    const imageio::Channel& light = photo.Luminance();
    // The Sun's disc is brighter than the sky around it.
    if (light.At(532, 968) <= light.At(20, 20)) return Fail("the sample's channel shows no Sun");

    // The circles the demo replay confirms, on the picture shown at half size.
    measure::Measurement m;
    m.SunImageCount = 2;
    m.ReductionFactor = 2;
    m.Circles = {measure::HandCircle(266, 484, 200, 2), measure::HandCircle(703, 444, 200, 2),
                 measure::HandCircle(191, 564, 7, 2), measure::HandCircle(630, 524, 7, 2)};
    m.ExposureTime = 8.0;
    m.ExposureTimeText = "08:00:00";
    m.SecondExposureTimeText = "08:02:30";
    m.TimeDifference = 150;
    m.TimeDifferenceText = "150";
    m.Declination = 22.7 * 0.017453292519943295769;
    m.PictureDirectory = "<folder>/";  // as the goldens write the run's folder
    m.PictureName = "Ostel0800.jpg";
    const measure::Evaluation e = measure::Evaluate(m);
    const measure::ResultsLines lines =
        measure::FormatResults(m, e,
                               {"Results:", "Sun", "position angle", "angular radius of the Sun:",
                                "angle of displacement:", "\"Esc\": new input, \"Ctrl-C: program stop !"});

    char pattern[] = "/tmp/venusfit-alone-XXXXXX";
    if (!::mkdtemp(pattern)) return Fail("no scratch folder");
    const std::string folder = std::string(pattern) + "/";
    const measure::ResultsFiles files(folder, measure::ResultsFileNamesOf("venus"));
    files.Create("22.7");
    files.Append(lines);
    const std::filesystem::path golden = source / "tests" / "e2e" / "golden";
    int status = 0;
    for (const auto& [written, expected] : {std::pair{files.PositionPath(), "demo_venus.txt"},
                                            std::pair{files.ResultsPath(), "demo_venusResults.txt"},
                                            std::pair{files.PixelPath(), "demo_venusPixel.txt"}}) {
      if (Read(written) != Read(golden / expected)) status = Fail(written + " differs from " + expected);
    }
    std::filesystem::remove_all(pattern);
    return status;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
