// Loading 16-bit 6000 x 4000 photographs as PNG, TIFF and FITS (file read,
// format found, header, full-resolution channel) against a minimal program of the same
// library that only reads the samples of the same file into memory. Both
// run in turns within one loop, each timed by CPU time, so that a change in
// the machine's load falls on both alike; the ratio is printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imageio/photograph.h"
#include "imageio/raster.h"
#include "tests/fixtures/make_pictures.h"

namespace {

constexpr int W = 6000, H = 4000;

std::string WorkDir() {
  static const std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / ("venusfit-bench-formats-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(d);
    return d + "/";
  }();
  return dir;
}

void Save(const std::string& path, const pictures::Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A limb-darkened sun with Venus on sky, with sensor noise: colour or grey.
const pictures::Samples& Scene(int channels) {
  static std::map<int, pictures::Samples> scenes;
  auto it = scenes.find(channels);
  if (it != scenes.end()) return it->second;
  pictures::Samples s = pictures::Sun(W, H, channels, 16);
  std::uint32_t seed = 7;
  for (auto& v : s.Values) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<std::uint16_t>(std::clamp(int{v} + static_cast<int>(seed >> 23) - 256, 0, 65535));
  }
  return scenes.emplace(channels, std::move(s)).first->second;
}

const std::string& PngFile() {
  static const std::string path = [] {
    const std::string p = WorkDir() + "sun16.png";
    Save(p, pictures::WritePng(Scene(3)));
    return p;
  }();
  return path;
}

const std::string& TiffFile(std::uint16_t compression) {
  static std::map<std::uint16_t, std::string> paths;
  auto it = paths.find(compression);
  if (it != paths.end()) return it->second;
  pictures::TiffOptions o;
  o.Compression = compression;
  o.RowsPerStrip = 16;
  const std::string p = WorkDir() + "sun16-" + std::to_string(compression) + ".tif";
  Save(p, pictures::WriteTiff(Scene(3), o));
  return paths.emplace(compression, p).first->second;
}

// A camera's unsigned 16-bit counts, grey.
const std::string& FitsFile() {
  static const std::string path = [] {
    const pictures::Samples& s = Scene(1);
    std::vector<double> values(s.Values.begin(), s.Values.end());
    pictures::FitsOptions o;
    o.Bitpix = 16;
    o.Bzero = 32768;
    const std::string p = WorkDir() + "sun16.fits";
    Save(p, pictures::WriteFits(values, W, H, o));
    return p;
  }();
  return path;
}

// What the program does: read the file, find its format, decode the channel.
std::size_t Ours(const std::string& path) { return imageio::Photograph::Load(path).Luminance().Samples.size(); }

// The peers: each library's plainest reading of every sample into memory,
// into a buffer of ordinary pages, as a minimal program has it, or of huge
// pages as the program's own buffers are (then only the library's work
// differs).
template <class T>
void Buffer(std::vector<T>& v, std::size_t n, bool huge) {
  if (huge) {
    imageio::ResizeLarge(v, n);
  } else {
    v.resize(n);
  }
}

std::size_t PeerPng(const std::string& path, bool huge) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_info(png, info);
  png_set_swap(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  std::vector<png_byte> image;
  Buffer(image, rowBytes * h, huge);
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = image.data() + rowBytes * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return image.size();
}

std::size_t PeerTiff(const std::string& path, bool huge) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  const tmsize_t strip = TIFFStripSize(tif);
  const std::uint32_t strips = TIFFNumberOfStrips(tif);
  std::vector<std::uint8_t> image;
  Buffer(image, static_cast<std::size_t>(strip) * strips, huge);
  for (std::uint32_t s = 0; s < strips; ++s) TIFFReadEncodedStrip(tif, s, image.data() + strip * s, strip);
  TIFFClose(tif);
  return image.size();
}

std::size_t PeerFits(const std::string& path, bool huge) {
  fitsfile* f = nullptr;
  int status = 0, anyNull = 0;
  ffopen(&f, path.c_str(), READONLY, &status);
  std::vector<unsigned short> image;
  Buffer(image, static_cast<std::size_t>(W) * H, huge);
  ffgpv(f, TUSHORT, 1, static_cast<LONGLONG>(image.size()), nullptr, image.data(), &anyNull, &status);
  ffclos(f, &status);
  return image.size();
}

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Ratio {
  double Plain = 0, Huge = 0;
};
std::map<std::string, Ratio> Ratios;

void InTurns(benchmark::State& state, const std::string& name, const std::function<std::size_t()>& ours,
             const std::function<std::size_t(bool)>& peer) {
  double oursTime = 0, plainTime = 0, hugeTime = 0;
  for (auto _ : state) {
    const double t0 = CpuNow();
    benchmark::DoNotOptimize(ours());
    const double t1 = CpuNow();
    benchmark::DoNotOptimize(peer(false));
    const double t2 = CpuNow();
    benchmark::DoNotOptimize(peer(true));
    const double t3 = CpuNow();
    oursTime += t1 - t0;
    plainTime += t2 - t1;
    hugeTime += t3 - t2;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1000 * oursTime / n;
  state.counters["peer_ms"] = 1000 * plainTime / n;
  state.counters["peer_huge_ms"] = 1000 * hugeTime / n;
  Ratios[name] = {oursTime / plainTime, oursTime / hugeTime};
}

void LoadPng16(benchmark::State& state) {
  const std::string& path = PngFile();
  InTurns(state, "PNG 16-bit RGB", [&] { return Ours(path); }, [&](bool huge) { return PeerPng(path, huge); });
}
BENCHMARK(LoadPng16)->Unit(benchmark::kMillisecond)->Iterations(4);

void LoadTiff16(benchmark::State& state) {
  const std::uint16_t compression = static_cast<std::uint16_t>(state.range(0));
  const std::string& path = TiffFile(compression);
  InTurns(state, compression == COMPRESSION_NONE ? "TIFF 16-bit RGB, uncompressed" : "TIFF 16-bit RGB, Deflate",
          [&] { return Ours(path); }, [&](bool huge) { return PeerTiff(path, huge); });
}
BENCHMARK(LoadTiff16)->Arg(COMPRESSION_NONE)->Arg(COMPRESSION_ADOBE_DEFLATE)->Unit(benchmark::kMillisecond)->Iterations(6);

void LoadFits16(benchmark::State& state) {
  const std::string& path = FitsFile();
  InTurns(state, "FITS 16-bit grey", [&] { return Ours(path); }, [&](bool huge) { return PeerFits(path, huge); });
}
BENCHMARK(LoadFits16)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nLoading a 6000 x 4000 picture against the library alone (lower is faster):\n");
  std::printf("  %-34s %14s %14s\n", "", "plain buffer", "huge pages");
  for (const auto& [name, r] : Ratios) std::printf("  %-34s %12.3f x %12.3f x\n", name.c_str(), r.Plain, r.Huge);
  std::filesystem::remove_all(WorkDir());
  return 0;
}
