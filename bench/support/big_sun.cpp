/*
 * Renders a synthetic Sun scene into a temporary JPEG once per process and remembers its folder so
 * that the removal finds it.
 */
#include "bench/support/big_sun.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace bench {

namespace {
std::filesystem::path Folder;  // empty until the JPEG is written
}

scene::Scene BigSunScene() {
  scene::Scene s;
  s.Width = 6000;
  s.Height = 4000;
  s.Suns = {{2400.3, 1900.7, 1000}};
  // Offset by 420 and 310, about 522 px from the centre: well inside the 1000 px limb.
  s.Planets = {{2400.3 - 420, 1900.7 + 310, 30.6}};
  s.Spots = {{300, -200, 25, 0.45, 0.25, 0.75, 3}};
  s.PsfSigma = 1.8;
  s.Vignetting = 0.15;
  s.Seed = 4;
  return s;
}

const std::string& BigSunJpeg() {
  // Initialised once: a call after RemoveBigSunJpeg would return the path without writing the file
  // again.
  static const std::string path = [] {
    Folder = std::filesystem::temp_directory_path() / ("venusfit-bench-sun-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    const std::string p = (Folder / "sun6000x4000.jpg").string();
    const std::vector<std::uint8_t> bytes = scene::Jpeg(BigSunScene(), 90);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
  }();
  return path;
}

void RemoveBigSunJpeg() {
  if (!Folder.empty()) std::filesystem::remove_all(Folder);
}

}  // namespace bench
