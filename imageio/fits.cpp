#include "imageio/fits.h"

#include <dlfcn.h>
#include <fitsio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "imageio/raster.h"
#include "errors/errors.h"

namespace imageio {

namespace {

#define VENUSFIT_TEXT(x) #x
#define VENUSFIT_SONAME(n) "libcfitsio.so." VENUSFIT_TEXT(n)

// cfitsio, opened when the first FITS file is read rather than at start:
// with the network and TLS libraries it brings, linking it made every start
// of the program some 16 ms slower, whether a FITS file came or not.
struct Cfitsio {
  decltype(&::ffomem) ffomem;
  decltype(&::ffclos) ffclos;
  decltype(&::ffcmsg) ffcmsg;
  decltype(&::ffgerr) ffgerr;
  decltype(&::ffgky) ffgky;
  decltype(&::ffgkey) ffgkey;
  decltype(&::ffgipr) ffgipr;
  decltype(&::ffmahd) ffmahd;
  decltype(&::fits_is_compressed_image) fits_is_compressed_image;
  decltype(&::ffghadll) ffghadll;
  decltype(&::ffgpv) ffgpv;
};

struct LoadedCfitsio {
  Cfitsio Api{};
  std::string Error;  // empty once every function is found
};

template <class F>
void Find(void* library, const char* name, F* f, std::string* error) {
  *f = reinterpret_cast<F>(::dlsym(library, name));
  if (!*f && error->empty()) *error = std::string(VENUSFIT_SONAME(CFITSIO_SONAME) " lacks ") + name;
}

LoadedCfitsio Load() {
  LoadedCfitsio l;
  void* library = ::dlopen(VENUSFIT_SONAME(CFITSIO_SONAME), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    l.Error = why ? why : "cannot open " VENUSFIT_SONAME(CFITSIO_SONAME);
    return l;
  }
  Cfitsio& a = l.Api;
  Find(library, "ffomem", &a.ffomem, &l.Error);
  Find(library, "ffclos", &a.ffclos, &l.Error);
  Find(library, "ffcmsg", &a.ffcmsg, &l.Error);
  Find(library, "ffgerr", &a.ffgerr, &l.Error);
  Find(library, "ffgky", &a.ffgky, &l.Error);
  Find(library, "ffgkey", &a.ffgkey, &l.Error);
  Find(library, "ffgipr", &a.ffgipr, &l.Error);
  Find(library, "ffmahd", &a.ffmahd, &l.Error);
  Find(library, "fits_is_compressed_image", &a.fits_is_compressed_image, &l.Error);
  Find(library, "ffghadll", &a.ffghadll, &l.Error);
  Find(library, "ffgpv", &a.ffgpv, &l.Error);
  return l;  // the library stays open for the rest of the run
}

// The library's functions; raises PictureError naming `name` where the
// library cannot be had.
const Cfitsio& Library(const std::string& name) {
  static const LoadedCfitsio loaded = Load();
  if (!loaded.Error.empty()) throw errors::PictureError(name, "FITS files cannot be read here (" + loaded.Error + ")");
  return loaded.Api;
}

// FITS files come in records of 2880 bytes, and cfitsio reads a memory file
// record by record, past its end when the last one is short.
constexpr std::size_t Record = 2880;

// The file's bytes opened as a cfitsio memory file. cfitsio keeps the
// addresses of Buffer_ and BufferSize_, so the object stays where it is.
// Errors are status codes; the library's message stack is emptied on the
// way out, and nothing is printed.
class FitsFile {
 public:
  FitsFile(const std::vector<std::uint8_t>& bytes, const std::string& name)
      : Lib_(Library(name)), Name_(name), Buffer_(const_cast<std::uint8_t*>(bytes.data())), BufferSize_(bytes.size()), Size_(bytes.size()) {
    if (Size_ % Record != 0) {
      // A file whose last record is short: a copy padded with zeros, so that
      // the library reads only memory it owns. What lies in the padding does
      // not count as data (see ReadLayout).
      Padded_.assign(bytes.begin(), bytes.end());
      Padded_.resize((Size_ / Record + 1) * Record, 0);
      Buffer_ = Padded_.data();
      BufferSize_ = Padded_.size();
    }
    int status = 0;
    if (Lib_.ffomem(&F_, "picture", READONLY, &Buffer_, &BufferSize_, 0, nullptr, &status) != 0) {
      F_ = nullptr;
      throw Damage("cannot read its header", status);
    }
  }
  ~FitsFile() {
    if (F_) {
      int status = 0;
      Lib_.ffclos(F_, &status);
    }
    Lib_.ffcmsg();
  }
  FitsFile(const FitsFile&) = delete;
  FitsFile& operator=(const FitsFile&) = delete;

  fitsfile* F() const { return F_; }
  const Cfitsio& Lib() const { return Lib_; }
  // The file's own size, without padding.
  std::size_t Size() const { return Size_; }

  errors::PictureError Damage(const std::string& what, int status) const {
    char text[FLEN_STATUS] = "";
    if (status) Lib_.ffgerr(status, text);
    Lib_.ffcmsg();
    return errors::PictureError(Damaged(Name_, "FITS", text[0] ? what + ": " + text : what));
  }

 private:
  const Cfitsio& Lib_;
  std::string Name_;
  std::vector<std::uint8_t> Padded_;
  void* Buffer_;
  std::size_t BufferSize_;
  std::size_t Size_;  // of the file itself
  fitsfile* F_ = nullptr;
};

struct Layout {
  int Hdu = 1;
  int Bitpix = 0;
  long Width = 0, Height = 0;
  int Planes = 1;
  double Bzero = 0, Bscale = 1;
  bool HasBlank = false;
  long long Blank = 0;
  std::size_t DataStart = 0;  // of the data unit in the file
};

// A keyword's value, or `fallback` when the header lacks it.
template <class T>
bool Keyword(const FitsFile& file, int type, const char* key, T* value, int* status) {
  if (*status) return false;
  file.Lib().ffgky(file.F(), type, key, value, nullptr, status);
  if (*status == KEY_NO_EXIST) {
    *status = 0;
    file.Lib().ffcmsg();
    return false;
  }
  return *status == 0;
}

// BLANK, read as its text and converted here: cfitsio's own conversion to
// a 64-bit integer overruns a buffer on a long value that is not a number
// (a fortified build then ends the program).
bool BlankKeyword(const FitsFile& file, long long* blank, int* status) {
  if (*status) return false;
  char text[FLEN_VALUE] = "";
  file.Lib().ffgkey(file.F(), "BLANK", text, nullptr, status);
  if (*status == KEY_NO_EXIST) {
    *status = 0;
    file.Lib().ffcmsg();
    return false;
  }
  if (*status) return false;
  const char* begin = text;
  while (*begin == ' ') ++begin;
  const char* end = begin + std::strlen(begin);
  while (end > begin && end[-1] == ' ') --end;
  if (begin < end && *begin == '+') ++begin;
  const std::from_chars_result r = std::from_chars(begin, end, *blank);
  if (begin == end || r.ec != std::errc() || r.ptr != end) *status = BAD_INTKEY;
  return *status == 0;
}

Layout ReadLayout(FitsFile& file, const std::string& name) {
  fitsfile* f = file.F();
  const Cfitsio& lib = file.Lib();
  Layout l;
  int status = 0, naxis = 0;
  long naxes[9] = {0};
  lib.ffgipr(f, 9, &l.Bitpix, &naxis, naxes, &status);
  if (status == 0 && naxis == 0) {
    // An empty primary HDU: the picture is the first extension.
    int type = 0;
    if (lib.ffmahd(f, 2, &type, &status) != 0 || type != IMAGE_HDU) {
      lib.ffcmsg();
      throw errors::PictureError(name, "FITS file without a picture in its primary HDU or first extension");
    }
    l.Hdu = 2;
    lib.ffgipr(f, 9, &l.Bitpix, &naxis, naxes, &status);
  }
  if (status) throw file.Damage("cannot read the image header", status);
  if (lib.fits_is_compressed_image(f, &status)) {
    throw errors::PictureError(name, "tile-compressed FITS pictures are not supported");
  }
  if (naxis < 2 || naxis > 9 || naxes[0] <= 0 || naxes[1] <= 0) {
    throw errors::PictureError(name, "FITS file without a two-dimensional picture");
  }
  for (int i = 2; i < naxis; ++i) {
    if (i == 2 && naxes[2] == 3) {
      l.Planes = 3;
    } else if (naxes[i] != 1) {
      throw errors::PictureError(name, "FITS cube of " + std::to_string(naxes[i]) +
                                   " planes is not supported (one plane, or three for colour)");
    }
  }
  CheckPictureSize(naxes[0], naxes[1], name);
  l.Width = naxes[0];
  l.Height = naxes[1];
  Keyword(file, TDOUBLE, "BZERO", &l.Bzero, &status);
  Keyword(file, TDOUBLE, "BSCALE", &l.Bscale, &status);
  if (l.Bitpix > 0) l.HasBlank = BlankKeyword(file, &l.Blank, &status);
  if (status) throw file.Damage("unreadable scaling keyword", status);
  if (l.Bscale == 0 || !std::isfinite(l.Bscale) || !std::isfinite(l.Bzero)) throw file.Damage("BSCALE or BZERO out of range", 0);
  LONGLONG head = 0, data = 0, end = 0;
  lib.ffghadll(f, &head, &data, &end, &status);
  if (status) throw file.Damage("cannot find the data", status);
  const unsigned long long bytes = static_cast<unsigned long long>(l.Width) * l.Height * l.Planes * (std::abs(l.Bitpix) / 8);
  if (data < 0 || static_cast<unsigned long long>(data) > file.Size() || bytes > file.Size() - data) {
    throw file.Damage("cut short", 0);
  }
  l.DataStart = static_cast<std::size_t>(data);
  return l;
}

class FitsDecoder : public Decoder {
 public:
  FitsDecoder(FileBytes bytes, const std::string& name) : Bytes_(std::move(bytes)), Name_(name) {
    const std::vector<std::uint8_t>& data = *Bytes_;
    if (!SniffFits(data.data(), data.size())) throw errors::PictureError(name, "not a FITS file");
    FitsFile file(data, name);
    Layout_ = ReadLayout(file, name);
    Info_.Format = "FITS";
    Info_.Curve = TransferCurve{TransferCurve::Kind::Linear};
    Info_.SourceBits = std::abs(Layout_.Bitpix);
    Info_.Colour = Layout_.Planes == 3;
    Info_.Time = ReadTime(file);
  }

  int Width() const override { return static_cast<int>(Layout_.Width); }
  int Height() const override { return static_cast<int>(Layout_.Height); }
  const Metadata& Info() const override { return Info_; }

  DisplayImage Display(int factor) override {
    CheckFactor(factor, Name_);
    const Channel channel = Luminance();
    return Layout_.Bitpix == 8 ? GreyDisplay(channel, factor) : StretchedDisplay(channel, factor);
  }

  Channel Luminance() override {
    Channel out;
    out.Width = static_cast<int>(Layout_.Width);
    out.Height = static_cast<int>(Layout_.Height);
    ResizeLarge(out.Samples, static_cast<std::size_t>(out.Width) * out.Height);
    if (Layout_.Bitpix == 8 || Layout_.Bitpix == 16) {
      FullRange(out);
      return out;
    }
    FitsFile file(*Bytes_, Name_);
    int status = 0, type = 0;
    if (Layout_.Hdu != 1 && file.Lib().ffmahd(file.F(), Layout_.Hdu, &type, &status) != 0) {
      throw file.Damage("cannot reach the picture", status);
    }
    OwnRange(file, out);
    return out;
  }

 private:
  // Stored row j (bottom-up) of plane p from element `first`.
  LONGLONG FirstElement(int plane, long row) const {
    return static_cast<LONGLONG>(plane) * Layout_.Width * Layout_.Height + static_cast<LONGLONG>(row) * Layout_.Width + 1;
  }

  // 8 and 16 bits: the stored integers over the type's whole range; BSCALE
  // and BZERO only decide the direction. They are plain big-endian numbers
  // at the data unit's start, which the header check has found inside the
  // file, so they are read straight from its bytes.
  void FullRange(Channel& out) const {
    const std::size_t w = static_cast<std::size_t>(Layout_.Width), h = static_cast<std::size_t>(Layout_.Height);
    const bool bytes = Layout_.Bitpix == 8;
    const std::size_t sampleBytes = bytes ? 1 : 2;
    const std::uint8_t* data = Bytes_->data() + Layout_.DataStart;
    const std::uint16_t flip = Layout_.Bscale < 0 ? 0xFFFF : 0;
    std::vector<std::uint16_t> planes(w * static_cast<std::size_t>(Layout_.Planes));
    std::vector<std::uint8_t> undefined;  // one flag a pixel, made at the first BLANK
    for (std::size_t j = 0; j < h; ++j) {
      const std::size_t y = h - 1 - j;
      for (int p = 0; p < Layout_.Planes; ++p) {
        const std::uint8_t* src = data + (static_cast<std::size_t>(p) * h + j) * w * sampleBytes;
        std::uint16_t* dst = Layout_.Planes == 1 ? out.Samples.data() + y * w : planes.data() + static_cast<std::size_t>(p) * w;
        if (bytes) {
          for (std::size_t x = 0; x < w; ++x) dst[x] = static_cast<std::uint16_t>((src[x] * 257u) ^ flip);
        } else {
          // Two's complement plus 32768 is the top bit turned over.
          for (std::size_t x = 0; x < w; ++x) {
            dst[x] = static_cast<std::uint16_t>(((src[2 * x] << 8) | src[2 * x + 1]) ^ 0x8000 ^ flip);
          }
        }
        if (Layout_.HasBlank) {
          for (std::size_t x = 0; x < w; ++x) {
            const long long stored = bytes ? src[x] : static_cast<std::int16_t>((src[2 * x] << 8) | src[2 * x + 1]);
            if (stored != Layout_.Blank) continue;
            if (undefined.empty()) undefined.assign(out.Samples.size(), 0);
            undefined[y * w + x] = 1;
          }
        }
      }
      if (Layout_.Planes == 3) {
        std::uint16_t* row = out.Samples.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) row[x] = Luma(planes[x], planes[w + x], planes[2 * w + x]);
      }
    }
    if (undefined.empty()) return;
    std::uint16_t sky = 65535;
    for (std::size_t i = 0; i < out.Samples.size(); ++i) {
      if (!undefined[i]) sky = std::min(sky, out.Samples[i]);
    }
    for (std::size_t i = 0; i < out.Samples.size(); ++i) {
      if (undefined[i]) out.Samples[i] = sky;
    }
  }

  // Wider integers and floating point: the values as cfitsio scales them,
  // undefined ones NaN, mapped from their own minimum to their maximum.
  // Two passes over the file keep the memory to the channel.
  void OwnRange(FitsFile& file, Channel& out) {
    fitsfile* f = file.F();
    const long w = Layout_.Width;
    std::vector<double> planes(static_cast<std::size_t>(w) * Layout_.Planes);
    std::vector<double> row(static_cast<std::size_t>(w));
    double nan = std::numeric_limits<double>::quiet_NaN();
    auto read = [&](long j) {
      int status = 0, anyUndefined = 0;
      for (int p = 0; p < Layout_.Planes; ++p) {
        file.Lib().ffgpv(f, TDOUBLE, FirstElement(p, j), w, &nan, planes.data() + static_cast<std::size_t>(p) * w, &anyUndefined,
              &status);
        if (status) throw file.Damage("row " + std::to_string(j + 1) + " unreadable", status);
      }
      if (Layout_.Planes == 1) {
        std::copy(planes.begin(), planes.begin() + w, row.begin());
      } else {
        for (long x = 0; x < w; ++x) row[x] = 0.2126 * planes[x] + 0.7152 * planes[w + x] + 0.0722 * planes[2 * w + x];
      }
    };
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (long j = 0; j < Layout_.Height; ++j) {
      read(j);
      for (double v : row) {
        if (std::isfinite(v)) {
          low = std::min(low, v);
          high = std::max(high, v);
        }
      }
    }
    const double scale = high > low ? 65535.0 / (high - low) : 0.0;
    for (long j = 0; j < Layout_.Height; ++j) {
      read(j);
      std::uint16_t* dst = out.Samples.data() + static_cast<std::size_t>(Layout_.Height - 1 - j) * w;
      for (long x = 0; x < w; ++x) {
        const double v = row[x];
        double s = 0;  // NaN: sky
        if (v == std::numeric_limits<double>::infinity()) {
          s = 65535;
        } else if (std::isfinite(v)) {
          s = std::clamp((v - low) * scale, 0.0, 65535.0);
        }
        dst[x] = static_cast<std::uint16_t>(std::lround(s));
      }
    }
  }

  std::optional<CaptureTime> ReadTime(FitsFile& file) {
    char date[FLEN_VALUE] = "", time[FLEN_VALUE] = "";
    int status = 0;
    Keyword(file, TSTRING, "DATE-OBS", date, &status);
    status = 0;
    Keyword(file, TSTRING, "TIME-OBS", time, &status);
    file.Lib().ffcmsg();
    return FitsTime(date, time);
  }

  FileBytes Bytes_;
  std::string Name_;
  Layout Layout_;
  Metadata Info_;
};

// "hh:mm:ss[.s...]" from `pos` to the end of the text.
bool TimeOfDay(const std::string& s, std::size_t pos, double* seconds) {
  int h = 0, m = 0, sec = 0;
  if (!Digits(s, pos, 2, &h) || s.size() < pos + 8 || s[pos + 2] != ':' || !Digits(s, pos + 3, 2, &m) ||
      s[pos + 5] != ':' || !Digits(s, pos + 6, 2, &sec) || h > 23 || m > 59 || sec > 60) {
    return false;
  }
  double fraction = 0, scale = 0.1;
  std::size_t i = pos + 8;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) fraction += (s[i] - '0') * scale;
  }
  if (i != s.size()) return false;
  *seconds = h * 3600.0 + m * 60.0 + sec + fraction;
  return true;
}

std::string Trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

std::optional<CaptureTime> FitsTime(const std::string& dateObs, const std::string& timeObs) {
  const std::string date = Trimmed(dateObs), time = Trimmed(timeObs);
  CaptureTime t;
  t.UtcOffsetMinutes = 0;
  bool haveTime = false;
  if (date.size() >= 10 && date[4] == '-' && date[7] == '-' && Digits(date, 0, 4, &t.Year) &&
      Digits(date, 5, 2, &t.Month) && Digits(date, 8, 2, &t.Day)) {
    if (date.size() > 10) {
      if (date[10] != 'T' || !TimeOfDay(date, 11, &t.SecondsOfDay)) return std::nullopt;
      haveTime = true;
    }
  } else if (date.size() == 8 && date[2] == '/' && date[5] == '/' && Digits(date, 0, 2, &t.Day) &&
             Digits(date, 3, 2, &t.Month) && Digits(date, 6, 2, &t.Year)) {
    t.Year += 1900;  // the form was given up in 2000
  } else {
    t = CaptureTime{};
    t.UtcOffsetMinutes = 0;
  }
  if (t.Year != 0 && (t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31)) return std::nullopt;
  if (!haveTime) {
    if (!TimeOfDay(time, 0, &t.SecondsOfDay)) return std::nullopt;
  }
  return t;
}

bool SniffFits(const std::uint8_t* data, std::size_t size) {
  return size >= 9 && std::memcmp(data, "SIMPLE  =", 9) == 0;
}

std::unique_ptr<Decoder> OpenFits(FileBytes bytes, const std::string& name) {
  return std::make_unique<FitsDecoder>(std::move(bytes), name);
}

}  // namespace imageio
