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

void PngAppend(png_structp png, png_bytep data, std::size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void PngFlush(png_structp) {}

// Big-endian rows for libpng, written one at a time; libpng's longjmp stays
// in this function, which holds no objects with destructors.
// What a PNG states about its curve: gAMA 1.0, an ICC profile, or nothing.
struct PngStatement {
  bool Gamma1 = false;
  const std::vector<std::uint8_t>* Profile = nullptr;
};

bool PngRows(png_structp png, png_infop info, const imageio::Channel* c, png_bytep row, const std::uint16_t* encode,
             const PngStatement* stated) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(c->Width), static_cast<png_uint_32>(c->Height), 16,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (stated->Gamma1) png_set_gAMA(png, info, 1.0);
  if (stated->Profile)
    png_set_iCCP(png, info, "scene", PNG_COMPRESSION_TYPE_BASE, stated->Profile->data(),
                 static_cast<png_uint_32>(stated->Profile->size()));
  png_write_info(png, info);
  for (int y = 0; y < c->Height; ++y) {
    const std::uint16_t* src = c->Row(y);
    for (int x = 0; x < c->Width; ++x) {
      const std::uint16_t v = encode ? encode[src[x]] : src[x];
      row[2 * x] = static_cast<png_byte>(v >> 8);
      row[2 * x + 1] = static_cast<png_byte>(v & 0xFF);
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

struct TiffBuffer {
  std::vector<std::uint8_t> Data;
  toff_t Pos = 0;
};
tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* t = static_cast<TiffBuffer*>(h);
  if (t->Pos >= t->Data.size()) return 0;
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), t->Data.size() - t->Pos);
  std::memcpy(buf, t->Data.data() + t->Pos, count);
  t->Pos += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t TiffWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* t = static_cast<TiffBuffer*>(h);
  if (t->Pos + static_cast<std::size_t>(n) > t->Data.size()) t->Data.resize(t->Pos + static_cast<std::size_t>(n));
  std::memcpy(t->Data.data() + t->Pos, buf, static_cast<std::size_t>(n));
  t->Pos += static_cast<toff_t>(n);
  return n;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* t = static_cast<TiffBuffer*>(h);
  t->Pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? t->Pos : t->Data.size()) + off;
  return t->Pos;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffBuffer*>(h)->Data.size(); }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

std::vector<std::uint8_t> WritePng(const imageio::Channel& linear, const std::uint16_t* encode,
                                   const PngStatement& stated) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) throw std::runtime_error("out of memory for the PNG writer");
  png_set_write_fn(png, &out, PngAppend, PngFlush);
  std::vector<png_byte> row(static_cast<std::size_t>(linear.Width) * 2);
  const bool ok = PngRows(png, info, &linear, row.data(), encode, &stated);
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("libpng could not write the picture");
  return out;
}

// Linear 16-bit values -> the curve's stored values.
std::vector<std::uint16_t> Encoding(FileCurve curve) {
  std::vector<std::uint16_t> encode(65536);
  for (std::size_t i = 0; i < encode.size(); ++i) {
    const double v = static_cast<double>(i) / 65535.0;
    double e = v;
    if (curve == FileCurve::Srgb) e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    if (curve == FileCurve::Gamma18) e = std::pow(v, 1 / 1.8);
    encode[i] = static_cast<std::uint16_t>(std::lround(std::clamp(e, 0.0, 1.0) * 65535.0));
  }
  return encode;
}

// A grey ICC profile of the curve, as lcms2 writes it.
std::vector<std::uint8_t> GreyProfile(FileCurve curve) {
  cmsToneCurve* tone = nullptr;
  if (curve == FileCurve::Srgb) {
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    tone = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  } else {
    tone = cmsBuildGamma(nullptr, curve == FileCurve::Gamma18 ? 1.8 : 1.0);
  }
  cmsHPROFILE profile = tone ? cmsCreateGrayProfile(cmsD50_xyY(), tone) : nullptr;
  if (tone) cmsFreeToneCurve(tone);
  cmsUInt32Number size = 0;
  std::vector<std::uint8_t> out;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    out.resize(size);
    if (!cmsSaveProfileToMem(profile, out.data(), &size)) out.clear();
  }
  if (profile) cmsCloseProfile(profile);
  if (out.empty()) throw std::runtime_error("lcms2 could not write the profile");
  return out;
}

std::vector<std::uint8_t> WriteTiff(const imageio::Channel& linear, const std::vector<std::uint16_t>& encode,
                                    const std::vector<std::uint8_t>* profile) {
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
  if (profile) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile->size()), profile->data());
  std::vector<std::uint16_t> row(static_cast<std::size_t>(linear.Width));
  bool ok = true;
  for (int y = 0; y < linear.Height && ok; ++y) {
    const std::uint16_t* src = linear.Row(y);
    for (int x = 0; x < linear.Width; ++x) row[x] = encode[src[x]];
    ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  TIFFClose(tif);
  if (!ok) throw std::runtime_error("libtiff could not write the picture");
  return buffer.Data;
}

}  // namespace

std::vector<std::uint8_t> Png16(const imageio::Channel& linear) { return WritePng(linear, nullptr, {true, nullptr}); }

// The sRGB curve, so that a reader undoing it gets the linear light back.
std::vector<std::uint8_t> Tiff16(const imageio::Channel& linear) {
  return WriteTiff(linear, Encoding(FileCurve::Srgb), nullptr);
}

std::vector<std::uint8_t> Png16As(const imageio::Channel& linear, FileCurve curve, Statement statement) {
  const std::vector<std::uint8_t> profile = statement == Statement::Profile ? GreyProfile(curve) : std::vector<std::uint8_t>();
  return WritePng(linear, Encoding(curve).data(), {false, profile.empty() ? nullptr : &profile});
}

std::vector<std::uint8_t> Tiff16As(const imageio::Channel& linear, FileCurve curve, Statement statement) {
  const std::vector<std::uint8_t> profile = statement == Statement::Profile ? GreyProfile(curve) : std::vector<std::uint8_t>();
  return WriteTiff(linear, Encoding(curve), profile.empty() ? nullptr : &profile);
}

std::vector<std::uint8_t> Fits16(const imageio::Channel& linear) {
  std::size_t size = 2880;
  void* memory = std::malloc(size);
  if (!memory) throw std::runtime_error("out of memory for the FITS writer");
  fitsfile* f = nullptr;
  int status = 0;
  ffimem(&f, &memory, &size, 2880, std::realloc, &status);
  long axes[2] = {linear.Width, linear.Height};
  ffcrim(f, USHORT_IMG, 2, axes, &status);
  // FITS's first row is the bottom one.
  for (int y = 0; y < linear.Height && status == 0; ++y) {
    const LONGLONG first = static_cast<LONGLONG>(linear.Height - 1 - y) * linear.Width + 1;
    ffppr(f, TUSHORT, first, linear.Width, const_cast<std::uint16_t*>(linear.Row(y)), &status);
  }
  ffclos(f, &status);
  if (status) {
    std::free(memory);
    ffcmsg();
    throw std::runtime_error("cfitsio could not write the picture: status " + std::to_string(status));
  }
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
  std::free(memory);
  return out;
}

}  // namespace scene
