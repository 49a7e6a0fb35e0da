/*
 * Turns a linear 16-bit grey channel into the complete bytes of a PNG, TIFF or FITS file, built in
 * memory rather than on disk. PNG and TIFF samples first pass through Encoded, and the statement
 * about the curve is chosen separately, so sRGB samples may go out with no word about them; FITS
 * takes the linear samples as they are. Each library writes by its own route: an append callback
 * for libpng, a seekable buffer for libtiff, a growing malloc block for cfitsio. A failure caught
 * on the way is thrown as std::runtime_error.
 */
#include "tools/scene_files.h"

#include <fitsio.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace scene {
namespace {

// libpng writes strictly forward, so appending is enough; the io pointer is the vector that Png16
// handed to png_set_write_fn.
void PngAppend(png_structp png, png_bytep data, std::size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void PngFlush(png_structp) {}

// The samples under a curve: linear as they are, else through the sRGB
// curve by table.
imageio::Channel Encoded(const imageio::Channel& linear, Curve curve) {
  if (curve == Curve::Linear) return linear;
  // One entry for each 16-bit value, so any sample can index the table without a check. Sample 100
  // is v = 0.001526, on the straight part of the curve, and becomes 100 * 12.92 = 1292.
  std::vector<std::uint16_t> encode(65536);
  for (std::size_t i = 0; i < encode.size(); ++i) {
    const double v = static_cast<double>(i) / 65535.0;
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    encode[i] = static_cast<std::uint16_t>(std::lround(std::clamp(e, 0.0, 1.0) * 65535.0));
  }
  imageio::Channel out = linear;
  for (std::uint16_t& v : out.Samples) v = encode[v];
  return out;
}

// What a PNG states about its curve.
struct PngStatement {
  Curve C;
  Statement S;
  // Borrowed from Png16, which keeps it alive during the write; empty unless S is Icc.
  const std::vector<std::uint8_t>* Profile;
};

// Big-endian rows for libpng, written one at a time; libpng's longjmp stays
// in this function, which holds no objects with destructors.
bool PngRows(png_structp png, png_infop info, const imageio::Channel* c, const PngStatement* st, png_bytep row) {
  // A libpng error at any later call jumps back here with a non-zero value, and the caller then
  // destroys the structs. The row buffer comes from the caller because a jump would skip a
  // vector's destructor.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(c->Width), static_cast<png_uint_32>(c->Height), 16,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (st->S == Statement::Tag && st->C == Curve::Linear) png_set_gAMA(png, info, 1.0);
  if (st->S == Statement::Tag && st->C == Curve::Srgb) {
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_gAMA_fixed(png, info, 45455);  // 1/2.2, which the sRGB chunk goes with
  }
  if (st->S == Statement::Icc)
    png_set_iCCP(png, info, st->C == Curve::Linear ? "Linear grey" : "sRGB grey", PNG_COMPRESSION_TYPE_BASE,
                 st->Profile->data(), static_cast<png_uint_32>(st->Profile->size()));
  // The header chunks go out here, so the curve's statement has to be set before this call.
  png_write_info(png, info);
  for (int y = 0; y < c->Height; ++y) {
    const std::uint16_t* src = c->Row(y);
    for (int x = 0; x < c->Width; ++x) {
      row[2 * x] = static_cast<png_byte>(src[x] >> 8);
      row[2 * x + 1] = static_cast<png_byte>(src[x] & 0xFF);
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

// A growable file in memory for libtiff, which goes back to patch offsets and so needs a position
// as well as the bytes.
struct TiffBuffer {
  std::vector<std::uint8_t> Data;
  toff_t Pos = 0;
};
tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* t = static_cast<TiffBuffer*>(h);
  // At or past the end nothing is left; returning here also keeps the subtraction below from
  // wrapping.
  if (t->Pos >= t->Data.size()) return 0;
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), t->Data.size() - t->Pos);
  std::memcpy(buf, t->Data.data() + t->Pos, count);
  t->Pos += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t TiffWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* t = static_cast<TiffBuffer*>(h);
  // Grows only when the write runs past the end, so rewriting earlier bytes keeps what follows
  // them. A gap left by a seek past the end is filled with zeros.
  if (t->Pos + static_cast<std::size_t>(n) > t->Data.size()) t->Data.resize(t->Pos + static_cast<std::size_t>(n));
  std::memcpy(t->Data.data() + t->Pos, buf, static_cast<std::size_t>(n));
  t->Pos += static_cast<toff_t>(n);
  return n;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* t = static_cast<TiffBuffer*>(h);
  // toff_t is unsigned: a negative offset arrives wrapped, and the addition wraps it back to the
  // right position.
  t->Pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? t->Pos : t->Data.size()) + off;
  return t->Pos;
}
// Nothing to release: the buffer belongs to Tiff16, which reads it after the close.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffBuffer*>(h)->Data.size(); }
// 0 says that mapping is not available, so libtiff uses the read callback.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

std::vector<std::uint8_t> GreyProfile(Curve curve) {
  // The sRGB curve as ICC's parametric type 4: (a x + b)^g above d, c x below.
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* tone = curve == Curve::Linear ? cmsBuildGamma(nullptr, 1.0) : cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsHPROFILE profile = tone ? cmsCreateGrayProfile(cmsD50_xyY(), tone) : nullptr;
  // The profile holds its own copy of the curve, so this one can go already.
  if (tone) cmsFreeToneCurve(tone);
  cmsUInt32Number size = 0;
  std::vector<std::uint8_t> bytes;
  // With no buffer the call only reports the size needed; the second call below fills the bytes.
  bool ok = profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0;
  if (ok) {
    bytes.resize(size);
    ok = cmsSaveProfileToMem(profile, bytes.data(), &size);
  }
  if (profile) cmsCloseProfile(profile);
  if (!ok) throw std::runtime_error("lcms2 could not make the grey profile");
  return bytes;
}

std::vector<std::uint8_t> Png16(const imageio::Channel& linear, Curve curve, Statement statement) {
  const imageio::Channel samples = Encoded(linear, curve);
  const std::vector<std::uint8_t> profile = statement == Statement::Icc ? GreyProfile(curve) : std::vector<std::uint8_t>{};
  const PngStatement st{curve, statement, &profile};
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) throw std::runtime_error("out of memory for the PNG writer");
  png_set_write_fn(png, &out, PngAppend, PngFlush);
  std::vector<png_byte> row(static_cast<std::size_t>(linear.Width) * 2);
  const bool ok = PngRows(png, info, &samples, &st, row.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("libpng could not write the picture");
  return out;
}

std::vector<std::uint8_t> Tiff16(const imageio::Channel& linear, Curve curve, Statement statement) {
  const imageio::Channel samples = Encoded(linear, curve);
  TiffBuffer buffer;
  TIFF* tif = TIFFClientOpen("scene.tif", "wl", &buffer, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                             TiffUnmap);
  if (!tif) throw std::runtime_error("libtiff could not open the picture for writing");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(linear.Width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(linear.Height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  // Stays empty unless the statement is Tag. libtiff takes one table of 2^16 entries for a single
  // 16-bit sample, so the bits and samples per pixel are set before it.
  std::vector<std::uint16_t> transfer;
  if (statement == Statement::Tag) {
    // The light of each sample value, full scale 65535.
    transfer.resize(65536);
    for (std::size_t i = 0; i < transfer.size(); ++i) {
      const double e = static_cast<double>(i) / 65535.0;
      // The inverse of the curve in Encoded: entry 1292 gives 1292 / 12.92 = 100, the linear
      // sample it came from.
      const double v = curve == Curve::Linear ? e : e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
      transfer[i] = static_cast<std::uint16_t>(std::lround(v * 65535.0));
    }
    TIFFSetField(tif, TIFFTAG_TRANSFERFUNCTION, transfer.data());
  }
  if (statement == Statement::Icc) {
    const std::vector<std::uint8_t> profile = GreyProfile(curve);
    // libtiff copies the profile, which is gone at the end of this block.
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
  }
  // TIFFWriteScanline takes a non-const buffer and may swap bytes in place, so it gets a copy of
  // each row.
  std::vector<std::uint16_t> row(static_cast<std::size_t>(linear.Width));
  bool ok = true;
  for (int y = 0; y < linear.Height && ok; ++y) {
    std::copy_n(samples.Row(y), linear.Width, row.data());
    ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  // Closing writes out the pending strip and the directory, so buffer.Data is complete only after
  // this.
  TIFFClose(tif);
  if (!ok) throw std::runtime_error("libtiff could not write the picture");
  return buffer.Data;
}

std::vector<std::uint8_t> Fits16(const imageio::Channel& linear) {
  // One FITS block, which is also the step by which the memory grows.
  std::size_t size = 2880;
  void* memory = std::malloc(size);
  if (!memory) throw std::runtime_error("out of memory for the FITS writer");
  fitsfile* f = nullptr;
  int status = 0;
  // cfitsio keeps the addresses of memory and size and updates both when it reallocates, so the
  // two variables must outlive the file, and the block must come from malloc.
  ffimem(&f, &memory, &size, 2880, std::realloc, &status);
  long axes[2] = {linear.Width, linear.Height};
  ffcrim(f, USHORT_IMG, 2, axes, &status);
  // FITS's first row is the bottom one.
  for (int y = 0; y < linear.Height && status == 0; ++y) {
    // Pixels are numbered from 1 through the whole image. At 2000 x 1500, row 0 starts at 1499 *
    // 2000 + 1 = 2998001 and row 1499 at 1.
    const LONGLONG first = static_cast<LONGLONG>(linear.Height - 1 - y) * linear.Width + 1;
    ffppr(f, TUSHORT, first, linear.Width, const_cast<std::uint16_t*>(linear.Row(y)), &status);
  }
  // Closes the file even after an earlier error, but leaves the memory block to this function.
  ffclos(f, &status);
  if (status) {
    std::free(memory);
    // Empties cfitsio's global message stack, so that old messages do not turn up with a later
    // error.
    ffcmsg();
    throw std::runtime_error("cfitsio could not write the picture: status " + std::to_string(status));
  }
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
  std::free(memory);
  return out;
}

}  // namespace scene
