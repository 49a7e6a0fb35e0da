/*
 * Turns the rows a reader delivers into a 16-bit linear-light channel or a 32-bit display picture.
 * RowDecoder draws both from ReadRows: Luminance looks samples up in tables and weighs the
 * colours, while Display averages 8-bit rows as stored and sends 16-bit ones through Luminance and
 * a stretch. Rows arrive in stored coordinates; the turn to the camera's orientation comes once
 * they are gathered. Averages divide by the pixels a block really holds and round to the nearest.
 */
#include "imageio/raster.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "imageio/icc.h"
#include "errors/errors.h"

namespace imageio {

void AdviseHugePages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t Huge = std::uintptr_t{1} << 21;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // The start is rounded up and the end down to 2 MB, so only whole huge pages are named: a buffer
  // from 3 MB to 9 MB gives 4 to 8 MB, one from 1 MB to 3 MB gives first = last and no call.
  const std::uintptr_t first = (start + Huge - 1) & ~(Huge - 1), last = (start + bytes) & ~(Huge - 1);
  // Only advice: where the kernel declines, the memory stays as it is.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void PopulatePages(const void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t Page = std::uintptr_t{1} << 12;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Whole pages only: the vector's memory may share its first and last
  // page with other data, whose pages are in place already or not ours to fill.
  const std::uintptr_t first = (start + Page - 1) & ~(Page - 1), last = (start + bytes) & ~(Page - 1);
  // Only advice too: a kernel without it leaves the pages to come as touched.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

namespace {

// Each thread keeps at most one channel's memory: a worker measuring
// photographs one after another decodes each into the last one's pages,
// which fresh memory would have the kernel fault in and clear again (on a
// virtual machine that costs about as much as decoding the picture:
// bench/peer_measure.sh, 24 megapixels).
thread_local std::vector<std::uint16_t> KeptSamples;

}  // namespace

std::vector<std::uint16_t> ChannelMemory(std::size_t n) {
  std::vector<std::uint16_t> v = std::move(KeptSamples);
  KeptSamples = {};
  if (v.capacity() >= n) {
    // Shrinking writes nothing; only a tail beyond the last size is cleared.
    v.resize(n);
    return v;
  }
  // Too small: given back before the new memory is taken, so that the two
  // are never held at once.
  v = {};
  // The vector comes back with size 0 here but with size n from the branch above, so a caller has
  // to append in one case and overwrite in the other.
  ReserveLarge(v, n);
  return v;
}

void KeepChannelMemory(Channel&& c) {
  KeptSamples = std::move(c.Samples);
  c = Channel{};
}

// Entry i is i / (n - 1) put through the curve and scaled, so the top value gives exactly 65535.
// With 8 bits and sRGB, 10 is 0.0392, below the knee at 0.04045, and gives 0.0392 / 12.92 * 65535
// = 199; linear 128 gives 128 * 257 = 32896.
std::vector<std::uint16_t> TransferTable(Transfer transfer, int bits, double exponent) {
  const std::size_t n = std::size_t{1} << bits;
  const double top = static_cast<double>(n - 1);
  std::vector<std::uint16_t> table(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(i) / top;
    double linear = v;
    if (transfer == Transfer::Srgb) {
      linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    } else if (transfer == Transfer::Power) {
      linear = std::pow(v, exponent);
    }
    table[i] = static_cast<std::uint16_t>(std::lround(std::clamp(linear, 0.0, 1.0) * 65535.0));
  }
  return table;
}

// Kinds other than Linear and Gamma end up as sRGB, so a curve of kind Profile or Table must be
// dealt with before the call, as RowDecoder::Luminance does.
std::vector<std::uint16_t> TransferTable(const TransferCurve& curve, int bits) {
  switch (curve.Type) {
    case TransferCurve::Kind::Linear: return TransferTable(Transfer::Linear, bits);
    case TransferCurve::Kind::Gamma: return TransferTable(Transfer::Power, bits, curve.Gamma);
    default: return TransferTable(Transfer::Srgb, bits);
  }
}

void CheckFactor(int factor, const std::string& name) {
  if (factor != 1 && factor != 2 && factor != 4 && factor != 8) {
    throw errors::PictureError(name, "reduction factor " + std::to_string(factor) + " is not 1, 2, 4 or 8");
  }
}

BlockAverager::BlockAverager(int width, int height, int factor)
    : Width_(width), Height_(height), Factor_(factor), Sums_(static_cast<std::size_t>(ReducedSide(width, factor)) * 3) {
  Out_.Width = ReducedSide(width, factor);
  Out_.Height = ReducedSide(height, factor);
  ResizeLarge(Out_.Pixels, static_cast<std::size_t>(Out_.Width) * Out_.Height);
}

// At factors above 1, rows have to come top to bottom, once each and down to the last, because a
// band is tracked by counting its rows. At factor 1 a row goes straight to its place and the sums
// are not used.
void BlockAverager::AddRow(int y, const std::uint8_t* row, int channels) {
  if (Factor_ == 1) {
    std::uint32_t* out = Out_.Pixels.data() + static_cast<std::size_t>(y) * Width_;
    if (channels == 1) {
      for (int x = 0; x < Width_; ++x) out[x] = Pixel(row[x], row[x], row[x]);
    } else {
      for (int x = 0; x < Width_; ++x) out[x] = Pixel(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    return;
  }
  std::uint32_t* s = Sums_.data();
  for (int x = 0; x < Width_; ++x) {
    std::uint32_t* cell = s + static_cast<std::size_t>(x / Factor_) * 3;
    if (channels == 1) {
      cell[0] += row[x];
    } else {
      cell[0] += row[3 * x];
      cell[1] += row[3 * x + 1];
      cell[2] += row[3 * x + 2];
    }
  }
  Grey_ = channels == 1;
  ++RowsInBand_;
  // The last row closes a band that is not full: with height 10 and factor 4, bands end after rows
  // 3, 7 and 9 and fill output rows 0, 1 and 2.
  if (RowsInBand_ == Factor_ || y == Height_ - 1) FlushBand(y / Factor_);
}

void BlockAverager::FlushBand(int outRow) {
  std::uint32_t* out = Out_.Pixels.data() + static_cast<std::size_t>(outRow) * Out_.Width;
  for (int ox = 0; ox < Out_.Width; ++ox) {
    const std::uint32_t cols = static_cast<std::uint32_t>(std::min(Factor_, Width_ - ox * Factor_));
    // n counts the pixels really summed: at width 10 and factor 4, the third column covers x = 8
    // and 9 only, so cols is 2.
    const std::uint32_t n = cols * static_cast<std::uint32_t>(RowsInBand_);
    std::uint32_t* cell = Sums_.data() + static_cast<std::size_t>(ox) * 3;
    const std::uint32_t r = (cell[0] + n / 2) / n;
    if (Grey_) {
      out[ox] = Pixel(r, r, r);
    } else {
      out[ox] = Pixel(r, (cell[1] + n / 2) / n, (cell[2] + n / 2) / n);
    }
    cell[0] = cell[1] = cell[2] = 0;
  }
  RowsInBand_ = 0;
}

DisplayImage BlockAverager::Finish() { return std::move(Out_); }

// Counts the samples per level, then walks inward from both ends while the samples passed stay
// within the tail. Under 1,000 samples the tail is 0 and the levels are the minimum and maximum; a
// flat channel gives Low equal to High, and an empty one keeps the defaults.
StretchLevels FindStretchLevels(const Channel& channel) {
  StretchLevels levels;
  if (channel.Samples.empty()) return levels;
  // A histogram of the range the samples span only: small pictures, and
  // those of a few levels, need not clear 65,536 counts.
  const auto [minimum, maximum] = std::minmax_element(channel.Samples.begin(), channel.Samples.end());
  const std::uint32_t low = *minimum;
  std::vector<std::uint32_t> histogram(static_cast<std::size_t>(*maximum - low) + 1, 0);
  for (std::uint16_t v : channel.Samples) ++histogram[v - low];
  const std::uint64_t n = channel.Samples.size();
  // At most this many samples may lie below Low, and above High.
  const std::uint64_t tail = n / 1000;
  // With n = 5,000 the tail is 5: counts of 3, 1 and 4 let the walk pass two levels (4 samples)
  // and stop at the third, so Low is low + 2. The walk ends inside the histogram because all the
  // counts together exceed the tail.
  std::uint64_t below = 0;
  std::size_t i = 0;
  while (below + histogram[i] <= tail) below += histogram[i++];
  levels.Low = static_cast<std::uint16_t>(low + i);
  std::uint64_t above = 0;
  i = histogram.size() - 1;
  while (above + histogram[i] <= tail) above += histogram[i--];
  levels.High = static_cast<std::uint16_t>(low + i);
  return levels;
}

namespace {

// Averages factor x factor blocks of the channel and maps each average
// through `map` to an 8-bit grey.
template <class Map>
DisplayImage ReducedGrey(const Channel& channel, int factor, Map map) {
  DisplayImage out;
  out.Width = ReducedSide(channel.Width, factor);
  out.Height = ReducedSide(channel.Height, factor);
  ResizeLarge(out.Pixels, static_cast<std::size_t>(out.Width) * out.Height);
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(out.Width));
  for (int oy = 0; oy < out.Height; ++oy) {
    const int y0 = oy * factor, y1 = std::min(channel.Height, y0 + factor);
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = y0; y < y1; ++y) {
      const std::uint16_t* row = channel.Row(y);
      if (factor == 1) {
        for (int x = 0; x < channel.Width; ++x) sums[x] = row[x];
      } else {
        for (int x = 0; x < channel.Width; ++x) sums[static_cast<std::size_t>(x / factor)] += row[x];
      }
    }
    std::uint32_t* dst = out.Pixels.data() + static_cast<std::size_t>(oy) * out.Width;
    for (int ox = 0; ox < out.Width; ++ox) {
      const std::uint32_t n =
          static_cast<std::uint32_t>(std::min(factor, channel.Width - ox * factor) * (y1 - y0));
      const std::uint32_t g = map((sums[ox] + n / 2) / n);
      dst[ox] = Pixel(g, g, g);
    }
  }
  return out;
}

}  // namespace

DisplayImage StretchedDisplay(const Channel& channel, int factor) {
  const StretchLevels levels = FindStretchLevels(channel);
  // A span of 0 would divide by zero below, so a channel with no range is shown unstretched.
  if (levels.High <= levels.Low) return GreyDisplay(channel, factor);
  const std::uint32_t low = levels.Low, span = levels.High - levels.Low;
  std::vector<std::uint8_t> table(span + 1);
  // With Low 1000 and High 3000, span is 2000 and an average of 2000 gives (1000 * 255 + 1000) /
  // 2000 = 128.
  for (std::uint32_t i = 0; i <= span; ++i) table[i] = static_cast<std::uint8_t>((i * 255 + span / 2) / span);
  return ReducedGrey(channel, factor, [&](std::uint32_t v) -> std::uint32_t {
    return v <= low ? 0 : v - low >= span ? 255 : table[v - low];
  });
}

// Scales with rounding instead of dropping the low byte: 32896 gives 128, and 200 gives 1 where a
// shift by 8 would give 0.
DisplayImage GreyDisplay(const Channel& channel, int factor) {
  return ReducedGrey(channel, factor, [](std::uint32_t v) { return (v * 255 + 32767) / 65535; });
}

bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

namespace {

// Output (x, y) of a picture turned to orientation 1 reads stored pixel
// (sx, sy) of the w x h stored picture.
template <class T>
std::vector<T> Turn(const std::vector<T>& in, int w, int h, int orientation) {
  if (orientation < 2 || orientation > 8) return in;
  std::vector<T> out;
  ResizeLarge(out, in.size());
  const int outW = SwapsSides(orientation) ? h : w, outH = SwapsSides(orientation) ? w : h;
  for (int y = 0; y < outH; ++y) {
    T* dst = out.data() + static_cast<std::size_t>(y) * outW;
    for (int x = 0; x < outW; ++x) {
      int sx = x, sy = y;
      // Orientation 6 with a stored 3 x 2 picture: the output is 2 x 3, and output (0, 0) reads sx
      // = 0, sy = 1, index 3, so the stored bottom left corner lands top left, a quarter turn
      // clockwise. 8 turns the other way; 5 and 7 also mirror.
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      dst[x] = in[static_cast<std::size_t>(sy) * w + sx];
    }
  }
  return out;
}

}  // namespace

Channel Oriented(Channel channel, int orientation) {
  if (orientation < 2 || orientation > 8) return channel;
  Channel out;
  out.Samples = Turn(channel.Samples, channel.Width, channel.Height, orientation);
  out.Width = SwapsSides(orientation) ? channel.Height : channel.Width;
  out.Height = SwapsSides(orientation) ? channel.Width : channel.Height;
  return out;
}

DisplayImage Oriented(DisplayImage picture, int orientation) {
  if (orientation < 2 || orientation > 8) return picture;
  DisplayImage out;
  out.Pixels = Turn(picture.Pixels, picture.Width, picture.Height, orientation);
  out.Width = SwapsSides(orientation) ? picture.Height : picture.Width;
  out.Height = SwapsSides(orientation) ? picture.Width : picture.Height;
  return out;
}

DisplayImage RowDecoder::Display(int factor) {
  CheckFactor(factor, Name_);
  if (Bits_ == 16) return StretchedDisplay(Luminance(), factor);
  const int orientation = Info_.Orientation;
  const bool upright = orientation < 2 || orientation > 8;
  // A turned picture is averaged once it is upright, so that its blocks
  // start at its own top left corner.
  BlockAverager average(StoredWidth_, StoredHeight_, upright ? factor : 1);
  std::vector<std::uint8_t> packed;
  ReadRows([&](int y, const void* row, int stride) {
    const auto* p = static_cast<const std::uint8_t*>(row);
    // Packed rows go to the averager where they lie. Otherwise the extra samples are dropped: with
    // RGBA bytes, stride 4 and 3 channels, pixel 2 is read from bytes 8 to 10 and written to 6 to
    // 8.
    if (stride != Channels_ || Inverted_) {
      packed.resize(static_cast<std::size_t>(StoredWidth_) * Channels_);
      for (int x = 0; x < StoredWidth_; ++x) {
        for (int c = 0; c < Channels_; ++c) {
          const std::uint8_t v = p[static_cast<std::size_t>(x) * stride + c];
          packed[static_cast<std::size_t>(x) * Channels_ + c] = Inverted_ ? static_cast<std::uint8_t>(255 - v) : v;
        }
      }
      p = packed.data();
    }
    average.AddRow(y, p, Channels_);
  });
  if (upright) return average.Finish();
  return ReduceDisplay(Oriented(average.Finish(), orientation), factor);
}

namespace {

// Samples become linear through the tables first and are weighted after that, since luminance is a
// sum of light. Row y is written by its number, so `out` must have its full size beforehand.
template <class T>
void ConvertRows(const std::array<const std::uint16_t*, 3>& tables, const std::array<std::uint32_t, 3>& w,
                 int channels, Channel& out,
                 const std::function<void(const std::function<void(int, const void*, int)>&)>& read) {
  read([&](int y, const void* row, int stride) {
    const T* p = static_cast<const T*>(row);
    std::uint16_t* dst = out.Samples.data() + static_cast<std::size_t>(y) * out.Width;
    const std::uint16_t *t0 = tables[0], *t1 = tables[1], *t2 = tables[2];
    if (channels == 1) {
      for (int x = 0; x < out.Width; ++x) dst[x] = t0[p[static_cast<std::size_t>(x) * stride]];
    } else {
      for (int x = 0; x < out.Width; ++x) {
        const T* q = p + static_cast<std::size_t>(x) * stride;
        // The default weights add up to 65536, so white gives 65535 * 65536 + 32768, which still
        // fits 32 bits, and comes out as 65535.
        dst[x] = static_cast<std::uint16_t>((w[0] * t0[q[0]] + w[1] * t1[q[1]] + w[2] * t2[q[2]] + 32768u) >> 16);
      }
    }
  });
}

}  // namespace

// Profile and Table need tables from the file, so they are refused and the present curve stays.
// The weights are reset because StateProfile may have put the profile's own in their place.
bool RowDecoder::UseCurve(const TransferCurve& curve) {
  if (curve.Type == TransferCurve::Kind::Profile || curve.Type == TransferCurve::Kind::Table) return false;
  Info_.Curve = curve;
  Weights_ = {13933, 46871, 4732};
  return true;
}

// Channels_ and Bits_ must be set before the call. Nothing changes unless the profile yields
// curves, so a caller can go on to StateTables after false.
bool RowDecoder::StateProfile(const std::uint8_t* data, std::size_t size) {
  const std::optional<ProfileCurves> curves = ReadProfileCurves(data, size, Channels_, Bits_);
  if (!curves) return false;
  Tables_ = curves->Tables;
  Weights_ = curves->Weights;
  Info_.Curve = TransferCurve{TransferCurve::Kind::Profile};
  Info_.CurveStated = true;
  return true;
}

bool RowDecoder::StateTables(std::vector<std::vector<std::uint16_t>> tables) {
  const std::size_t n = std::size_t{1} << Bits_;
  if (tables.empty() || tables.size() > 3) return false;
  for (const std::vector<std::uint16_t>& t : tables)
    if (t.size() != n) return false;
  for (std::size_t c = 0; c < 3; ++c) Tables_[c] = tables[std::min(c, tables.size() - 1)];
  Info_.Curve = TransferCurve{TransferCurve::Kind::Table};
  Info_.CurveStated = true;
  return true;
}

// Each call runs ReadRows anew and works on its own copy of the tables, because reversing Tables_
// itself would undo the inversion on the next call.
Channel RowDecoder::Luminance() {
  const TransferCurve::Kind kind = Info_.Curve.Type;
  std::array<std::vector<std::uint16_t>, 3> own;
  if (kind == TransferCurve::Kind::Profile || kind == TransferCurve::Kind::Table) {
    own = Tables_;
  } else {
    own[0] = TransferTable(Info_.Curve, Bits_);
  }
  // Reversal inverts without touching a sample: at 8 bits, stored 0 then finds the entry that
  // belonged to 255.
  for (std::vector<std::uint16_t>& t : own)
    if (Inverted_) std::reverse(t.begin(), t.end());
  std::array<const std::uint16_t*, 3> tables{};
  for (int c = 0; c < 3; ++c) tables[c] = own[c].empty() ? own[0].data() : own[c].data();
  Channel out;
  out.Width = StoredWidth_;
  out.Height = StoredHeight_;
  ResizeLarge(out.Samples, static_cast<std::size_t>(StoredWidth_) * StoredHeight_);
  auto read = [this](const RowSink& sink) { ReadRows(sink); };
  if (Bits_ == 16) {
    ConvertRows<std::uint16_t>(tables, Weights_, Channels_, out, read);
  } else {
    ConvertRows<std::uint8_t>(tables, Weights_, Channels_, out, read);
  }
  return Oriented(std::move(out), Info_.Orientation);
}

}  // namespace imageio
