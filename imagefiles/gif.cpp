/*
 * Compresses a picture with LZW into a GIF87a stream. Rows of palette indices come from the row
 * source or the pixel source, CompressRow turns them into codes, WriteCode packs these into bytes,
 * and EmitByte and FlushBlock send them to the sink in blocks. All of this works on the one global
 * Gif, so only one picture can be written at a time, and the colour table and the source must be
 * set before.
 */
#include "imagefiles/gif.h"

#include <algorithm>
#include <cerrno>

#include "errors/errors.h"

GifState Gif;

void ResetGif() { Gif = GifState{}; }

GifFileSink::GifFileSink(const std::string& fileName) : FileName_(fileName) {
  File_ = std::fopen(fileName.c_str(), "wb");
  if (!File_) throw errors::IoError(fileName, errno, "cannot create");
}

// Closes only what Close has not, as after an exception, and drops any error, since a destructor
// must not throw.
GifFileSink::~GifFileSink() {
  if (File_) std::fclose(File_);
}

void GifFileSink::Write(const std::uint8_t* data, std::size_t count) {
  errno = 0;
  if (std::fwrite(data, 1, count, File_) != count) {
    throw errors::IoError(FileName_, errno ? errno : EIO, "cannot write");
  }
}

void GifFileSink::Close() {
  std::FILE* f = File_;
  // Cleared before anything can throw, so that the destructor does not close the file twice.
  File_ = nullptr;
  errno = 0;
  // Buffered bytes reach the disk here, so a full disk shows up now.
  const bool flushed = std::fflush(f) == 0;
  const int flushErr = errno;
  errno = 0;
  const bool closed = std::fclose(f) == 0;
  if (!flushed) throw errors::IoError(FileName_, flushErr ? flushErr : EIO, "cannot write");
  if (!closed) throw errors::IoError(FileName_, errno ? errno : EIO, "cannot close");
}

namespace {

void ResetDictionary() {
  Gif.CodeWidth = 9;
  Gif.CodeLimit = 1 << 9;
  Gif.NextCode = 258;
  // Code -1 marks a free slot.
  for (auto& e : Gif.Dictionary) e.Code = -1;
}

void FlushBlock() {
  // A block of length 0 would end the image data early.
  if (Gif.BlockCount == 0) return;
  Gif.Block[0] = static_cast<std::uint8_t>(Gif.BlockCount);
  Gif.Sink->Write(Gif.Block, static_cast<std::size_t>(Gif.BlockCount) + 1);
  Gif.BlockCount = 0;
}

inline void EmitByte(std::uint8_t b) {
  Gif.Block[++Gif.BlockCount] = b;
  if (Gif.BlockCount == 255) FlushBlock();
}

// Codes go out lowest bit first, packed into bytes from their low end.
inline void WriteCode(int code) {
  // At width 9, code 256 sends the byte 0 and leaves a single 1 bit for the next code.
  Gif.BitAccumulator |= static_cast<std::uint64_t>(code) << Gif.BitCount;
  Gif.BitCount += Gif.CodeWidth;
  while (Gif.BitCount >= 8) {
    EmitByte(static_cast<std::uint8_t>(Gif.BitAccumulator));
    Gif.BitAccumulator >>= 8;
    Gif.BitCount -= 8;
  }
}

// The prefix is carried in Gif from row to row, so a string may run across row ends.
void CompressRow(const std::uint8_t* p, int n) {
  int i = 0;
  if (!Gif.Started) {
    if (n == 0) return;
    Gif.Prefix = p[0];
    Gif.Started = true;
    i = 1;
  }
  int prefix = Gif.Prefix;
  for (; i < n; ++i) {
    const int c = p[i];
    const std::int32_t key = (prefix << 8) | c;
    int h = (c << 4) ^ prefix;
    // For h = 0 a step of GifHashSize would wrap back to 0 for ever, hence 1.
    const int d = h == 0 ? 1 : GifHashSize - h;
    for (;;) {
      const GifDictionaryEntry& e = Gif.Dictionary[h];
      if (e.Code == -1) break;
      if (e.Key == key) break;
      h -= d;
      if (h < 0) h += GifHashSize;
    }
    GifDictionaryEntry& e = Gif.Dictionary[h];
    if (e.Code != -1) {
      prefix = e.Code;
      continue;
    }
    e.Code = Gif.NextCode;
    e.Key = key;
    WriteCode(prefix);
    prefix = c;
    ++Gif.NextCode;
    // Once code 512 is assigned, NextCode is 513 and the width grows to 10; a decoder, one entry
    // behind, widens at the same point.
    if (Gif.NextCode > Gif.CodeLimit) {
      if (Gif.CodeWidth == 12) {
        // Must go out at 12 bits, before the reset returns the width to 9. The prefix survives,
        // being a plain pixel value.
        WriteCode(Gif.ClearCode);
        ResetDictionary();
      } else {
        ++Gif.CodeWidth;
        Gif.CodeLimit = Gif.CodeWidth == 12 ? 4095 : Gif.CodeLimit * 2;
      }
    }
  }
  Gif.Prefix = prefix;
}

void Put16(std::uint8_t* at, int v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

void WriteGifTo(GifSink& sink, int width, int height) {
  const int w = std::clamp(width, 0, GifMaxWidth);
  const int h = std::clamp(height, 0, GifMaxHeight);
  // The sink may throw; the state must not keep pointing at it afterwards.
  struct SinkGuard {
    explicit SinkGuard(GifSink& s) { Gif.Sink = &s; }
    ~SinkGuard() { Gif.Sink = nullptr; }
  } guard(sink);
  Gif.Started = false;
  Gif.Prefix = 0;
  Gif.BitAccumulator = 0;
  Gif.BitCount = 0;
  Gif.BlockCount = 0;
  Gif.ClearCode = 256;
  Gif.EndCode = 257;
  ResetDictionary();

  std::uint8_t head[13] = {'G', 'I', 'F', '8', '7', 'a'};
  Put16(head + 6, w);
  Put16(head + 8, h);
  head[10] = 0xF7;
  head[11] = 0;
  head[12] = 0;
  sink.Write(head, sizeof head);
  sink.Write(Gif.ColourTable, sizeof Gif.ColourTable);
  std::uint8_t descriptor[11] = {0x2C, 0, 0, 0, 0};
  Put16(descriptor + 5, w);
  Put16(descriptor + 7, h);
  descriptor[9] = 0x00;
  descriptor[10] = 8;
  sink.Write(descriptor, sizeof descriptor);

  WriteCode(Gif.ClearCode);
  for (int y = 0; y < h; ++y) {
    if (Gif.RowSource) {
      Gif.RowSource(Gif.RowContext, Gif.OriginX, Gif.OriginY + y, w, Gif.RowBuffer);
    } else {
      for (int x = 0; x < w; ++x) Gif.RowBuffer[x] = Gif.PixelSource ? Gif.PixelSource(Gif.OriginX + x, Gif.OriginY + y) : 0;
    }
    CompressRow(Gif.RowBuffer, w);
  }
  // The last string is still pending, since CompressRow writes one only when a pixel fails to
  // extend it.
  WriteCode(Gif.Prefix);
  WriteCode(Gif.EndCode);
  if (Gif.BitCount > 0) {
    EmitByte(static_cast<std::uint8_t>(Gif.BitAccumulator));
    Gif.BitAccumulator = 0;
    Gif.BitCount = 0;
  }
  FlushBlock();
  const std::uint8_t tail[2] = {0x00, 0x3B};
  sink.Write(tail, sizeof tail);
}

void WriteGif(int width, int height, const std::string& fileName) {
  GifFileSink file(fileName);
  WriteGifTo(file, width, height);
  // Called explicitly so that a failed flush or close throws.
  file.Close();
}

void WriteGifRegionTo(GifSink& sink, int left, int top, int right, int bottom) {
  Gif.BlockCount = 0;
  Gif.OriginX = left;
  Gif.OriginY = top;
  // Both edges count: 10 to 19 is 10 pixels wide.
  WriteGifTo(sink, std::min(right - left + 1, GifMaxWidth), std::min(bottom - top + 1, GifMaxHeight));
}

void WriteGifRegion(const std::string& fileName, int left, int top, int right, int bottom) {
  Gif.BlockCount = 0;
  Gif.OriginX = left;
  Gif.OriginY = top;
  WriteGif(std::min(right - left + 1, GifMaxWidth), std::min(bottom - top + 1, GifMaxHeight), fileName);
}
