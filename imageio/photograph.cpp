/*
 * Finds the reader for a picture's bytes and puts one handle, shared between copies, in front of
 * its decoder. Load and FromMemory pass a null reader to Open, which then tries each row of the
 * format table, while the As variants look their row up by name and skip the sniffing. Display and
 * Luminance go to the decoder under the shared lock, and the channel stays cached until UseCurve
 * or ReleaseLuminance drops it. An empty Photograph answers size queries with zeros but raises
 * PictureError when asked for pixels.
 */
#include "imageio/photograph.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "imageio/bmp.h"
#include "imageio/fits.h"
#include "imageio/jpeg.h"
#include "imageio/png.h"
#include "imageio/raster.h"
#include "imageio/tiff.h"
#include "errors/errors.h"

namespace imageio {

using errors::IoError;
using errors::IoMessage;
using errors::PictureError;

bool PictureSizeFits(long long width, long long height) {
  // The sides are tested before the product, which therefore stays at or below 2^30. At a width of
  // 32768, a height of 3051 passes (99,975,168 pixels) and 3052 does not (100,007,936).
  return width > 0 && height > 0 && width <= MaxPictureSide && height <= MaxPictureSide &&
         width * height <= MaxPicturePixels;
}

void CheckPictureSize(long long width, long long height, const std::string& what) {
  if (PictureSizeFits(width, height)) return;
  throw PictureError(what, "picture of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is too large (at most " + std::to_string(MaxPictureSide) + " pixels a side and " +
                     std::to_string(MaxPicturePixels / 1'000'000) + " megapixels)");
}

std::string TransferCurve::Name() const {
  switch (Type) {
    case Kind::Srgb: return "srgb";
    case Kind::Linear: return "linear";
    case Kind::Profile: return "icc";
    case Kind::Table: return "table";
    case Kind::Gamma: break;
  }
  char text[32];
  std::snprintf(text, sizeof text, "gamma:%g", Gamma);
  return text;
}

std::optional<TransferCurve> ParseTransferCurve(std::string_view text) {
  if (text == "srgb") return TransferCurve{TransferCurve::Kind::Srgb};
  if (text == "linear") return TransferCurve{TransferCurve::Kind::Linear};
  constexpr std::string_view Prefix = "gamma:";
  // On a text shorter than the prefix, substr gives what there is, so the comparison fails without
  // throwing.
  if (text.substr(0, Prefix.size()) != Prefix) return std::nullopt;
  const std::string_view number = text.substr(Prefix.size());
  double g = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), g, std::chars_format::fixed);
  // The end test refuses trailing text such as "2.2x", and an exponent too, since fixed format
  // stops at the "e". The range test is written as a negation so that a parsed "nan" is refused as
  // well.
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || !(g >= 0.2 && g <= 5))
    return std::nullopt;
  // Folded into Linear so that "gamma:1" and "linear" compare equal.
  if (g == 1) return TransferCurve{TransferCurve::Kind::Linear};
  return TransferCurve{TransferCurve::Kind::Gamma, g};
}

int ReducedSide(int full, int factor) { return factor <= 1 ? full : (full + factor - 1) / factor; }

DisplayImage ReduceDisplay(const DisplayImage& full, int factor) {
  if (factor <= 1) return full;
  DisplayImage out;
  out.Width = ReducedSide(full.Width, factor);
  out.Height = ReducedSide(full.Height, factor);
  out.Pixels.resize(static_cast<std::size_t>(out.Width) * out.Height);
  // One row of running totals, three per output pixel, reused for each output row. A block of 8 x
  // 8 adds up to at most 16320, far below the 32-bit limit.
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(out.Width) * 3);
  for (int oy = 0; oy < out.Height; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    const int y0 = oy * factor, y1 = std::min(full.Height, y0 + factor);
    for (int y = y0; y < y1; ++y) {
      const std::uint32_t* row = full.Pixels.data() + static_cast<std::size_t>(y) * full.Width;
      for (int x = 0; x < full.Width; ++x) {
        std::uint32_t* s = &sums[static_cast<std::size_t>(x / factor) * 3];
        s[0] += row[x] & 0xFF;
        s[1] += (row[x] >> 8) & 0xFF;
        s[2] += (row[x] >> 16) & 0xFF;
      }
    }
    for (int ox = 0; ox < out.Width; ++ox) {
      // Pixels really covered, fewer at the right and bottom edges: with width 10 and factor 4,
      // the third block spans columns 8 and 9 only. Rounding the sides up means n is at least 1.
      const std::uint32_t n = static_cast<std::uint32_t>((std::min(full.Width, (ox + 1) * factor) - ox * factor) *
                                                         (y1 - y0));
      const std::uint32_t* s = &sums[static_cast<std::size_t>(ox) * 3];
      // Adding half of n rounds to the nearest level: a sum of 10 over 4 pixels gives 3. A mean
      // cannot exceed 255, so the channels do not spill into each other when packed.
      const std::uint32_t r = (s[0] + n / 2) / n, g = (s[1] + n / 2) / n, b = (s[2] + n / 2) / n;
      out.Pixels[static_cast<std::size_t>(oy) * out.Width + ox] = r | (g << 8) | (b << 16);
    }
  }
  return out;
}

FileBytes ReadPictureFile(const std::string& path) {
  // Non-blocking, so that a pipe in the file's place cannot hang the program
  // before it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw IoError(path, errno, "cannot open");
  // Closes the descriptor on every way out, the throws below included.
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw IoError(path, errno, "cannot read");
  // A folder opens read-only without error and fstat succeeds, so errno says nothing here and the
  // code is chosen by hand.
  if (!S_ISREG(st.st_mode)) throw IoError(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "cannot read");
  // In huge pages: the page faults of a photograph of tens of megabytes
  // otherwise cost more than reading it.
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  ResizeLarge(*bytes, static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  // A read may deliver less than asked, hence the loop. Bytes appended after fstat are not picked
  // up.
  while (have < bytes->size()) {
    const ssize_t n = ::read(fd, bytes->data() + have, bytes->size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(path, errno, "cannot read");
    }
    if (n == 0) break;  // cut short since fstat: the rest is not there
    have += static_cast<std::size_t>(n);
  }
  bytes->resize(have);
  return bytes;
}

const std::vector<FormatReader>& FormatReaders() {
  // Built at the first call and kept until the program ends, so pointers and references to its
  // rows stay valid.
  static const std::vector<FormatReader> readers = {
      {"BMP", &SniffBmp, &OpenBmp},
      {"JPEG", &SniffJpeg, &OpenJpeg},
      {"PNG", &SniffPng, &OpenPng},
      {"TIFF", &SniffTiff, &OpenTiff},
      {"FITS", &SniffFits, &OpenFits},
  };
  return readers;
}

namespace {

// The match is exact, case included: "jpeg" finds nothing.
const FormatReader& ReaderNamed(const std::string& format) {
  for (const FormatReader& r : FormatReaders())
    if (format == r.Name) return r;
  throw PictureError("no reader for the format " + format);
}

}  // namespace

Photograph Photograph::Open(FileBytes bytes, const std::string& name, const FormatReader* reader) {
  if (!reader) {
    for (const FormatReader& r : FormatReaders()) {
      if (r.Sniff(bytes->data(), bytes->size())) {
        reader = &r;
        break;
      }
    }
  }
  if (!reader) {
    std::string known;
    for (const FormatReader& r : FormatReaders()) known += (known.empty() ? "" : ", ") + std::string(r.Name);
    throw PictureError(name, "not a picture of a known format (" + known + ")");
  }
  Photograph p;
  p.Name_ = name;
  p.Shared_ = std::make_shared<Shared>();
  // If the reader throws, no Photograph is returned, so Shared_ is set only on one whose header
  // was read.
  p.Shared_->Reader = reader->Open(std::move(bytes), name);
  return p;
}

Photograph Photograph::Load(const std::string& path) { return Open(ReadPictureFile(path), path, nullptr); }

Photograph Photograph::FromMemory(std::vector<std::uint8_t> bytes, const std::string& name) {
  return Open(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), name, nullptr);
}

Photograph Photograph::LoadAs(const std::string& path, const std::string& format) {
  // Looked up first, so an unknown format fails before the file is read.
  const FormatReader& reader = ReaderNamed(format);
  return Open(ReadPictureFile(path), path, &reader);
}

Photograph Photograph::FromMemoryAs(std::vector<std::uint8_t> bytes, const std::string& name,
                                    const std::string& format) {
  const FormatReader& reader = ReaderNamed(format);
  return Open(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), name, &reader);
}

int Photograph::Width() const { return Shared_ ? Shared_->Reader->Width() : 0; }
int Photograph::Height() const { return Shared_ ? Shared_->Reader->Height() : 0; }

const Metadata& Photograph::Info() const {
  static const Metadata none;
  return Shared_ ? Shared_->Reader->Info() : none;
}

// An empty Photograph has sides of 0 and never fits. A picture of 12000 x 12000 is over the limit
// at factor 1 but fits at 2, as 6000 x 6000.
bool Photograph::FitsAtFactor(int factor) const {
  return PictureSizeFits(ReducedSide(Width(), factor), ReducedSide(Height(), factor));
}

DisplayImage Photograph::Display(int factor) const {
  if (!Shared_) throw PictureError("no picture loaded");
  if (factor != 1 && factor != 2 && factor != 4 && factor != 8)
    throw PictureError(Name_, "no display at a reduction factor of " + std::to_string(factor));
  std::lock_guard<std::mutex> lock(Shared_->Lock);
  return Shared_->Reader->Display(factor);
}

// The reference outlives the lock: it holds only until UseCurve or ReleaseLuminance is called on
// this Photograph or a copy.
const Channel& Photograph::Luminance() const {
  if (!Shared_) throw PictureError("no picture loaded");
  std::lock_guard<std::mutex> lock(Shared_->Lock);
  // If decoding throws, the cache stays empty and the next call tries again.
  if (!Shared_->Luminance) Shared_->Luminance = Shared_->Reader->Luminance();
  return *Shared_->Luminance;
}

bool Photograph::UseCurve(const TransferCurve& curve) const {
  if (!Shared_) throw PictureError("no picture loaded");
  std::lock_guard<std::mutex> lock(Shared_->Lock);
  if (!Shared_->Reader->UseCurve(curve)) return false;
  // Dropped before anything is decoded anew: one channel at a time.
  Shared_->Luminance.reset();
  return true;
}

void Photograph::ReleaseLuminance() const {
  if (!Shared_) return;
  std::lock_guard<std::mutex> lock(Shared_->Lock);
  if (!Shared_->Luminance) return;
  KeepChannelMemory(std::move(*Shared_->Luminance));
  // Moving the channel out leaves the optional engaged; without the reset, Luminance would hand
  // out the moved-from channel.
  Shared_->Luminance.reset();
}

bool Photograph::LuminanceDecoded() const {
  if (!Shared_) return false;
  // Waits while another thread is decoding.
  std::lock_guard<std::mutex> lock(Shared_->Lock);
  return Shared_->Luminance.has_value();
}

}  // namespace imageio
