// Writes the seed corpora of the fuzz targets: small pictures of every kind
// the readers know, texts of every form the parsers take, a few replays.
//   fuzz_seeds DIR   -> DIR/<target>/<name>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/make_jpeg.h"
#include "fixtures/make_pictures.h"
#include "pictures/bitmap.h"

namespace fs = std::filesystem;

namespace {

// main sets this before any seed function runs. Put and BmpSeeds build their paths from it, so
// nothing may be written earlier.
fs::path Root;

// Creates the target's directory on demand, so no seed function has to prepare one. A file of the
// same name is replaced, which lets the program run again into the same directory. Binary mode
// keeps the bytes as they are on every platform.
void Put(const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(Root / target);
  std::ofstream out(Root / target / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// The file holds the characters without a terminating zero. A seed given as a C string therefore
// ends at its first zero byte, and "" gives an empty file.
void PutText(const std::string& target, const std::string& name, const std::string& text) {
  Put(target, name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Appends the lowest `bytes` bytes of x, least significant first, as BMP fields need: Le(v,
// 0xF800, 4) appends 00 F8 00 00. Higher bits are dropped, so the 2-byte fields take the low half.
// `bytes` must not exceed 4, the width of x.
void Le(std::vector<std::uint8_t>& v, std::uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// A BMP with an info header of `headerSize` bytes (12 = core header).
std::vector<std::uint8_t> Bmp(int headerSize, int width, int height, int bpp, std::uint32_t compression,
                              const std::vector<std::uint8_t>& extra, const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> h;
  // The pixels follow the 14-byte file header, the info header and `extra`, which holds the
  // palette or the colour masks. For core8.bmp this is 14 + 12 + 768 = 794.
  const std::uint32_t offset = 14 + headerSize + static_cast<std::uint32_t>(extra.size());
  h.push_back('B');
  h.push_back('M');
  Le(h, offset + static_cast<std::uint32_t>(pixels.size()), 4);
  Le(h, 0, 4);
  Le(h, offset, 4);
  Le(h, static_cast<std::uint32_t>(headerSize), 4);
  // The core header has 16-bit sides and no compression field, so `compression` has no effect when
  // headerSize is 12.
  if (headerSize == 12) {
    Le(h, static_cast<std::uint32_t>(width), 2);
    Le(h, static_cast<std::uint32_t>(height), 2);
    Le(h, 1, 2);
    Le(h, static_cast<std::uint32_t>(bpp), 2);
  } else {
    // The casts keep the two's complement bits. A height of -3 is stored as FD FF FF FF, which
    // marks a BMP whose rows run from top to bottom.
    Le(h, static_cast<std::uint32_t>(width), 4);
    Le(h, static_cast<std::uint32_t>(height), 4);
    Le(h, 1, 2);
    Le(h, static_cast<std::uint32_t>(bpp), 2);
    Le(h, compression, 4);
    Le(h, static_cast<std::uint32_t>(pixels.size()), 4);
    Le(h, 2835, 4);
    Le(h, 2835, 4);
    Le(h, 0, 4);
    Le(h, 0, 4);
    while (h.size() < 14u + static_cast<std::size_t>(headerSize)) h.push_back(0);
  }
  // The order must match `offset` above: first whatever belongs between header and pixels, then
  // the pixels.
  h.insert(h.end(), extra.begin(), extra.end());
  h.insert(h.end(), pixels.begin(), pixels.end());
  return h;
}

// Entries are blue, green, red, with a fourth zero byte for the info headers; the core header uses
// three bytes. The values wrap at 256: entry 2 is 74, 182, 229, and entry 20 has red 255 - 260 =
// -5, stored as 251.
std::vector<std::uint8_t> Palette(int entries, int entrySize) {
  std::vector<std::uint8_t> p;
  for (int i = 0; i < entries; ++i) {
    p.push_back(static_cast<std::uint8_t>(i * 37));
    p.push_back(static_cast<std::uint8_t>(i * 91));
    p.push_back(static_cast<std::uint8_t>(255 - i * 13));
    if (entrySize == 4) p.push_back(0);
  }
  return p;
}

// The height must be positive here. For a top-down picture the caller passes the negative height
// to Bmp alone.
std::vector<std::uint8_t> Rows(int width, int height, int bpp) {
  // BMP rows are padded to whole groups of 4 bytes. 13 pixels of 1 bit give (13 + 31) / 32 = 1
  // group, 4 bytes; 5 pixels of 8 bits give (40 + 31) / 32 = 2 groups, 8 bytes.
  const int stride = ((width * bpp + 31) / 32) * 4;
  std::vector<std::uint8_t> v(static_cast<std::size_t>(stride) * height);
  // 29 is odd, so 256 bytes in a row all differ. The padding bytes are filled too, so a reader
  // that took them for pixels would show it.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 29 + 7);
  return v;
}

// One file comes from the program's own BMP writer. The others are put together by Bmp, which can
// give headers, depths and compressions a single writer would not.
void BmpSeeds() {
  pictures::TBitmap written;
  written.SetSize(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) written.Canvas.SetPixel(x, y, platform::RGB(x * 30, y * 50, 200));
  const fs::path saved = Root / "bmp" / "written24.bmp";
  // SaveToFile gets a full path and does not go through Put, so the directory has to be made here.
  fs::create_directories(saved.parent_path());
  written.SaveToFile(saved.string());

  Put("bmp", "core8.bmp", Bmp(12, 5, 3, 8, 0, Palette(256, 3), Rows(5, 3, 8)));
  Put("bmp", "info1.bmp", Bmp(40, 13, 3, 1, 0, Palette(2, 4), Rows(13, 3, 1)));
  Put("bmp", "info4.bmp", Bmp(40, 5, 3, 4, 0, Palette(16, 4), Rows(5, 3, 4)));
  // Only the header gets the negative height; Rows still needs the count of rows, 3.
  Put("bmp", "topdown8.bmp", Bmp(40, 5, -3, 8, 0, Palette(256, 4), Rows(5, 3, 8)));
  Put("bmp", "rgb16.bmp", Bmp(40, 5, 3, 16, 0, {}, Rows(5, 3, 16)));
  // Red, green and blue masks of 5, 6 and 5 bits. With compression 3 and a 40-byte header they
  // stand between header and pixels, where a palette would be, so they are passed as `extra`.
  std::vector<std::uint8_t> masks565;
  Le(masks565, 0xF800, 4);
  Le(masks565, 0x07E0, 4);
  Le(masks565, 0x001F, 4);
  Put("bmp", "fields16.bmp", Bmp(40, 5, 3, 16, 3, masks565, Rows(5, 3, 16)));
  Put("bmp", "rgb32.bmp", Bmp(40, 4, 3, 32, 0, {}, Rows(4, 3, 32)));
  // V4 and V5 headers carry their masks inside the header.
  std::vector<std::uint8_t> v5 = Bmp(124, 4, 3, 32, 3, {}, Rows(4, 3, 32));
  // Red, green and blue masks that leave the lowest byte of each pixel unused. They go to bytes 54
  // to 65 of the file, 40 bytes into the info header, over the zeros Bmp filled in.
  const std::uint32_t m[3] = {0x0000FF00, 0x00FF0000, 0xFF000000};
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 4; ++b) v5[14 + 40 + 4 * k + b] = static_cast<std::uint8_t>(m[k] >> (8 * b));
  Put("bmp", "v5fields32.bmp", v5);
  Put("bmp", "v4_24.bmp", Bmp(108, 3, 2, 24, 0, {}, Rows(3, 2, 24)));
  // RLE8: a run, an absolute run, a delta, line ends, the end mark.
  const std::vector<std::uint8_t> rle8 = {3, 1, 0, 3, 4, 5, 6, 0, 0, 0, 0, 2, 1, 0, 2, 9, 0, 0, 0, 1};
  // The first row is a run of three 1s, then the literal pixels 4, 5, 6: six pixels, the full
  // width. A literal run of odd length needs the zero byte after it to end on an even offset.
  Put("bmp", "rle8.bmp", Bmp(40, 6, 3, 8, 1, Palette(16, 4), rle8));
  // Here each byte holds two pixels. {4, 0x12} is 1, 2, 1, 2 and {0, 3, 0x34, 0x50} the literal 3,
  // 4, 5, together the width of 7. {5, 0x67} starts the second row with 6, 7, 6, 7, 6.
  const std::vector<std::uint8_t> rle4 = {4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 5, 0x67, 0, 0, 0, 2, 1, 0, 1, 0x88, 0, 1};
  Put("bmp", "rle4.bmp", Bmp(40, 7, 3, 4, 2, Palette(16, 4), rle4));
}

// A small JPEG from libjpeg; `components` 1 or 3.
std::vector<std::uint8_t> Jpeg(int width, int height, int components, bool progressive, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the program on an error, so no failure has to be handled
  // below.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer of size 0 makes jpeg_mem_dest allocate with malloc and grow the buffer as
  // needed. The memory belongs to this function, which frees it at the end.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first. Quality and progression
  // come after, since jpeg_set_defaults would overwrite them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * components);
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < components; ++k)
        row[static_cast<std::size_t>(x) * components + k] = static_cast<std::uint8_t>((x * 16) ^ (y * 8) ^ (k * 90));
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Finishing writes the last bytes and sets `out` and `outSize` to their final values, so the
  // copy must come after it.
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + outSize);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

void JpegSeeds() {
  // Sides such as 17 and 9 are no multiples of 8, so the last blocks of rows and columns are only
  // partly covered by the picture.
  Put("jpeg", "colour.jpg", Jpeg(17, 9, 3, false, 50));
  Put("jpeg", "grey.jpg", Jpeg(9, 17, 1, false, 50));
  Put("jpeg", "progressive.jpg", Jpeg(16, 16, 3, true, 40));
  // One scan more than the reader takes: the last one repeated, and a valid
  // progression of single coefficients.
  Put("jpeg", "scan-bomb.jpg", WithScans(Jpeg(8, 8, 1, true, 40), 501));
  Put("jpeg", "scan-limit.jpg", MakePlainJpeg(8, 8, 1, true, true, 501));
}

void TextSeeds() {
  // The list holds both ends of the 32-bit range, the hexadecimal prefixes, and texts with an
  // inner space or nothing at all.
  const char* integers[] = {"12", "  -2147483648", "2147483647", "$7FFFFFFF", "0x1f", "X10", "+7", "1 2", ""};
  const char* reals[] = {"22.7", "-1.5e3", ".5", "5.", "1e308", "  +0.000001", "1.5e-320", "1,5"};
  const char* angles[] = {"22.7", "22,7", "-5d30m", "10d30'15\"", "5h30min15s", "1h2m3s", "12g", "-0.5e1d"};
  // The numbering starts again for each target. A text inserted in the middle of a list renames
  // the seeds after it, so new ones are best added at the end.
  int n = 0;
  for (const char* s : integers) PutText("parse_integer", "seed" + std::to_string(n++), s);
  n = 0;
  for (const char* s : reals) PutText("parse_real", "seed" + std::to_string(n++), s);
  n = 0;
  for (const char* s : angles) PutText("parse_angle", "seed" + std::to_string(n++), s);

  // Exposure times: the time difference as 4 little-endian bytes, then the text.
  const std::pair<std::int32_t, const char*> times[] = {
      {150, "8:00:00"}, {0, "23:58"},          {-150, "0:01:00"},          {60, "8"},
      {0, "12:30:15.5"}, {0, "25:61:61"},        {-1, "0:00:00.000000001"}, {150, "23:59:59.999999999"},
      {0, "-0:30:00"},   {0, "8:00:00.1234567890"}};
  n = 0;
  for (const auto& [difference, text] : times) {
    std::vector<std::uint8_t> bytes;
    // The cast keeps the bits of a negative difference: -150 becomes 6A FF FF FF. The target
    // copies these four bytes straight into an int32, which reads them back on a little-endian
    // machine.
    Le(bytes, static_cast<std::uint32_t>(difference), 4);
    bytes.insert(bytes.end(), text, text + std::strlen(text));
    Put("exposure_time", "seed" + std::to_string(n++), bytes);
  }

  // Names: a newline that would forge a line, escape sequences, bytes that
  // are not UTF-8, a C1 control in UTF-8, "%".
  const char* const names[] = {"/photos/Ostel0800.jpg", "fake.jpg\nvenusfit: x.jpg: injected",
                               "\x1b]0;owned\x07\x1b[2J.jpg", "caf\xE9 \xC2\x9B 100%.jpg", "\xF0\x9F\x8C\x9E\xED\xA0\x80"};
  n = 0;
  for (const char* s : names) PutText("names", "seed" + std::to_string(n++), s);

  PutText("replay", "measure.replay",
          "# a measurement\nopen examples/Ostel0800.jpg\nanswer 2\nok\nanswer 8:00:00\ncancel\n"
          "key Right 25\nkey PageUp\nkey Shift+F1\nkey Ctrl+C\ntype a\xC3\xA4+-\nkey Return\n");
  // The same kind of script with CR LF line ends, and an answer without text.
  PutText("replay", "keys.replay", "key F12 3\r\nkey Ctrl+Shift+C\r\nkey Alt+F1\r\nkey p\r\nkey Escape\r\nanswer\r\n");
  PutText("replay", "bad.replay", "open\nkey Nothing\nkey F13\nkey a 0\nwhat\n");
  PutText("replay", "mouse.replay",
          "drag 250 500 266 484\nwheel -7\nkey BackSpace\nwheel 3\ndrag -5 +5 1000000 0\nkey Backspace 2\n"
          "drag 1 2 3\nwheel 0\nwheel 1 2\ndrag 1 2 3 4x\n");
  // A line one byte beyond the longest a replay may hold.
  PutText("replay", "too-long-line.replay", "ok\r\ntype " + std::string(65536 - 4, 'w') + "\n");
  // An error, then open lines: the first answers the dialog that comes back.
  PutText("replay", "error-then-open.replay",
          "ok\nopen damaged.jpg\nopen Ostel0800.jpg\nopen ../Ostel0800.jpg\nok\nkey Return\n");
}

void GifSeeds() {
  // width, its scale (low four bits set: large; bit 1: medium; else small),
  // height, its scale, mode (mask, row source), origin x, y, unused; then
  // the pixels.
  Put("gif", "8x1.gif-in", {8, 0, 1, 0, 0x03, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2});
  // Mode 0x83 selects the row source by its high bit and the mask 0xFF by its low two bits. The
  // first seed, with 0x03, has the same mask but goes through the pixel source.
  Put("gif", "4x2.gif-in", {4, 0, 2, 0, 0x83, 0, 0, 0, 0, 1, 2, 3, 3, 2, 1, 0});
  // 1400 x 1200: cut to 1280 x 1024.
  Put("gif", "wide.gif-in", {200, 0x0F, 200, 0x0F, 0x01, 3, 250, 0, 1, 0, 0, 1, 1, 1, 0});
  // Scale 2 takes the sides as they stand, 200 x 150. Mode 0x82 means the row source and the mask
  // 0x0F, so 16 colours.
  std::vector<std::uint8_t> noisy = {200, 2, 150, 2, 0x82, 0, 0, 0};
  // The product wraps in unsigned arithmetic, and bits 13 to 20 of it are kept. The target repeats
  // these 512 bytes over the 30000 pixels.
  for (int i = 0; i < 512; ++i) noisy.push_back(static_cast<std::uint8_t>((i * 2654435761u) >> 13));
  Put("gif", "noisy.gif-in", noisy);
}

}  // namespace

void PngSeeds() {
  using pictures::Noise;
  using pictures::WritePng;
  pictures::PngOptions interlaced;
  interlaced.Interlaced = true;
  pictures::PngOptions linear;
  linear.Gamma = 1.0;
  Put("png", "grey8-interlaced.png", WritePng(Noise(7, 5, 1, 8), interlaced));
  Put("png", "rgb16.png", WritePng(Noise(9, 4, 3, 16)));
  // The photograph target finds the reader from the content, so it gets a picture of several
  // formats as well.
  Put("photograph", "rgb16.png", WritePng(Noise(9, 4, 3, 16)));
  Put("png", "rgba8.png", WritePng(Noise(6, 6, 4, 8)));
  Put("png", "greyalpha16-interlaced.png", WritePng(Noise(5, 9, 2, 16), interlaced));
  Put("png", "grey1.png", WritePng(Noise(9, 3, 1, 1)));
  Put("png", "grey16-linear.png", WritePng(Noise(4, 4, 1, 16), linear));
  std::vector<std::uint8_t> palette;
  // 16 colours of three bytes, enough for each index 4 bits can hold. The largest value is 47 * 5
  // = 235, so none wraps.
  for (int i = 0; i < 16 * 3; ++i) palette.push_back(static_cast<std::uint8_t>(i * 5));
  Put("png", "palette4.png", WritePng(Noise(5, 5, 1, 4), {}, palette));
}

void TiffSeeds() {
  using pictures::Noise;
  using pictures::WriteTiff;
  pictures::TiffOptions o;
  Put("tiff", "grey8.tif", WriteTiff(Noise(7, 5, 1, 8), o));
  o.Compression = COMPRESSION_LZW;
  o.Tiled = true;
  Put("tiff", "rgb16-lzw-tiles.tif", WriteTiff(Noise(20, 18, 3, 16), o));
  Put("photograph", "rgb16-lzw-tiles.tif", WriteTiff(Noise(20, 18, 3, 16), o));
  // `o` is reused, so it is reset before the next picture; otherwise the tiles and the compression
  // would carry over.
  o = {};
  o.Compression = COMPRESSION_ADOBE_DEFLATE;
  o.Separate = true;
  Put("tiff", "rgba8-deflate-planes.tif", WriteTiff(Noise(6, 7, 4, 8), o));
  o = {};
  o.Compression = COMPRESSION_PACKBITS;
  o.BigEndian = true;
  o.MinIsWhite = true;
  Put("tiff", "grey16-packbits-be.tif", WriteTiff(Noise(9, 4, 1, 16), o));
  o = {};
  o.Orientation = 6;
  o.MorePages = 1;
  o.DateTimeOriginal = "2012:06:06 01:23:45";
  o.OffsetTimeOriginal = "+10:00";
  Put("tiff", "turned-exif-2pages.tif", WriteTiff(Noise(5, 3, 3, 8), o));
}

void FitsSeeds() {
  // Spreads n values between low and high in a scattered order. As 37 and 101 have no common
  // factor, 101 values in a row are all different. The first is low; the one at i = 30 is high,
  // since 1110 % 101 = 100.
  auto values = [](int n, double low, double high) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(low + (high - low) * ((i * 37) % 101) / 100.0);
    return v;
  };
  pictures::FitsOptions o;
  o.Bitpix = 8;
  Put("fits", "bitpix8.fits", pictures::WriteFits(values(6 * 4, 0, 255), 6, 4, o));
  o.Bitpix = 16;
  // FITS has only signed 16-bit samples. With a zero point of 32768 the values 0 to 65535 are
  // stored as -32768 to 32767.
  o.Bzero = 32768;
  o.DateObs = "2012-06-06T01:23:45.5";
  Put("fits", "unsigned16-date.fits", pictures::WriteFits(values(5 * 7, 0, 65535), 5, 7, o));
  Put("photograph", "unsigned16-date.fits", pictures::WriteFits(values(5 * 7, 0, 65535), 5, 7, o));
  o = {};
  o.Bitpix = -32;
  std::vector<double> floats = values(8 * 3, -1, 2);
  // One undefined sample among numbers, in the fifth column of the first row written.
  floats[4] = std::nan("");
  Put("fits", "float-nan.fits", pictures::WriteFits(floats, 8, 3, o));
  o = {};
  o.Bitpix = 32;
  o.Planes = 3;
  Put("fits", "int32-colour.fits", pictures::WriteFits(values(4 * 3 * 3, -5e5, 5e5), 4, 3, o));
  o = {};
  o.Bitpix = -64;
  o.InExtension = true;
  o.DateObs = "2004-06-08";
  o.TimeObs = "05:13:29";
  Put("fits", "double-extension.fits", pictures::WriteFits(values(3 * 5, 0, 1), 3, 5, o));
  // Each sample equals the BLANK value given below, so the picture has no defined pixel at all.
  std::vector<std::int16_t> rows(6 * 2, 100);
  Put("fits", "hand-blank.fits", pictures::HandFits(6, 2, rows, {"BLANK   =                  100"}));
}

void ExifSeeds() {
  pictures::ExifOptions o;
  o.Orientation = 6;
  o.DateTimeOriginal = "2012:06:06 10:23:45";
  o.SubSecTimeOriginal = "25";
  o.OffsetTimeOriginal = "+10:00";
  const pictures::Bytes block = pictures::ExifBlock(o);
  Put("exif", "camera.jpg", pictures::WriteJpeg(pictures::Noise(8, 8, 3, 8), block, 30));
  Put("photograph", "turned-camera.jpg", pictures::WriteJpeg(pictures::Noise(13, 7, 3, 8), block, 30));
  // The exif target puts "Exif" and two zero bytes before its input, so the block is stored
  // without its first six bytes.
  Put("exif", "block.exif", pictures::Bytes(block.begin() + 6, block.end()));
  o = {};
  o.Orientation = 3;
  o.OffsetTime = "-03:30";
  // Blanks between the colons are how EXIF writes an unknown time.
  o.DateTimeOriginal = "    :  :     :  :  ";
  Put("exif", "blank-time.exif", pictures::ExifBlock(o));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  // Must come before the calls below, which write under it. Their own order does not matter, since
  // no two of them write the same file.
  Root = argv[1];
  BmpSeeds();
  JpegSeeds();
  TextSeeds();
  GifSeeds();
  PngSeeds();
  TiffSeeds();
  FitsSeeds();
  ExifSeeds();
  return 0;
}
