#pragma once
// GIF87a writer: one image, a 256-entry global colour table and LZW data.
// Pixels come from a pixel source (a palette index per screen position), so
// no image is held in memory beyond one row. One file at a time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Where the encoder's bytes go: a file, or memory in tests.
class GifSink {
 public:
  virtual ~GifSink() = default;
  virtual void Write(const std::uint8_t* data, std::size_t count) = 0;
};

// Appends everything to a byte vector.
class GifMemorySink : public GifSink {
 public:
  std::vector<std::uint8_t> Bytes;
  void Write(const std::uint8_t* data, std::size_t count) override { Bytes.insert(Bytes.end(), data, data + count); }
};

// Creates (replaces) a file; every write is checked and a failure raises
// errors::IoError naming the file. A partly written file stays.
class GifFileSink : public GifSink {
 public:
  explicit GifFileSink(const std::string& fileName);
  ~GifFileSink() override;
  GifFileSink(const GifFileSink&) = delete;
  GifFileSink& operator=(const GifFileSink&) = delete;
  void Write(const std::uint8_t* data, std::size_t count) override;
  void Close();

 private:
  std::string FileName_;
  std::FILE* File_ = nullptr;
};

using GifPixelSource = std::uint8_t (*)(int x, int y);
// Optional faster form: the indices of the n pixels (x, y) .. (x + n - 1, y),
// with the context its installer gave (RowContext).
using GifRowSource = void (*)(const void* context, int x, int y, int n, std::uint8_t* out);

constexpr int GifMaxWidth = 1280;
constexpr int GifMaxHeight = 1024;
constexpr int GifHashSize = 5101;  // prime

struct GifDictionaryEntry {
  std::int32_t Code;  // -1 = empty slot
  std::int32_t Key;   // prefix code shl 8 or pixel value
};

struct GifState {
  std::uint8_t ColourTable[768] = {};  // 256 x (red, green, blue)
  GifPixelSource PixelSource = nullptr;
  GifRowSource RowSource = nullptr;  // used instead of PixelSource when set
  const void* RowContext = nullptr;
  int OriginX = 0;
  int OriginY = 0;

  int ClearCode = 256;
  int EndCode = 257;
  int NextCode = 258;
  int CodeWidth = 9;
  int CodeLimit = 512;
  int Prefix = 0;
  bool Started = false;
  GifDictionaryEntry Dictionary[GifHashSize + 1] = {};

  std::uint64_t BitAccumulator = 0;
  int BitCount = 0;
  // Sub-block being filled: [0] is its count byte, data from [1].
  std::uint8_t Block[256] = {};
  int BlockCount = 0;
  std::uint8_t RowBuffer[GifMaxWidth] = {};
  GifSink* Sink = nullptr;
};

extern GifState Gif;

// Back to the start-up state: no pixel source, empty colour table.
void ResetGif();

// Writes a width x height image (each cut to 1280 x 1024) whose top left pixel
// is the origin; the pixel source is asked exactly once per pixel, row by row.
void WriteGif(int width, int height, const std::string& fileName);
void WriteGifTo(GifSink& sink, int width, int height);

// Sets the origin to (left, top) and writes the region, both edges included.
void WriteGifRegion(const std::string& fileName, int left, int top, int right, int bottom);
void WriteGifRegionTo(GifSink& sink, int left, int top, int right, int bottom);
