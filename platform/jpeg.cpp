#include "platform/jpeg.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/errors.h"

namespace platform {

int ScaleFactor(TJPEGScale scale) {
  switch (scale) {
    case TJPEGScale::jsHalf:
      return 2;
    case TJPEGScale::jsQuarter:
      return 4;
    case TJPEGScale::jsEighth:
      return 8;
    default:
      return 1;
  }
}

TJPEGScale ScaleOfFactor(int factor) {
  switch (factor) {
    case 2:
      return TJPEGScale::jsHalf;
    case 4:
      return TJPEGScale::jsQuarter;
    case 8:
      return TJPEGScale::jsEighth;
    default:
      return TJPEGScale::jsFullSize;
  }
}

int ScaledSide(int full, int factor) { return factor <= 1 ? full : (full + factor - 1) / factor; }

namespace {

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
// stray bytes before a marker, common in camera files, are tolerated.
extern "C" void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->Message);
    std::longjmp(err->Jump, 1);
  }
  cinfo->err->num_warnings++;
}

// What the library may take besides the decoded pixels: enough for the
// coefficients of a progressive picture of 170 megapixels or more.
constexpr long MaxDecoderMemory = 1024L * 1024 * 1024;

struct Decompressor {
  jpeg_decompress_struct Info;
  ErrorManager Err;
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
  return true;
}

struct Header {
  int Width, Height, Components;
  J_COLOR_SPACE Space;
  int OutWidth, OutHeight;
};

bool ReadHeader(Decompressor* d, const std::uint8_t* data, std::size_t size, int factor, Header* h) {
  if (setjmp(d->Err.Jump)) return false;
  jpeg_mem_src(&d->Info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d->Info, TRUE);
  h->Width = static_cast<int>(d->Info.image_width);
  h->Height = static_cast<int>(d->Info.image_height);
  h->Components = d->Info.num_components;
  h->Space = d->Info.jpeg_color_space;
  d->Info.scale_num = 1;
  d->Info.scale_denom = static_cast<unsigned int>(factor);
  d->Info.out_color_space = JCS_EXT_RGBX;
  jpeg_calc_output_dimensions(&d->Info);
  h->OutWidth = static_cast<int>(d->Info.output_width);
  h->OutHeight = static_cast<int>(d->Info.output_height);
  return true;
}

// RGBX straight into the canvas rows; the X byte is cleared afterwards since
// canvas colours keep their top byte 0.
// Starts the decompressor: a progressive file is read whole here, so damage
// and the decoder's own memory needs show up before the pixels are allocated.
bool StartDecode(Decompressor* d) {
  if (setjmp(d->Err.Jump)) return false;
  // A progressive file keeps the coefficients of the whole full-size picture;
  // its header alone could otherwise have the library take gigabytes.
  d->Info.mem->max_memory_to_use = MaxDecoderMemory;
  jpeg_start_decompress(&d->Info);
  return true;
}

bool DecodePixels(Decompressor* d, TCanvas* out) {
  if (setjmp(d->Err.Jump)) return false;
  if (static_cast<int>(d->Info.output_width) != out->Width() ||
      static_cast<int>(d->Info.output_height) != out->Height() || d->Info.output_components != 4) {
    std::snprintf(d->Err.Message, sizeof d->Err.Message, "unexpected decoded size");
    return false;
  }
  out->Touch();
  const int w = out->Width();
  while (d->Info.output_scanline < d->Info.output_height) {
    JSAMPROW rows[8];
    const int first = static_cast<int>(d->Info.output_scanline);
    int n = static_cast<int>(d->Info.output_height) - first;
    if (n > 8) n = 8;
    for (int i = 0; i < n; ++i) rows[i] = reinterpret_cast<JSAMPROW>(out->Row(first + i));
    const int got = static_cast<int>(jpeg_read_scanlines(&d->Info, rows, static_cast<JDIMENSION>(n)));
    for (int i = 0; i < got; ++i) {
      Colour* r = out->Row(first + i);
      for (int x = 0; x < w; ++x) r[x] &= 0x00FFFFFFu;
    }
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
    if (!Create(&D)) throw PictureError(name + ": " + D.Err.Message);
  }
  ~DecompressorGuard() {
    if (D.Created) jpeg_destroy_decompress(&D.Info);
  }
  DecompressorGuard(const DecompressorGuard&) = delete;
  DecompressorGuard& operator=(const DecompressorGuard&) = delete;
  Decompressor D;
};

Header ReadAndCheckHeader(DecompressorGuard& g, const std::uint8_t* data, std::size_t size, int factor,
                          const std::string& name) {
  static const std::uint8_t empty[1] = {0};
  Header h{};
  if (!ReadHeader(&g.D, size ? data : empty, size, factor, &h)) {
    throw PictureError(name + ": not a readable JPEG file (" + g.D.Err.Message + ")");
  }
  if (h.Space == JCS_CMYK || h.Space == JCS_YCCK) throw PictureError(name + ": CMYK JPEG pictures are not supported");
  if (h.Components != 1 && h.Components != 3) {
    throw PictureError(name + ": JPEG with " + std::to_string(h.Components) + " colour components is not supported");
  }
  return h;
}

}  // namespace

void TJPEGImage::LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& name) {
  DecompressorGuard g(name);
  const Header h = ReadAndCheckHeader(g, data, size, 1, name);
  std::vector<std::uint8_t> copy(data, data + size);
  Data_ = std::move(copy);
  Name_ = name;
  FullWidth_ = h.Width;
  FullHeight_ = h.Height;
  Components_ = h.Components;
  Pixels_ = TCanvas();
  Decoded_ = false;
}

void TJPEGImage::LoadFromFile(const std::string& fileName) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) throw IoError(IoMessage(fileName, errno, "cannot open"));
  std::vector<std::uint8_t> bytes;
  int err = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    if (end > 0) bytes.reserve(static_cast<std::size_t>(end));
    std::rewind(f);
  }
  std::uint8_t buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    bytes.insert(bytes.end(), buf, buf + n);
    if (n < sizeof buf) {
      if (std::ferror(f)) err = errno ? errno : EIO;
      break;
    }
  }
  std::fclose(f);
  if (err) throw IoError(IoMessage(fileName, err, "cannot read"));

  DecompressorGuard g(fileName);
  const Header h = ReadAndCheckHeader(g, bytes.data(), bytes.size(), 1, fileName);
  Data_ = std::move(bytes);
  Name_ = fileName;
  FullWidth_ = h.Width;
  FullHeight_ = h.Height;
  Components_ = h.Components;
  Pixels_ = TCanvas();
  Decoded_ = false;
}

void TJPEGImage::SetScale(TJPEGScale scale) {
  if (scale == Scale_) return;
  Scale_ = scale;
  Pixels_ = TCanvas();
  Decoded_ = false;
}

bool TJPEGImage::FitsAtFactor(int factor) const {
  return PictureSizeFits(ScaledSide(FullWidth_, factor), ScaledSide(FullHeight_, factor));
}

void TJPEGImage::Decode() {
  if (Decoded_) return;
  if (Data_.empty()) throw PictureError("no JPEG picture loaded");
  const int factor = ScaleFactor(Scale_);
  DecompressorGuard g(Name_);
  const Header h = ReadAndCheckHeader(g, Data_.data(), Data_.size(), factor, Name_);
  // Refused before any pixel memory is taken.
  CheckPictureSize(h.OutWidth, h.OutHeight, Name_ + " at 1/" + std::to_string(factor));
  if (!StartDecode(&g.D)) {
    if (g.D.Err.Pub.msg_code == JERR_NO_BACKING_STORE) {
      throw PictureError(Name_ + ": picture of " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
                         " pixels needs more memory to decode than the program allows");
    }
    throw PictureError(Name_ + ": " + g.D.Err.Message);
  }
  TCanvas pixels(h.OutWidth, h.OutHeight, clBlack);
  if (!DecodePixels(&g.D, &pixels)) throw PictureError(Name_ + ": " + g.D.Err.Message);
  Pixels_ = std::move(pixels);
  Decoded_ = true;
}

const TCanvas& TJPEGImage::Bitmap() {
  Decode();
  return Pixels_;
}

void TJPEGImage::Draw(TCanvas& target, int x, int y) { target.Draw(x, y, Bitmap()); }

}  // namespace platform
