#include "imageio/png.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "imageio/raster.h"
#include "errors/errors.h"

namespace imageio {

namespace {

constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng reports errors by a longjmp back into the function that called it.
// Those functions (PngHeader, PngPrepare, PngRows, PngImage) hold only
// locals without destructors; everything else lives in the session.
struct PngSession {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::size_t Pos = 0;
  char Message[256] = "";

  PngSession(const std::uint8_t* data, std::size_t size);
  ~PngSession() {
    if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
  PngSession(const PngSession&) = delete;
  PngSession& operator=(const PngSession&) = delete;
};

extern "C" void PngFail(png_structp png, png_const_charp message) {
  auto* s = static_cast<PngSession*>(png_get_error_ptr(png));
  std::snprintf(s->Message, sizeof s->Message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, extra data) do not stop the picture,
// and nothing is written to stderr.
extern "C" void PngWarn(png_structp, png_const_charp) {}

extern "C" void PngRead(png_structp png, png_bytep out, std::size_t n) {
  auto* s = static_cast<PngSession*>(png_get_io_ptr(png));
  if (n > s->Size - s->Pos) png_error(png, "file cut short");
  std::memcpy(out, s->Data + s->Pos, n);
  s->Pos += n;
}

PngSession::PngSession(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {
  Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, PngFail, PngWarn);
  if (Png) Info = png_create_info_struct(Png);
  if (!Png || !Info) throw errors::PictureError("out of memory for the PNG reader");
}

struct PngFacts {
  png_uint_32 Width = 0, Height = 0;
  int Depth = 0, ColourType = 0, Interlace = 0;
  bool Srgb = false;
  double Gamma = 0;  // the file's gAMA, 0 when it states none
  std::vector<std::uint8_t> Profile;  // the file's iCCP, empty when none
  int Channels = 0, Bits = 0;  // as delivered
  int Passes = 1;
  std::size_t RowBytes = 0;
};

bool PngHeader(PngSession* s, PngFacts* f) {
  if (setjmp(png_jmpbuf(s->Png))) return false;
  png_set_read_fn(s->Png, s, PngRead);
  png_read_info(s->Png, s->Info);
  png_get_IHDR(s->Png, s->Info, &f->Width, &f->Height, &f->Depth, &f->ColourType, &f->Interlace, nullptr, nullptr);
  int intent = 0;
  f->Srgb = png_get_sRGB(s->Png, s->Info, &intent) != 0;
  double gamma = 0;
  if (png_get_gAMA(s->Png, s->Info, &gamma)) f->Gamma = gamma;
  png_charp name = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  int compression = 0;
  if (png_get_iCCP(s->Png, s->Info, &name, &compression, &profile, &length) && profile && length > 0)
    f->Profile.assign(profile, profile + length);
  return true;
}

// 8 or 16 bits of grey or RGB, host byte order, alpha dropped.
bool PngPrepare(PngSession* s, PngFacts* f) {
  if (setjmp(png_jmpbuf(s->Png))) return false;
  if (f->ColourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s->Png);
  if (f->ColourType == PNG_COLOR_TYPE_GRAY && f->Depth < 8) png_set_expand_gray_1_2_4_to_8(s->Png);
  png_set_strip_alpha(s->Png);
  if (f->Depth == 16) png_set_swap(s->Png);
  f->Passes = png_set_interlace_handling(s->Png);
  png_read_update_info(s->Png, s->Info);
  f->Channels = png_get_channels(s->Png, s->Info);
  f->Bits = png_get_bit_depth(s->Png, s->Info);
  f->RowBytes = png_get_rowbytes(s->Png, s->Info);
  return true;
}

// Row after row into `row`, each handed to `sink`; then the rest of the file
// up to IEND, so that a damaged checksum or a cut-short end shows.
bool PngRows(PngSession* s, png_uint_32 height, png_bytep row, const std::function<void(int, png_bytep)>* sink) {
  if (setjmp(png_jmpbuf(s->Png))) return false;
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(s->Png, row, nullptr);
    (*sink)(static_cast<int>(y), row);
  }
  png_read_end(s->Png, nullptr);
  return true;
}

// An interlaced picture needs all its rows at once.
bool PngImage(PngSession* s, png_bytepp rows) {
  if (setjmp(png_jmpbuf(s->Png))) return false;
  png_read_image(s->Png, rows);
  png_read_end(s->Png, nullptr);
  return true;
}

// Walks the chunks: a file whose chunks run past its end, or that stops
// before IEND, was cut short. `imageBytes` gets the length of all IDAT data.
const char* ChunkDamage(const std::uint8_t* data, std::size_t size, std::uint64_t* imageBytes) {
  std::size_t pos = sizeof Signature;
  *imageBytes = 0;
  while (pos + 12 <= size) {
    const std::uint32_t length = (std::uint32_t{data[pos]} << 24) | (std::uint32_t{data[pos + 1]} << 16) |
                                 (std::uint32_t{data[pos + 2]} << 8) | data[pos + 3];
    if (length > 0x7FFFFFFFu) return "chunk length out of range";
    if (length > size - pos - 12) return "cut short";
    if (std::memcmp(data + pos + 4, "IEND", 4) == 0) return nullptr;
    if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) *imageBytes += length;
    pos += 12 + static_cast<std::size_t>(length);
  }
  return "cut short";
}

// Deflate packs at most 1032 bytes into one; image data shorter than that
// allows cannot hold the picture the header announces.
constexpr std::uint64_t MaxDeflateRatio = 1032;

class PngDecoder : public RowDecoder {
 public:
  PngDecoder(FileBytes bytes, const std::string& name) : Bytes_(std::move(bytes)) {
    Name_ = name;
    const std::vector<std::uint8_t>& data = *Bytes_;
    if (!SniffPng(data.data(), data.size())) throw errors::PictureError(name, "not a PNG file");
    PngSession s(data.data(), data.size());
    PngFacts f;
    if (!PngHeader(&s, &f)) throw errors::PictureError(Damaged(name, "PNG", s.Message));
    CheckPictureSize(f.Width, f.Height, name);
    std::uint64_t imageBytes = 0;
    if (const char* damage = ChunkDamage(data.data(), data.size(), &imageBytes)) {
      throw errors::PictureError(Damaged(name, "PNG", damage));
    }
    const std::uint64_t channels = f.ColourType == PNG_COLOR_TYPE_PALETTE ? 1
                                   : (f.ColourType & PNG_COLOR_MASK_COLOR ? 3 : 1) + (f.ColourType & PNG_COLOR_MASK_ALPHA ? 1 : 0);
    const std::uint64_t pixelBytes = (static_cast<std::uint64_t>(f.Width) * channels * f.Depth + 7) / 8 * f.Height;
    if (imageBytes * MaxDeflateRatio < pixelBytes) {
      throw errors::PictureError(Damaged(name, "PNG", "image data too short for " + std::to_string(f.Width) + " x " +
                                                             std::to_string(f.Height) + " pixels"));
    }
    StoredWidth_ = static_cast<int>(f.Width);
    StoredHeight_ = static_cast<int>(f.Height);
    Bits_ = f.Depth == 16 ? 16 : 8;
    Channels_ = (f.ColourType & PNG_COLOR_MASK_COLOR) ? 3 : 1;
    Info_.Format = "PNG";
    Info_.SourceBits = f.Depth;
    Info_.Colour = Channels_ == 3;
    // What the file states about its encoding, the profile first (as the
    // PNG standard ranks them); sRGB when it states nothing.
    using Kind = TransferCurve::Kind;
    if (f.Profile.empty() || !StateProfile(f.Profile.data(), f.Profile.size())) {
      Info_.CurveStated = f.Srgb || f.Gamma > 0;
      if (f.Srgb || f.Gamma <= 0) {
        Info_.Curve = TransferCurve{Kind::Srgb};
      } else if (std::fabs(f.Gamma - 1.0) < 0.01) {
        Info_.Curve = TransferCurve{Kind::Linear};
      } else if (std::fabs(f.Gamma - 1 / 2.2) < 0.005) {
        Info_.Curve = TransferCurve{Kind::Srgb};  // what sRGB writers put in gAMA
      } else {
        Info_.Curve = TransferCurve{Kind::Gamma, 1.0 / f.Gamma};
      }
    }
  }

 protected:
  void ReadRows(const RowSink& sink) override {
    const std::vector<std::uint8_t>& data = *Bytes_;
    PngSession s(data.data(), data.size());
    PngFacts f;
    if (!PngHeader(&s, &f) || !PngPrepare(&s, &f)) throw errors::PictureError(Damaged(Name_, "PNG", s.Message));
    const int wanted = Bits_ == 16 ? 16 : 8;
    if (f.Width != static_cast<png_uint_32>(StoredWidth_) || f.Height != static_cast<png_uint_32>(StoredHeight_) ||
        f.Channels != Channels_ || f.Bits != wanted ||
        f.RowBytes != static_cast<std::size_t>(StoredWidth_) * Channels_ * (wanted / 8)) {
      throw errors::PictureError(Damaged(Name_, "PNG", "unexpected sample layout"));
    }
    if (f.Passes == 1) {
      std::vector<png_byte> row(f.RowBytes);
      const std::function<void(int, png_bytep)> each = [&](int y, png_bytep r) { sink(y, r, Channels_); };
      if (!PngRows(&s, f.Height, row.data(), &each)) throw errors::PictureError(Damaged(Name_, "PNG", s.Message));
      return;
    }
    std::vector<png_byte> image;
    ResizeLarge(image, f.RowBytes * f.Height);
    std::vector<png_bytep> rows(f.Height);
    for (png_uint_32 y = 0; y < f.Height; ++y) rows[y] = image.data() + f.RowBytes * y;
    if (!PngImage(&s, rows.data())) throw errors::PictureError(Damaged(Name_, "PNG", s.Message));
    for (png_uint_32 y = 0; y < f.Height; ++y) sink(static_cast<int>(y), rows[y], Channels_);
  }

 private:
  FileBytes Bytes_;
};

}  // namespace

bool SniffPng(const std::uint8_t* data, std::size_t size) {
  return size >= sizeof Signature && std::memcmp(data, Signature, sizeof Signature) == 0;
}

std::unique_ptr<Decoder> OpenPng(FileBytes bytes, const std::string& name) {
  return std::make_unique<PngDecoder>(std::move(bytes), name);
}

}  // namespace imageio
