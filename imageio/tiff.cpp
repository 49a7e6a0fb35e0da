/*
 * Reads 8- and 16-bit grey and RGB TIFF pictures with libtiff from bytes held in memory. Opening a
 * picture reads its header, checks the layout against the size of the data and notes the curve and
 * the time of exposure, without decoding pixels. Each later pass over the rows opens the same
 * bytes afresh, repeats the checks and hands rows to a sink: in place, strip by strip, or gathered
 * from tiles and colour planes. The first error libtiff reports is kept in a buffer and quoted in
 * the PictureError raised for damage.
 */
#include "imageio/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "imageio/exif.h"
#include "imageio/raster.h"
#include "errors/errors.h"

namespace imageio {

namespace {

// The file's bytes as libtiff's file: reads, seeks and a read-only mapping.
struct MemoryFile {
  const std::uint8_t* Data = nullptr;
  toff_t Size = 0;
  toff_t Pos = 0;
};

extern "C" tmsize_t TiffRead(thandle_t h, void* out, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  // A seek may leave Pos past the end, so this test comes before the unsigned subtraction below.
  // With Size 100, Pos 90 and n 20, ten bytes are copied; the next read gives 0.
  if (n <= 0 || f->Pos >= f->Size) return 0;
  const toff_t count = std::min<toff_t>(static_cast<toff_t>(n), f->Size - f->Pos);
  std::memcpy(out, f->Data + f->Pos, count);
  f->Pos += count;
  return static_cast<tmsize_t>(count);
}
extern "C" tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }
// A failed seek leaves Pos as it was. With both parts held to 2^62 the sum cannot wrap, and a
// negative offset, huge once unsigned, is refused too. Positions past the end are allowed and make
// TiffRead give 0.
extern "C" toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = f->Pos;
  if (whence == SEEK_END) base = f->Size;
  // Offsets are unsigned; a position past 2^63 is nonsense from a damaged file.
  if (offset > (toff_t{1} << 62) || base > (toff_t{1} << 62)) return static_cast<toff_t>(-1);
  f->Pos = base + offset;
  return f->Pos;
}
extern "C" int TiffClose(thandle_t) { return 0; }
extern "C" toff_t TiffSize(thandle_t h) { return static_cast<MemoryFile*>(h)->Size; }
// Returning 1 tells libtiff that the whole file is in memory, so it can take data from there in
// place of calling TiffRead. The bytes are only lent, which is why TiffUnmap and TiffClose do
// nothing.
extern "C" int TiffMap(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemoryFile*>(h);
  *base = const_cast<std::uint8_t*>(f->Data);  // opened for reading only
  *size = f->Size;
  return 1;
}
extern "C" void TiffUnmap(thandle_t, void*, toff_t) {}

// The first error of this file's reading is kept for the message; warnings
// are dropped. Nothing reaches stderr.
extern "C" int TiffError(TIFF*, void* user, const char*, const char* format, va_list args) {
  char* message = static_cast<char*>(user);
  // 256 is the size of TiffFile::Message_, which `user` points to; a longer text is cut off there.
  if (!message[0]) std::vsnprintf(message, 256, format, args);
  return 1;
}
extern "C" int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// What libtiff itself may allocate at once: a strip of the largest picture.
constexpr tmsize_t MaxLibraryAllocation = tmsize_t{1} << 30;

// One opening of the file, closed again by the destructor. libtiff holds the addresses of File_
// and Message_ until then, so the object must not be copied, and the bytes given to the
// constructor have to outlive it.
class TiffFile {
 public:
  TiffFile(const std::vector<std::uint8_t>& bytes, const std::string& name) : Name_(name) {
    // Messages of the few library paths that report without a file go
    // nowhere either.
    static const bool quiet = [] {
      TIFFSetErrorHandler(nullptr);
      TIFFSetWarningHandler(nullptr);
      return true;
    }();
    (void)quiet;
    File_.Data = bytes.data();
    File_.Size = bytes.size();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw errors::PictureError(name, "out of memory for the TIFF reader");
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, Message_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, MaxLibraryAllocation);
    Tif_ = TIFFClientOpenExt(name.c_str(), "r", &File_, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                             TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!Tif_) throw Damage("cannot read its header");
  }
  ~TiffFile() {
    if (Tif_) TIFFClose(Tif_);
  }
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  TIFF* Tif() const { return Tif_; }
  std::uint64_t Size() const { return File_.Size; }
  // What is wrong, with the library's own words when it gave any.
  errors::PictureError Damage(const std::string& what) const {
    return errors::PictureError(Damaged(Name_, "TIFF", Message_[0] ? what + ": " + Message_ : what));
  }
  // TiffError keeps only the first message, so one left by an optional field would be quoted for a
  // later, unrelated failure.
  void ForgetMessage() { Message_[0] = 0; }

 private:
  std::string Name_;
  MemoryFile File_;
  char Message_[256] = "";
  TIFF* Tif_ = nullptr;
};

// Samples counts what a pixel stores, Channels what is used of it: RGBA has 4 and 3. The tile
// sides are set only when Tiled, RowsPerStrip only when not.
struct Layout {
  std::uint32_t Width = 0, Height = 0;
  std::uint16_t Bits = 0, Samples = 0, Photometric = 0, Planar = 0, Orientation = 1;
  int Channels = 0;
  bool Tiled = false;
  std::uint32_t TileWidth = 0, TileHeight = 0, RowsPerStrip = 0;
};

// Reads and checks the fields of the current directory.
Layout ReadLayout(TiffFile& file, const std::string& name) {
  TIFF* tif = file.Tif();
  Layout l;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.Width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.Height)) {
    throw file.Damage("no picture size");
  }
  CheckPictureSize(l.Width, l.Height, name);
  std::uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.Bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.Samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.Planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.Orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.Photometric)) {
    l.Photometric = l.Samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  if (l.Bits != 8 && l.Bits != 16) {
    throw errors::PictureError(name, "TIFF with " + std::to_string(l.Bits) +
                                 " bits a sample is not supported (8 and 16 are)");
  }
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) {
    throw errors::PictureError(name, "TIFF with signed or floating-point samples is not supported");
  }
  switch (l.Photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      l.Channels = 1;
      break;
    case PHOTOMETRIC_RGB:
      l.Channels = 3;
      break;
    default:
      throw errors::PictureError(name, "TIFF with photometric interpretation " + std::to_string(l.Photometric) +
                                   " is not supported (grey and RGB are)");
  }
  // Fewer samples than channels would make the readers run past the end of a pixel; surplus ones,
  // such as alpha, are stepped over by the stride.
  if (l.Samples < l.Channels || l.Samples > 16) {
    throw file.Damage(std::to_string(l.Samples) + " samples a pixel");
  }
  if (l.Planar != PLANARCONFIG_CONTIG && l.Planar != PLANARCONFIG_SEPARATE) throw file.Damage("unknown planar layout");
  l.Tiled = TIFFIsTiled(tif) != 0;
  if (l.Tiled) {
    // Each side is limited before the product is formed, so it stays within 2^37 and cannot
    // overflow 64 bits; one decoded tile may take 256 MB at most.
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.TileWidth) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.TileHeight) ||
        l.TileWidth == 0 || l.TileHeight == 0 || l.TileWidth > 65536 || l.TileHeight > 65536 ||
        static_cast<std::uint64_t>(l.TileWidth) * l.TileHeight * l.Samples * (l.Bits / 8) > (std::uint64_t{1} << 28)) {
      throw file.Damage("tile size out of range");
    }
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.RowsPerStrip);
    // A strip may claim more rows than the picture has: 4294967295 rows at height 100 becomes 100.
    // This bounds the strip buffers, and turning 0 into the height keeps the loops over strips
    // advancing.
    if (l.RowsPerStrip == 0 || l.RowsPerStrip > l.Height) l.RowsPerStrip = l.Height;
  }
  // Every piece of the picture must lie inside the file, and together they
  // must be able to hold the picture: a header announcing more is refused
  // before any pixel memory is taken.
  const std::uint32_t pieces = l.Tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  const std::uint64_t size = file.Size();
  std::uint64_t stored = 0;
  for (std::uint32_t i = 0; i < pieces; ++i) {
    const std::uint64_t offset = TIFFGetStrileOffset(tif, i), count = TIFFGetStrileByteCount(tif, i);
    // Written as a subtraction because offset + count could wrap. With size 1000, offset 900 and
    // count 200, 200 > 100 is refused.
    if (offset > size || count > size - offset) throw file.Damage("cut short");
    stored += count;
  }
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const std::uint64_t samples = static_cast<std::uint64_t>(l.Width) * l.Height * l.Samples * (l.Bits / 8);
  if (compression == COMPRESSION_NONE && stored < samples) throw file.Damage("cut short");
  // The most a byte of each kind of packed data can stand for.
  std::uint64_t ratio = 0;
  // A PackBits run turns 2 bytes into at most 128, hence 64; deflate needs at least 2 bits for a
  // match of 258 bytes, hence 1032. So 10,000 deflated bytes can stand for no more than
  // 10,320,000.
  if (compression == COMPRESSION_PACKBITS) ratio = 64;
  if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) ratio = 1032;
  if (compression == COMPRESSION_LZW) ratio = 4096;
  if (ratio && stored * ratio < samples) {
    throw file.Damage("image data too short for " + std::to_string(l.Width) + " x " + std::to_string(l.Height) +
                      " pixels");
  }
  return l;
}

// Keeps the file's bytes, not an open TIFF: the constructor's TiffFile ends with it, and ReadRows
// makes its own, so Display and Luminance can be called repeatedly and in either order.
class TiffDecoder : public RowDecoder {
 public:
  TiffDecoder(FileBytes bytes, const std::string& name) : Bytes_(std::move(bytes)) {
    Name_ = name;
    const std::vector<std::uint8_t>& data = *Bytes_;
    if (!SniffTiff(data.data(), data.size())) throw errors::PictureError(name, "not a TIFF file");
    TiffFile file(data, name);
    const Layout l = ReadLayout(file, name);
    StoredWidth_ = static_cast<int>(l.Width);
    StoredHeight_ = static_cast<int>(l.Height);
    Channels_ = l.Channels;
    Bits_ = l.Bits;
    Inverted_ = l.Photometric == PHOTOMETRIC_MINISWHITE;
    Info_.Format = "TIFF";
    Info_.SourceBits = l.Bits;
    Info_.Colour = l.Channels == 3;
    Info_.Orientation = l.Orientation >= 1 && l.Orientation <= 8 ? l.Orientation : 1;
    // Comes after Channels_ and Bits_ are set, which StateProfile and StateTables rely on, and
    // before ReadExifTime, which leaves another directory current.
    ReadCurve(file);
    ReadExifTime(file);
  }

 protected:
  void ReadRows(const RowSink& sink) override {
    TiffFile file(*Bytes_, Name_);
    const Layout l = ReadLayout(file, Name_);
    if (l.Planar == PLANARCONFIG_CONTIG && !l.Tiled) {
      ContiguousStrips(file, l, sink);
    } else {
      Pieces(file, l, sink);
    }
  }

 private:
  // The common layout: rows straight from each strip's buffer.
  void ContiguousStrips(TiffFile& file, const Layout& l, const RowSink& sink) {
    TIFF* tif = file.Tif();
    const std::size_t scan = static_cast<std::size_t>(l.Width) * l.Samples * (l.Bits / 8);
    if (static_cast<std::size_t>(TIFFScanlineSize64(tif)) != scan) throw file.Damage("unexpected row size");
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_NONE) return UncompressedStrips(file, l, scan, sink);
    std::vector<std::uint8_t> strip(scan * l.RowsPerStrip);
    // At height 100 and 32 rows a strip, strips 0 to 3 start at rows 0, 32, 64 and 96, and the
    // last holds 4 rows.
    for (std::uint32_t y0 = 0, s = 0; y0 < l.Height; y0 += l.RowsPerStrip, ++s) {
      const std::uint32_t rows = std::min(l.RowsPerStrip, l.Height - y0);
      const tmsize_t want = static_cast<tmsize_t>(scan * rows);
      if (TIFFReadEncodedStrip(tif, s, strip.data(), want) != want) {
        throw file.Damage("strip " + std::to_string(s) + " unreadable");
      }
      for (std::uint32_t r = 0; r < rows; ++r) sink(static_cast<int>(y0 + r), strip.data() + scan * r, l.Samples);
    }
  }

  // Uncompressed rows are read where they lie in the file, without a copy
  // (raw converters often write them so).
  void UncompressedStrips(TiffFile& file, const Layout& l, std::size_t scan, const RowSink& sink) {
    TIFF* tif = file.Tif();
    const std::vector<std::uint8_t>& bytes = *Bytes_;
    // libtiff puts samples in host order when it decodes, but these rows bypass it, so the swap is
    // done here.
    const bool swap = l.Bits == 16 && TIFFIsByteSwapped(tif);
    std::vector<std::uint8_t> row;
    for (std::uint32_t y0 = 0, s = 0; y0 < l.Height; y0 += l.RowsPerStrip, ++s) {
      const std::uint32_t rows = std::min(l.RowsPerStrip, l.Height - y0);
      const std::uint64_t offset = TIFFGetStrileOffset(tif, s), count = TIFFGetStrileByteCount(tif, s);
      const std::uint64_t need = static_cast<std::uint64_t>(scan) * rows;
      // ReadLayout compared only the total with the picture's size; here each strip must hold its
      // own rows.
      if (count < need) throw file.Damage("strip " + std::to_string(s) + " cut short");
      if (offset > bytes.size() || need > bytes.size() - offset) throw file.Damage("cut short");
      for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint8_t* src = bytes.data() + offset + static_cast<std::size_t>(r) * scan;
        // 16-bit samples are handed on as uint16_t: aligned, in host order.
        if (swap || (l.Bits == 16 && reinterpret_cast<std::uintptr_t>(src) % 2 != 0)) {
          // The vector's memory is aligned for uint16_t, so the copy alone is enough for an odd
          // address; the swap turns bytes 12 34 into 34 12.
          row.assign(src, src + scan);
          if (swap) {
            for (std::size_t i = 0; i < scan; i += 2) std::swap(row[i], row[i + 1]);
          }
          src = row.data();
        }
        sink(static_cast<int>(y0 + r), src, l.Samples);
      }
    }
  }

  // Tiles, or one plane a colour: gathered into a band of whole rows.
  void Pieces(TiffFile& file, const Layout& l, const RowSink& sink) {
    TIFF* tif = file.Tif();
    const std::size_t bytes = l.Bits / 8;
    const bool separate = l.Planar == PLANARCONFIG_SEPARATE;
    const std::uint32_t pieceWidth = l.Tiled ? l.TileWidth : l.Width;
    const std::uint32_t pieceHeight = l.Tiled ? l.TileHeight : l.RowsPerStrip;
    // With RGBA, pixels stored contiguously are 4 samples apart in the piece but 3 apart in the
    // band, which has colour channels only; in separate planes they are 1 apart.
    const std::size_t pieceStride = separate ? 1 : l.Samples;  // samples from one pixel to the next
    const std::size_t pieceBytes = static_cast<std::size_t>(pieceWidth) * pieceHeight * pieceStride * bytes;
    const tmsize_t librarySize = l.Tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    if (librarySize <= 0 || static_cast<std::size_t>(librarySize) != pieceBytes) throw file.Damage("unexpected piece size");
    std::vector<std::uint8_t> piece(pieceBytes);
    std::vector<std::uint8_t> band(static_cast<std::size_t>(l.Width) * pieceHeight * l.Channels * bytes);
    // Planes beyond the colours, such as alpha, are not read.
    const int planes = separate ? l.Channels : 1;
    for (std::uint32_t y0 = 0; y0 < l.Height; y0 += pieceHeight) {
      const std::uint32_t rows = std::min(pieceHeight, l.Height - y0);
      for (std::uint32_t x0 = 0; x0 < l.Width; x0 += pieceWidth) {
        // Tiles at the right edge are padded to full width: at width 100 with tiles of 64, the
        // second tile gives 36 columns.
        const std::uint32_t cols = std::min(pieceWidth, l.Width - x0);
        for (int p = 0; p < planes; ++p) {
          tmsize_t got;
          std::uint32_t index;
          if (l.Tiled) {
            index = TIFFComputeTile(tif, x0, y0, 0, static_cast<std::uint16_t>(p));
            got = TIFFReadEncodedTile(tif, index, piece.data(), static_cast<tmsize_t>(pieceBytes));
            if (got != static_cast<tmsize_t>(pieceBytes)) got = -1;
          } else {
            index = TIFFComputeStrip(tif, y0, static_cast<std::uint16_t>(p));
            // A last strip holds just the rows that are left, whereas a tile is full size even at
            // the bottom edge.
            const tmsize_t want = static_cast<tmsize_t>(static_cast<std::size_t>(l.Width) * rows * pieceStride * bytes);
            got = TIFFReadEncodedStrip(tif, index, piece.data(), want);
            if (got != want) got = -1;
          }
          if (got < 0) throw file.Damage("piece " + std::to_string(index) + " unreadable");
          // A separate plane fills one channel of each pixel: for RGB with p = 2 and 8 bits,
          // column 5 goes from byte 5 of the piece's row to byte 5 * 3 + 2 = 17 of the band's.
          const int first = separate ? p : 0, count = separate ? 1 : l.Channels;
          for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint8_t* src = piece.data() + (static_cast<std::size_t>(r) * pieceWidth) * pieceStride * bytes;
            std::uint8_t* dst = band.data() + (static_cast<std::size_t>(r) * l.Width + x0) * l.Channels * bytes;
            for (std::uint32_t c = 0; c < cols; ++c) {
              for (int k = 0; k < count; ++k) {
                std::memcpy(dst + (static_cast<std::size_t>(c) * l.Channels + first + k) * bytes,
                            src + (static_cast<std::size_t>(c) * pieceStride + k) * bytes, bytes);
              }
            }
          }
        }
      }
      for (std::uint32_t r = 0; r < rows; ++r) {
        sink(static_cast<int>(y0 + r), band.data() + static_cast<std::size_t>(r) * l.Width * l.Channels * bytes,
             l.Channels);
      }
    }
  }

  // The curve the file states: its ICC profile, else its TransferFunction;
  // most writers state neither and mean sRGB.
  void ReadCurve(TiffFile& file) {
    TIFF* tif = file.Tif();
    std::uint32_t length = 0;
    const void* profile = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &profile) && profile && length > 0 &&
        StateProfile(static_cast<const std::uint8_t*>(profile), length)) {
      return;
    }
    // One table for all samples, or one each; libtiff hands three pointers
    // only for a colour picture.
    const std::uint16_t* tables[3] = {nullptr, nullptr, nullptr};
    if (TIFFGetField(tif, TIFFTAG_TRANSFERFUNCTION, &tables[0], &tables[1], &tables[2]) && tables[0]) {
      const std::size_t n = std::size_t{1} << Bits_;
      std::vector<std::vector<std::uint16_t>> own;
      // The tables are copied because libtiff's memory goes when the file is closed. StateTables
      // may refuse them, and then the curve in Info_ stays as it was.
      for (int c = 0; c < (Channels_ == 3 && tables[1] && tables[2] ? 3 : 1); ++c)
        own.emplace_back(tables[c], tables[c] + n);
      StateTables(std::move(own));
    }
    file.ForgetMessage();
  }

  // The camera's time of exposure from the EXIF directory, when there is
  // one; a damaged EXIF directory leaves the picture as good as it is.
  void ReadExifTime(TiffFile& file) {
    TIFF* tif = file.Tif();
    std::uint64_t offset = 0;
    if (!TIFFGetField(tif, TIFFTAG_EXIFIFD, &offset) || offset == 0) return;
    // Makes the EXIF directory current, so fields of the picture itself cannot be read from this
    // TiffFile afterwards; this has to stay the constructor's last step.
    if (TIFFReadEXIFDirectory(tif, offset)) {
      auto text = [&](ttag_t tag) -> std::string {
        const char* s = nullptr;
        return TIFFGetField(tif, tag, &s) && s ? std::string(s) : std::string();
      };
      std::string zone = text(EXIFTAG_OFFSETTIMEORIGINAL);
      if (zone.empty()) zone = text(EXIFTAG_OFFSETTIME);
      Info_.Time = ExifTime(text(EXIFTAG_DATETIMEORIGINAL), text(EXIFTAG_SUBSECTIMEORIGINAL), zone);
    }
    file.ForgetMessage();
  }

  FileBytes Bytes_;
};

}  // namespace

// Looks at the first four bytes only: the byte-order mark, then the version number in that order,
// so 42 is 2A 00 after II and 00 2A after MM.
bool SniffTiff(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return false;
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  return (data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43));
}

// The constructor does the header checks, so damage found there is thrown from this call; damage
// inside compressed pixel data shows only when rows are read.
std::unique_ptr<Decoder> OpenTiff(FileBytes bytes, const std::string& name) {
  return std::make_unique<TiffDecoder>(std::move(bytes), name);
}

}  // namespace imageio
