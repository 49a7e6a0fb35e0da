#include "imageio/jpeg.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

// Where the compiler can build it, the conversion to linear light uses
// AVX-512's byte permutes on processors that have them (chosen at run time).
#if defined(__x86_64__) && defined(__GNUC__)
#define VENUSFIT_VBMI 1
#include <immintrin.h>
#else
#define VENUSFIT_VBMI 0
#endif

#include "imageio/exif.h"
#include "imageio/icc.h"
#include "imageio/raster.h"
#include "imageio/srgb.h"
#include "errors/errors.h"

namespace imageio {

namespace {

using errors::PictureError;

// libjpeg reports errors through error_exit, which must not return: it jumps
// back into the function that called the library. Those functions hold only
// locals with trivial destructors, and the decompressor is destroyed by its
// owner whatever happens.
struct ErrorManager {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

extern "C" void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->Message);
  std::longjmp(err->Jump, 1);
}

// Warnings: a file cut short, or whose data ends before the picture its
// header announces, is refused (the library would fill the rest with grey);
// stray bytes before a marker, common in camera files, are tolerated. A
// scan of a progressive file that gives again bits of coefficients that
// earlier scans gave is refused too: no encoder writes one, and repeated
// without end, such scans are a pass over the whole picture each.
extern "C" void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER) {
    (*cinfo->err->format_message)(cinfo, err->Message);
    std::longjmp(err->Jump, 1);
  }
  if (cinfo->err->msg_code == JWRN_BOGUS_PROGRESSION) {
    std::snprintf(err->Message, sizeof err->Message, "%s",
                  "JPEG whose scans give the same bits twice is refused (damaged or made to stall the decoder)");
    std::longjmp(err->Jump, 1);
  }
  cinfo->err->num_warnings++;
}

// Each scan of a progressive file is a pass over every block of the
// picture, even one that sends a single coefficient's bit. Encoders write
// about ten; libjpeg-turbo's own tools refuse files beyond a few hundred.
constexpr int MaxScans = 500;

// Called by the library as it reads the file; refuses the scan beyond the
// limit the way an error does.
extern "C" void OnProgress(j_common_ptr cinfo) {
  const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
  if (scan <= MaxScans) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::snprintf(err->Message, sizeof err->Message,
                "JPEG with more than %d scans is refused (damaged or made to stall the decoder)", MaxScans);
  std::longjmp(err->Jump, 1);
}

struct Decompressor {
  jpeg_decompress_struct Info;
  ErrorManager Err;
  jpeg_progress_mgr Progress;
  bool Created = false;
};

bool Create(Decompressor* d) {
  std::memset(&d->Info, 0, sizeof d->Info);
  d->Info.err = jpeg_std_error(&d->Err.Pub);
  d->Err.Pub.error_exit = OnError;
  d->Err.Pub.emit_message = OnMessage;
  d->Err.Message[0] = 0;
  if (setjmp(d->Err.Jump)) return false;
  jpeg_create_decompress(&d->Info);
  d->Created = true;
  std::memset(&d->Progress, 0, sizeof d->Progress);
  d->Progress.progress_monitor = OnProgress;
  d->Info.progress = &d->Progress;
  return true;
}

struct Header {
  int Width, Height, Components;
  J_COLOR_SPACE Space;
  int OutWidth, OutHeight;
  bool Progressive;
};

// Reads the header and sets the output: RGBX at 1/factor, or at full size
// the luma (greyscale output skips the chroma and the colour conversion).
bool ReadHeader(Decompressor* d, const std::uint8_t* data, std::size_t size, int factor, bool luma, Header* h,
                bool keepProfile) {
  if (setjmp(d->Err.Jump)) return false;
  jpeg_mem_src(&d->Info, data, static_cast<unsigned long>(size));
  if (keepProfile) jpeg_save_markers(&d->Info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&d->Info, TRUE);
  h->Width = static_cast<int>(d->Info.image_width);
  h->Height = static_cast<int>(d->Info.image_height);
  h->Components = d->Info.num_components;
  h->Space = d->Info.jpeg_color_space;
  h->Progressive = d->Info.progressive_mode;
  d->Info.scale_num = 1;
  d->Info.scale_denom = static_cast<unsigned int>(factor);
  d->Info.out_color_space = luma ? JCS_GRAYSCALE : JCS_EXT_RGBX;
  jpeg_calc_output_dimensions(&d->Info);
  h->OutWidth = static_cast<int>(d->Info.output_width);
  h->OutHeight = static_cast<int>(d->Info.output_height);
  return true;
}

// The ICC profile of the APP2 markers kept by ReadHeader, empty when there
// is none or it is damaged (the picture is then read as stating nothing).
bool ReadProfile(Decompressor* d, std::vector<std::uint8_t>* out) {
  if (setjmp(d->Err.Jump)) return false;
  JOCTET* data = nullptr;
  unsigned int length = 0;
  if (jpeg_read_icc_profile(&d->Info, &data, &length) && data) {
    out->assign(data, data + length);
    std::free(data);
  }
  return true;
}

// Starts the decompressor: a progressive file is read whole here, so damage
// and the decoder's own memory needs show up before the pixels are allocated.
bool StartDecode(Decompressor* d) {
  if (setjmp(d->Err.Jump)) return false;
  // A progressive file keeps the coefficients of the whole full-size picture,
  // 2 bytes a pixel for each full-size component, whatever size is decoded.
  d->Info.mem->max_memory_to_use = static_cast<long>(MaxJpegDecoderBytes);
  jpeg_start_decompress(&d->Info);
  return true;
}

// RGBX straight into the display rows; the X byte is cleared afterwards
// since display colours keep their top byte 0.
bool DecodeRgbx(Decompressor* d, std::uint32_t* out, int width, int height) {
  if (setjmp(d->Err.Jump)) return false;
  if (static_cast<int>(d->Info.output_width) != width || static_cast<int>(d->Info.output_height) != height ||
      d->Info.output_components != 4) {
    std::snprintf(d->Err.Message, sizeof d->Err.Message, "unexpected decoded size");
    return false;
  }
  while (d->Info.output_scanline < d->Info.output_height) {
    JSAMPROW rows[8];
    const int first = static_cast<int>(d->Info.output_scanline);
    int n = static_cast<int>(d->Info.output_height) - first;
    if (n > 8) n = 8;
    for (int i = 0; i < n; ++i) rows[i] = reinterpret_cast<JSAMPROW>(out + static_cast<std::size_t>(first + i) * width);
    const int got = static_cast<int>(jpeg_read_scanlines(&d->Info, rows, static_cast<JDIMENSION>(n)));
    for (int i = 0; i < got; ++i) {
      std::uint32_t* r = out + static_cast<std::size_t>(first + i) * width;
      for (int x = 0; x < width; ++x) r[x] &= 0x00FFFFFFu;
    }
    if (got == 0) {
      std::snprintf(d->Err.Message, sizeof d->Err.Message, "%s", "decoder stopped early");
      return false;
    }
  }
  jpeg_finish_decompress(&d->Info);
  return true;
}

// Two 8-bit samples read at once as their two 16-bit linear values, by the
// two bytes' value in memory; 256 KB.
std::vector<std::uint32_t> PairsOf(const std::array<std::uint16_t, 256>& linear) {
  std::vector<std::uint32_t> t(65536);
  for (std::uint32_t i = 0; i < 65536; ++i) {
    std::uint8_t bytes[2];
    const std::uint16_t key = static_cast<std::uint16_t>(i);
    std::memcpy(bytes, &key, 2);
    const std::uint16_t values[2] = {linear[bytes[0]], linear[bytes[1]]};
    std::memcpy(&t[i], values, 4);
  }
  return t;
}

// Those of the sRGB curve, built once.
const std::vector<std::uint32_t>& LinearPairs() {
  static const std::vector<std::uint32_t> pairs = PairsOf(SrgbLinear8To16());
  return pairs;
}

#if VENUSFIT_VBMI
// The 16-bit linear values' low and high bytes, for byte look-ups.
struct LinearBytes {
  alignas(64) std::uint8_t Low[256];
  alignas(64) std::uint8_t High[256];
};

LinearBytes LinearBytesOf(const std::uint16_t* linear) {
  LinearBytes b;
  for (int i = 0; i < 256; ++i) {
    b.Low[i] = static_cast<std::uint8_t>(linear[i] & 0xFF);
    b.High[i] = static_cast<std::uint8_t>(linear[i] >> 8);
  }
  return b;
}

bool HasVbmi() {
  static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return has;
}

// The row's samples 64 at a time through the table held in registers, each
// byte of the result a look-up among 256 by two 128-entry permutes; a
// scattered look-up in the 256 KB pair table costs several times as much
// (most of the conversion at 24 megapixels). Returns the samples done; the
// rest are the caller's. The values are the table's, bit for bit.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int ConvertVbmi(const std::uint8_t* from, std::uint16_t* to,
                                                                        int width, const LinearBytes& b) {
  const __m512i low0 = _mm512_load_si512(b.Low), low1 = _mm512_load_si512(b.Low + 64);
  const __m512i low2 = _mm512_load_si512(b.Low + 128), low3 = _mm512_load_si512(b.Low + 192);
  const __m512i high0 = _mm512_load_si512(b.High), high1 = _mm512_load_si512(b.High + 64);
  const __m512i high2 = _mm512_load_si512(b.High + 128), high3 = _mm512_load_si512(b.High + 192);
  // Unpacking interleaves within 128-bit lanes: these put the lanes back in
  // order.
  const __m512i firstHalf = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i secondHalf = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const __m512i v = _mm512_loadu_si512(from + x);
    const __mmask64 upper = _mm512_movepi8_mask(v);
    const __m512i low = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(low0, v, low1),
                                               _mm512_permutex2var_epi8(low2, v, low3));
    const __m512i high = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(high0, v, high1),
                                                _mm512_permutex2var_epi8(high2, v, high3));
    const __m512i a = _mm512_unpacklo_epi8(low, high), c = _mm512_unpackhi_epi8(low, high);
    _mm512_storeu_si512(to + x, _mm512_permutex2var_epi64(a, firstHalf, c));
    _mm512_storeu_si512(to + x + 32, _mm512_permutex2var_epi64(a, secondHalf, c));
  }
  return x;
}
#endif

// The luma rows through `rows8` (8 rows of `width` bytes) and `converted`
// (as many 16-bit samples) into 16-bit linear light, appended to `out`
// (reserved for the whole picture), or written over its samples where it
// already holds the whole picture's count. Both buffers are the caller's: a
// decoding error leaves this frame by longjmp, past any destructor.
bool DecodeLuma(Decompressor* d, std::vector<std::uint16_t>* out, int width, int height, std::uint8_t* rows8,
                std::uint16_t* converted, const std::uint16_t* linear, const std::uint32_t* pairs) {
  if (setjmp(d->Err.Jump)) return false;
  if (static_cast<int>(d->Info.output_width) != width || static_cast<int>(d->Info.output_height) != height ||
      d->Info.output_components != 1) {
    std::snprintf(d->Err.Message, sizeof d->Err.Message, "unexpected decoded size");
    return false;
  }
  // The rows' linear values are made two samples a look-up, straight into
  // memory already sized (kept from an earlier channel), else in a small
  // buffer appended whole: either way the channel is written once, never
  // cleared first.
  const bool inPlace = out->size() == static_cast<std::size_t>(width) * height;
#if VENUSFIT_VBMI
  const bool vbmi = HasVbmi();
  LinearBytes bytes;
  if (vbmi) bytes = LinearBytesOf(linear);
#endif
  while (d->Info.output_scanline < d->Info.output_height) {
    JSAMPROW rows[8];
    const int first = static_cast<int>(d->Info.output_scanline);
    int n = static_cast<int>(d->Info.output_height) - first;
    if (n > 8) n = 8;
    for (int i = 0; i < n; ++i) rows[i] = rows8 + static_cast<std::size_t>(i) * width;
    const int got = static_cast<int>(jpeg_read_scanlines(&d->Info, rows, static_cast<JDIMENSION>(n)));
    for (int i = 0; i < got; ++i) {
      const std::uint8_t* from = rows[i];
      std::uint16_t* to = inPlace ? out->data() + static_cast<std::size_t>(first + i) * width
                                  : converted + static_cast<std::size_t>(i) * width;
      int x = 0;
#if VENUSFIT_VBMI
      if (vbmi) x = ConvertVbmi(from, to, width, bytes);
#endif
      for (; x + 1 < width; x += 2) {
        std::uint16_t key;
        std::memcpy(&key, from + x, 2);
        std::memcpy(to + x, &pairs[key], 4);
      }
      if (x < width) to[x] = linear[from[x]];
    }
    if (!inPlace) out->insert(out->end(), converted, converted + static_cast<std::ptrdiff_t>(got) * width);
    if (got == 0) {
      std::snprintf(d->Err.Message, sizeof d->Err.Message, "%s", "decoder stopped early");
      return false;
    }
  }
  jpeg_finish_decompress(&d->Info);
  return true;
}

class DecompressorGuard {
 public:
  explicit DecompressorGuard(const std::string& name) {
    if (!Create(&D)) throw PictureError(name, D.Err.Message);
  }
  ~DecompressorGuard() {
    if (D.Created) jpeg_destroy_decompress(&D.Info);
  }
  DecompressorGuard(const DecompressorGuard&) = delete;
  DecompressorGuard& operator=(const DecompressorGuard&) = delete;
  Decompressor D;
};

const std::uint8_t EmptyFile[1] = {0};

Header ReadAndCheckHeader(DecompressorGuard& g, const std::vector<std::uint8_t>& bytes, int factor, bool luma,
                          const std::string& name, bool keepProfile = false) {
  Header h{};
  if (!ReadHeader(&g.D, bytes.empty() ? EmptyFile : bytes.data(), bytes.size(), factor, luma, &h, keepProfile)) {
    throw PictureError(name, std::string("not a readable JPEG file (") + g.D.Err.Message + ")");
  }
  if (h.Space == JCS_CMYK || h.Space == JCS_YCCK) throw PictureError(name, "CMYK JPEG pictures are not supported");
  if (h.Components != 1 && h.Components != 3) {
    throw PictureError(name, "JPEG with " + std::to_string(h.Components) + " colour components is not supported");
  }
  return h;
}

// Raises the error of a decompressor that would not start.
[[noreturn]] void StartFailed(DecompressorGuard& g, const Header& h, const std::string& name) {
  if (g.D.Err.Pub.msg_code == JERR_NO_BACKING_STORE) {
    throw PictureError(name, std::string(h.Progressive ? "progressive JPEG" : "JPEG in several scans") + " of " +
                       std::to_string(h.Width) + " x " + std::to_string(h.Height) + " pixels needs more than " +
                       std::to_string(MaxJpegDecoderBytes >> 20) +
                       " MB to decode, the program's limit; save it as a baseline JPEG");
  }
  throw PictureError(name, g.D.Err.Message);
}

// Whether turning a picture to orientation 1 runs the stored x or y axis
// backwards (EXIF orientations 2-8).
bool ReversesX(int orientation) { return orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8; }
bool ReversesY(int orientation) { return orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7; }

class JpegDecoder : public Decoder {
 public:
  JpegDecoder(FileBytes bytes, const std::string& name) : Bytes_(std::move(bytes)), Name_(name) {
    DecompressorGuard g(Name_);
    const Header h = ReadAndCheckHeader(g, *Bytes_, 1, false, Name_, true);
    StoredWidth_ = h.Width;
    StoredHeight_ = h.Height;
    Info_.Format = "JPEG";
    Info_.SourceBits = 8;
    Info_.Colour = h.Components == 3;
    std::vector<std::uint8_t> profile;
    if (ReadProfile(&g.D, &profile) && !profile.empty()) StateProfile(profile);
    // The camera's orientation and time of exposure; a damaged EXIF block
    // leaves the picture as good as it is.
    const ExifFacts exif = ReadJpegExif(Bytes_->data(), Bytes_->size());
    Info_.Orientation = exif.Orientation;
    Info_.Time = exif.Time;
  }

  int Width() const override { return SwapsSides(Info_.Orientation) ? StoredHeight_ : StoredWidth_; }
  int Height() const override { return SwapsSides(Info_.Orientation) ? StoredWidth_ : StoredHeight_; }
  const Metadata& Info() const override { return Info_; }

  DisplayImage Display(int factor) override {
    const int o = Info_.Orientation;
    // The library's reduced pixels cover blocks from the stored top left
    // corner. Where turning runs an axis backwards whose length the factor
    // does not divide, those blocks would not start at the upright corner,
    // and the picture would shift against the full-size pixels: it is then
    // reduced from the upright full-size picture instead, where that fits.
    const bool shifted = (ReversesX(o) && StoredWidth_ % factor != 0) || (ReversesY(o) && StoredHeight_ % factor != 0);
    if (shifted && PictureSizeFits(StoredWidth_, StoredHeight_)) {
      return ReduceDisplay(Oriented(Stored(1), o), factor);
    }
    return Oriented(Stored(factor), o);
  }

  Channel Luminance() override { return Oriented(StoredLuminance(), Info_.Orientation); }

  bool UseCurve(const TransferCurve& curve) override {
    if (curve.Type == TransferCurve::Kind::Profile || curve.Type == TransferCurve::Kind::Table) return false;
    Info_.Curve = curve;
    Table_.reset();
    if (curve.Type != TransferCurve::Kind::Srgb) {
      const std::vector<std::uint16_t> t = TransferTable(curve, 8);
      Table_.emplace();
      std::copy(t.begin(), t.end(), Table_->begin());
    }
    return true;
  }

 private:
  // The luma's light through the profile's neutral: one curve serves, as
  // the luma is decoded without its colour. A profile whose curve is the
  // sRGB one (cameras embed it) keeps the sRGB table as it is.
  void StateProfile(const std::vector<std::uint8_t>& profile) {
    const std::optional<ProfileCurves> curves = ReadProfileCurves(profile.data(), profile.size(), 1, 8);
    if (!curves) return;
    Info_.CurveStated = true;
    const std::array<std::uint16_t, 256>& srgb = SrgbLinear8To16();
    bool isSrgb = true;
    for (int i = 0; i < 256; ++i) isSrgb = isSrgb && std::abs(curves->Tables[0][i] - srgb[i]) <= 1;
    if (isSrgb) return;
    Info_.Curve = TransferCurve{TransferCurve::Kind::Profile};
    Table_.emplace();
    std::copy(curves->Tables[0].begin(), curves->Tables[0].end(), Table_->begin());
  }

  DisplayImage Stored(int factor) {
    DecompressorGuard g(Name_);
    const Header h = ReadAndCheckHeader(g, *Bytes_, factor, false, Name_);
    // Refused before any pixel memory is taken.
    CheckPictureSize(h.OutWidth, h.OutHeight, Name_ + " at 1/" + std::to_string(factor));
    if (!StartDecode(&g.D)) StartFailed(g, h, Name_);
    DisplayImage image;
    image.Width = h.OutWidth;
    image.Height = h.OutHeight;
    ResizeLarge(image.Pixels, static_cast<std::size_t>(h.OutWidth) * h.OutHeight);
    if (!DecodeRgbx(&g.D, image.Pixels.data(), h.OutWidth, h.OutHeight)) throw PictureError(Name_, g.D.Err.Message);
    return image;
  }

  Channel StoredLuminance() {
    DecompressorGuard g(Name_);
    const Header h = ReadAndCheckHeader(g, *Bytes_, 1, true, Name_);
    CheckPictureSize(h.OutWidth, h.OutHeight, Name_);
    if (!StartDecode(&g.D)) StartFailed(g, h, Name_);
    Channel c;
    c.Width = h.OutWidth;
    c.Height = h.OutHeight;
    c.Samples = ChannelMemory(static_cast<std::size_t>(h.OutWidth) * h.OutHeight);
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(h.OutWidth) * 8);
    std::vector<std::uint16_t> converted(rows.size());
    std::vector<std::uint32_t> ownPairs;
    if (Table_) ownPairs = PairsOf(*Table_);
    const std::uint16_t* linear = Table_ ? Table_->data() : SrgbLinear8To16().data();
    const std::uint32_t* pairs = Table_ ? ownPairs.data() : LinearPairs().data();
    if (!DecodeLuma(&g.D, &c.Samples, h.OutWidth, h.OutHeight, rows.data(), converted.data(), linear, pairs))
      throw PictureError(Name_, g.D.Err.Message);
    return c;
  }

  FileBytes Bytes_;
  std::string Name_;
  int StoredWidth_ = 0;
  int StoredHeight_ = 0;
  Metadata Info_;
  std::optional<std::array<std::uint16_t, 256>> Table_;  // in place of the sRGB curve
};

}  // namespace

bool SniffJpeg(const std::uint8_t* data, std::size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::unique_ptr<Decoder> OpenJpeg(FileBytes bytes, const std::string& name) {
  return std::make_unique<JpegDecoder>(std::move(bytes), name);
}

}  // namespace imageio
