// Picture files against their peers in the same run: JPEG loading against
// djpeg -scale, the GIF writer against giflib's EGifPutLine, the BMP writer
// against one fwrite of the same bytes. Ratios are printed at the end.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/support/peers.h"
#include "imagefiles/capture.h"
#include "kernel/palette.h"
#include "kernel/window.h"
#include "pictures/bitmap.h"
#include "errors/errors.h"
#include "pictures/jpeg.h"

namespace {

// The process number in the name keeps runs at the same time apart. The result ends in a slash, so
// callers append a bare file name; main removes the folder at the end.
std::string WorkDir() {
  static const std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / ("venusfit-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(d);
    return d + "/";
  }();
  return dir;
}

// Set from argv[0] at the start of main, before ChildPeakKb needs it to start this program again.
std::string SelfPath;

// A 6000 x 4000 photograph: a limb-darkened sun with Venus on sky noise.
const std::string& BigJpeg() {
  static const std::string path = [] {
    const std::string p = WorkDir() + "sun6000x4000.jpg";
    const int w = 6000, h = 4000;
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after, as the
    // defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 92, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * 3);
    std::uint32_t seed = 1;
    while (c.next_scanline < c.image_height) {
      const int y = static_cast<int>(c.next_scanline);
      for (int x = 0; x < w; ++x) {
        // A linear congruential generator from a fixed seed: the unsigned product wraps at 32
        // bits, and the noise is the same in each run.
        seed = seed * 1664525u + 1013904223u;
        // The top four bits give 0 to 15, so the noise lies between -8 and 7.
        const int noise = static_cast<int>(seed >> 28) - 8;
        const double r = std::hypot(x - 3000.0, y - 2000.0) / 1800.0;
        // Brightness falls from the centre to the limb: r = 0 gives 235, r = 0.6 gives 235 * 0.88
        // = 206, and just inside the edge about 94. Testing r < 1 first keeps the root's argument
        // positive.
        int v = r < 1 ? static_cast<int>(235 * (0.4 + 0.6 * std::sqrt(1 - r * r))) : 25;
        if (std::hypot(x - 3600.0, y - 1700.0) < 60) v = 15;
        v = std::min(255, std::max(0, v + noise));
        row[3 * x] = static_cast<JSAMPLE>(v);
        // Green and blue are fixed fractions of red: 235 becomes 235, 176, 78.
        row[3 * x + 1] = static_cast<JSAMPLE>(v * 3 / 4);
        row[3 * x + 2] = static_cast<JSAMPLE>(v / 3);
      }
      JSAMPROW p0 = row.data();
      jpeg_write_scanlines(&c, &p0, 1);
    }
    // Writes out what the compressor still holds, so it must come before fclose.
    jpeg_finish_compress(&c);
    std::fclose(f);
    jpeg_destroy_compress(&c);
    return p;
  }();
  return path;
}

// A JPEG whose frame header claims 65,000 x 65,000 pixels.
const std::vector<std::uint8_t>& HugeHeaderJpeg() {
  static const std::vector<std::uint8_t> bytes = [] {
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0 the library allocates the buffer itself; both values are
    // final after jpeg_finish_compress, and the caller has to free the buffer.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(48, 128);
    while (c.next_scanline < c.image_height) {
      JSAMPROW p0 = row.data();
      jpeg_write_scanlines(&c, &p0, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> b(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&c);
    // Looks for the baseline frame marker FF C0, starting behind the two bytes of the start
    // marker. After it come two bytes of length, one of precision, then height and width, high
    // byte first: offsets 5 to 8. The bound keeps these writes inside the vector.
    for (std::size_t i = 2; i + 9 < b.size(); ++i) {
      if (b[i] == 0xFF && b[i + 1] == 0xC0) {
        // 65000 is 253 * 256 + 232, so both sizes become the bytes 253, 232. The compressed data
        // still describes 16 x 16 pixels.
        b[i + 5] = b[i + 7] = 65000 >> 8;
        b[i + 6] = b[i + 8] = 65000 & 0xFF;
        break;
      }
    }
    return b;
  }();
  return bytes;
}

// Peak resident memory of this process in KB (VmHWM starts afresh at exec).
long PeakKb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f)) {
    // The label is six characters long; atol skips the blanks behind it and stops at the unit.
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  }
  std::fclose(f);
  return kb;
}

// Runs this program in its measuring mode and reads the peak it reports.
long ChildPeakKb(const std::string& file, int factor) {
  // The argument order matches what main expects for the measuring mode: flag, file, factor.
  const std::string cmd = "'" + SelfPath + "' --measure-load '" + file + "' " + std::to_string(factor);
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  long kb = -1;
  if (std::fscanf(p, "%ld", &kb) != 1) kb = -1;
  // A failed exit status overrides a number already read, because the child prints its peak even
  // when the outcome was not the expected one.
  if (::pclose(p) != 0) kb = -1;
  return kb;
}

// Makes a new image object in each pass, so reading the file counts as well as the scaled picture.
// The big JPEG is written before the loop and stays out of the timing.
void JpegLoad(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const std::string& path = BigJpeg();
  for (auto _ : state) {
    pictures::TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    jpeg.SetScale(pictures::ScaleOfFactor(factor));
    benchmark::DoNotOptimize(jpeg.Bitmap().Data());
  }
}
// The arguments become part of the names, JpegLoad/2 and JpegLoad/8, under which main looks up the
// times.
BENCHMARK(JpegLoad)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

// Opening alone: file read and header parsed, nothing decoded yet.
void JpegOpen(benchmark::State& state) {
  const std::string& path = BigJpeg();
  for (auto _ : state) {
    pictures::TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    benchmark::DoNotOptimize(jpeg.Width());
  }
}
BENCHMARK(JpegOpen)->Unit(benchmark::kMillisecond);

// The peer: djpeg decoding the same file at the same scale (output discarded).
void JpegLoadPeerDjpeg(benchmark::State& state) {
  const std::string scale = "1/" + std::to_string(state.range(0));
  const std::string& path = BigJpeg();
  for (auto _ : state) {
    double cpu = 0;
    if (!bench::RunProcess({"djpeg", "-scale", scale, "-outfile", "/dev/null", path}, &cpu)) {
      state.SkipWithError("djpeg failed");
      break;
    }
    state.SetIterationTime(cpu);
  }
}
// Timed by the child's CPU time, compared with our own process CPU time: the
// machine may be busy, and a separate process cannot share our clock.
BENCHMARK(JpegLoadPeerDjpeg)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();

// Times the refusal of the oversized header: Decode has to throw a PictureError, and getting past
// it marks the benchmark as failed.
void JpegHugeHeaderRefused(benchmark::State& state) {
  const auto& bytes = HugeHeaderJpeg();
  for (auto _ : state) {
    pictures::TJPEGImage jpeg;
    jpeg.LoadFromMemory(bytes.data(), bytes.size());
    try {
      jpeg.Decode();
      state.SkipWithError("decoded");
    } catch (const errors::PictureError&) {
    }
  }
}
BENCHMARK(JpegHugeHeaderRefused)->Unit(benchmark::kMicrosecond);

// A 1920 x 1080 screen showing a photograph with circles and text.
platform::TCanvas& Screen() {
  static platform::TCanvas screen = [] {
    platform::TCanvas s(1920, 1080, platform::clWhite);
    Kernel.Window.WindowCanvas = &s;
    ResetPalette();
    InitPalette();
    pictures::TJPEGImage photo;
    photo.LoadFromFile(std::string(VENUSFIT_SOURCE_DIR) + "/examples/Ostel0800.jpg");
    photo.Draw(s, -40, -200);
    s.Brush.Style = platform::BrushStyle::Clear;
    for (int i = 0; i < 4; ++i) {
      s.Pen.Color = Kernel.Palette.ColourTable[i % 2 ? 12 : 15];
      // Each box is 600 x 600, so the shapes are circles, every one 300 further right and 50
      // lower. The fourth spans 1200 to 1800 across and 350 to 950 down, still on the screen.
      s.Ellipse(300 + i * 300, 200 + i * 50, 900 + i * 300, 800 + i * 50);
    }
    s.Brush.Style = platform::BrushStyle::Solid;
    s.Brush.Color = Kernel.Palette.ColourTable[15];
    s.Font.Color = Kernel.Palette.ColourTable[0];
    for (int line = 0; line < 6; ++line) s.TextOut(20, 900 + line * 20, "rho' = 0.7312  theta' = 123.45  x' = -0.312  y' = 0.661");
    // The pointer refers to a local canvas here, so it is cleared before the return; the
    // benchmarks set it to the static canvas themselves.
    Kernel.Window.WindowCanvas = nullptr;
    return s;
  }();
  return screen;
}

// Writes the same file again in each pass; its size after the loop goes into the counter "bytes",
// from which main compares the file sizes.
void SaveGif(benchmark::State& state) {
  platform::TCanvas& s = Screen();
  Kernel.Window.WindowCanvas = &s;
  const std::string path = WorkDir() + "screen.gif";
  for (auto _ : state) SaveRegionGif(path, 0, 0, 1919, 1079);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  Kernel.Window.WindowCanvas = nullptr;
}
BENCHMARK(SaveGif)->Unit(benchmark::kMillisecond);

// The peer: giflib encoding the same 1280 x 1024 index image, indices given.
void SaveGifPeerGiflib(benchmark::State& state) {
  platform::TCanvas& s = Screen();
  Kernel.Window.WindowCanvas = &s;
  // Indices and colours are prepared before the loop, so giflib is timed for encoding and writing
  // alone.
  std::vector<GifPixelType> indices(1280u * 1024u);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1280; ++x) indices[static_cast<std::size_t>(y) * 1280 + x] = PixelColourIndex(x, y);
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < 256; ++i) {
    // The palette entries hold blue, green, red in this order, so element 2 goes to Red and
    // element 0 to Blue.
    colours[i].Red = Kernel.Palette.PaletteEntries[i][2];
    colours[i].Green = Kernel.Palette.PaletteEntries[i][1];
    colours[i].Blue = Kernel.Palette.PaletteEntries[i][0];
  }
  Kernel.Window.WindowCanvas = nullptr;
  const std::string path = WorkDir() + "screen-giflib.gif";
  for (auto _ : state) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    // giflib wants a power of two as the number of colours. It copies the map for the screen, so
    // this one stays ours and is freed in each pass.
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifPutScreenDesc(gif, 1280, 1024, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, 1280, 1024, false, nullptr);
    for (int y = 0; y < 1024; ++y) EGifPutLine(gif, indices.data() + static_cast<std::size_t>(y) * 1280, 1280);
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(SaveGifPeerGiflib)->Unit(benchmark::kMillisecond);

// Saves the whole screen; the kernel's canvas pointer is set before the loop and cleared after it,
// as in SaveGif.
void SaveBmp(benchmark::State& state) {
  platform::TCanvas& s = Screen();
  Kernel.Window.WindowCanvas = &s;
  const std::string path = WorkDir() + "screen.bmp";
  for (auto _ : state) SaveRegionBmp(path, 0, 0, 1919, 1079);
  Kernel.Window.WindowCanvas = nullptr;
}
BENCHMARK(SaveBmp)->Unit(benchmark::kMillisecond);

// The peer: one fwrite of the same number of bytes.
void SaveBmpPeerFwrite(benchmark::State& state) {
  // 54 bytes of standard BMP headers (14 + 40) and four bytes per pixel: 8,294,454 bytes in all.
  const std::vector<std::uint8_t> bytes(54 + 1920u * 4u * 1080u, 0x5A);
  const std::string path = WorkDir() + "screen-fwrite.bmp";
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}
BENCHMARK(SaveBmpPeerFwrite)->Unit(benchmark::kMillisecond);

// Counts the processor time of all threads of this process, so waiting for the disk does not
// enter. Two readings have to be subtracted to mean anything.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Both writers in turns within one loop, each timed on its own, so that a
// change in the machine's load falls on both alike.
void SaveBmpAlternating(benchmark::State& state) {
  platform::TCanvas& s = Screen();
  Kernel.Window.WindowCanvas = &s;
  const std::vector<std::uint8_t> bytes(54 + 1920u * 4u * 1080u, 0x5A);
  const std::string ours = WorkDir() + "alt.bmp", peer = WorkDir() + "alt-fwrite.bmp";
  double oursTime = 0, peerTime = 0;
  for (auto _ : state) {
    double t0 = CpuNow();
    SaveRegionBmp(ours, 0, 0, 1919, 1079);
    // One reading ends our turn and starts the peer's, so no time falls between the two.
    double t1 = CpuNow();
    std::FILE* f = std::fopen(peer.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    double t2 = CpuNow();
    oursTime += t1 - t0;
    peerTime += t2 - t1;
  }
  // The ratio of the two sums, so longer passes weigh more than in a mean of single ratios.
  state.counters["ratio"] = peerTime > 0 ? oursTime / peerTime : 0;
  Kernel.Window.WindowCanvas = nullptr;
}
// MinTime adds a suffix to the benchmark's name, which is no obstacle to main: it goes through the
// collected ratios instead of asking for a name.
BENCHMARK(SaveBmpAlternating)->Unit(benchmark::kMillisecond)->MinTime(2);

// Beside the processor times, the bytes written and the ratios that a
// benchmark counted itself.
class RatioReporter : public bench::CpuTimeReporter {
 public:
  std::map<std::string, double> Bytes, Ratios;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Passes over aggregate rows such as mean and median, so that just the measured runs are
      // stored.
      if (r.run_type != Run::RT_Iteration) continue;
      auto b = r.counters.find("bytes");
      if (b != r.counters.end()) Bytes[r.benchmark_name()] = b->second;
      auto q = r.counters.find("ratio");
      if (q != r.counters.end()) Ratios[r.benchmark_name()] = q->second;
    }
    CpuTimeReporter::ReportRuns(runs);
  }
};

// Child mode: load and decode one file, print the peak memory; the exit
// status says whether the outcome was the expected one.
int MeasureChild(const std::string& path, int factor) {
  // The destructor prints on each way out, the early return and the catch included, so the parent
  // finds its number whatever happened. The peak is a high-water mark and does not fall when the
  // image is freed first.
  struct PrintPeak {
    ~PrintPeak() { std::printf("%ld\n", PeakKb()); }
  } print;
  try {
    pictures::TJPEGImage jpeg;
    if (path == "huge") {
      jpeg.LoadFromMemory(HugeHeaderJpeg().data(), HugeHeaderJpeg().size());
    } else {
      jpeg.LoadFromFile(path);
    }
    if (factor == 0) return 0;  // opened only
    jpeg.SetScale(pictures::ScaleOfFactor(factor));
    jpeg.Decode();
  } catch (const errors::PictureError&) {
    // For "huge" the refusal is the success and decoding the failure; for a real file it is the
    // other way round.
    return path == "huge" ? 0 : 1;
  }
  return path == "huge" ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  SelfPath = argv[0];
  // Comes before benchmark::Initialize, so the child's peak holds no benchmark run, just the load.
  if (argc == 4 && std::string(argv[1]) == "--measure-load") return MeasureChild(argv[2], std::atoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto ratio = [&](const std::string& a, const std::string& b) {
    // Skips a pair when a filter left out either side; count also keeps the lookups below from
    // adding empty entries.
    if (!reporter.Times.count(a) || !reporter.Times.count(b)) return;
    std::printf("%-36s %7.3f x  %s\n", (a + " / peer").c_str(), reporter.Times[a] / reporter.Times[b], b.c_str());
  };
  std::printf("\nRatios against the peers (lower is faster):\n");
  // UseManualTime appends /manual_time to the peer's name, and the lookup needs the full name.
  ratio("JpegLoad/2", "JpegLoadPeerDjpeg/2/manual_time");
  ratio("JpegLoad/8", "JpegLoadPeerDjpeg/8/manual_time");
  ratio("SaveGif", "SaveGifPeerGiflib");
  ratio("SaveBmp", "SaveBmpPeerFwrite");
  for (const auto& [name, r] : reporter.Ratios) {
    std::printf("%-36s %7.3f x  one fwrite, in turns\n", (name + " / peer").c_str(), r);
  }
  if (reporter.Bytes.count("SaveGif") && reporter.Bytes.count("SaveGifPeerGiflib")) {
    std::printf("%-36s %7.3f x  giflib's file\n", "GIF file size",
                reporter.Bytes["SaveGif"] / reporter.Bytes["SaveGifPeerGiflib"]);
  }

  // Peak memory of a fresh process loading the big JPEG, against the decoded
  // picture's bytes.
  if (reporter.Times.count("JpegLoad/2")) {
    for (int factor : {2, 8}) {
      // Each factor gets its own process, since the peak never falls: measured in one, the larger
      // picture at 1/2 would hide the one at 1/8.
      const long kb = ChildPeakKb(BigJpeg(), factor);
      // At factor 2 this is 3000 * 2000 * 4 bytes = 24 MB with a limit of 66 MB; at factor 8 it is
      // 750 * 500 * 4 = 1.5 MB with a limit of 32.25 MB.
      const double decodedMb = std::ceil(6000.0 / factor) * std::ceil(4000.0 / factor) * 4 / 1e6;
      const double limitMb = 1.5 * decodedMb + 30;
      std::printf("peak memory at 1/%d: %.1f MB (decoded picture %.1f MB, limit %.1f MB): %s\n", factor, kb / 1024.0,
                  decodedMb, limitMb, kb >= 0 && kb / 1024.0 < limitMb ? "within" : "OVER");
    }
  }
  if (reporter.Times.count("JpegOpen")) {
    // Factor 0 makes the child stop after opening the file, before Decode.
    const long kb = ChildPeakKb(BigJpeg(), 0);
    std::printf("peak memory opening without decoding: %.1f MB (file %.1f MB)\n", kb / 1024.0,
                static_cast<double>(std::filesystem::file_size(BigJpeg())) / 1e6);
  }
  // Runs whatever the filter chose. A child that decoded the picture or failed otherwise yields
  // -1, which is printed as not refused.
  const long kb = ChildPeakKb("huge", 1);
  std::printf("peak memory refusing a 65000 x 65000 header at factor 1: %.1f MB (%s)\n", kb / 1024.0,
              kb < 0 ? "NOT REFUSED" : "refused");
  // Must stay behind the memory checks above, which still read the big JPEG from this folder.
  std::filesystem::remove_all(WorkDir());
  benchmark::Shutdown();
  return 0;
}
