#pragma once
// What the PNG, TIFF and FITS readers share once a file's samples are
// decoded: the transfer curves that turn stored values into linear light,
// luminance, the stretched grey picture of a high bit depth, block averages
// for reduced pictures, the camera's orientation and the digits of its dates.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "imageio/photograph.h"

namespace imageio {

// Asks the kernel to back the whole 2 MB pages inside [data, data + bytes)
// with huge pages. Call it before the memory is first touched: with 4 KB
// pages, the page faults of a 50 MB buffer can cost more than decoding into it.
void AdviseHugePages(const void* data, std::size_t bytes);

// Has the kernel put in place, in one call, the pages of [data, data +
// bytes) that are not yet: memory about to be written whole is cheaper
// filled so than faulted in a page at a time.
void PopulatePages(const void* data, std::size_t bytes);

// Resizes an empty vector to n elements, in huge pages where it is large.
template <class T>
void ResizeLarge(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  AdviseHugePages(v.data(), n * sizeof(T));
  PopulatePages(v.data(), n * sizeof(T));
  v.resize(n);
}

// Reserves room for n elements in an empty vector, in huge pages where it is
// large, for a reader that appends its rows: the memory is then written
// once, not cleared first.
template <class T>
void ReserveLarge(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  AdviseHugePages(v.data(), n * sizeof(T));
}

// Memory for a channel of n samples: the calling thread's kept memory
// (KeepChannelMemory) when it holds n, sized n and holding old samples for
// the decoder to write over; otherwise an empty vector with room for n, in
// huge pages.
std::vector<std::uint16_t> ChannelMemory(std::size_t n);

// Hands the channel's memory to the calling thread for ChannelMemory; one
// channel's memory is kept at a time, and the thread's end frees it. `c` is
// left empty.
void KeepChannelMemory(Channel&& c);

// How stored values relate to light.
enum class Transfer { Srgb, Linear, Power };

// Stored value -> linear 0..65535 for every value of `bits` (8 or 16) bits.
// `exponent` is used for Transfer::Power: linear = stored^exponent.
std::vector<std::uint16_t> TransferTable(Transfer transfer, int bits, double exponent = 1.0);
// The same for the curves that are formulas (sRGB, linear, gamma).
std::vector<std::uint16_t> TransferTable(const TransferCurve& curve, int bits);

// Rec. 709 luminance of linear samples, in 16-bit fixed point; grey stays grey.
inline std::uint16_t Luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return static_cast<std::uint16_t>((13933u * r + 46871u * g + 4732u * b + 32768u) >> 16);
}

// 0x00BBGGRR.
inline std::uint32_t Pixel(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

// Accepts 1, 2, 4 and 8; raises PictureError naming `name` otherwise.
void CheckFactor(int factor, const std::string& name);

// Averages factor x factor blocks of 8-bit colour rows into a display
// picture; the blocks at the right and bottom edges average what they hold.
class BlockAverager {
 public:
  BlockAverager(int width, int height, int factor);
  // Row y of the full picture: `channels` (1 or 3) bytes a pixel.
  void AddRow(int y, const std::uint8_t* row, int channels);
  DisplayImage Finish();

 private:
  void FlushBand(int outRow);
  int Width_, Height_, Factor_;
  std::vector<std::uint32_t> Sums_;  // r, g, b per output column
  int RowsInBand_ = 0;
  bool Grey_ = false;
  DisplayImage Out_;
};

// The levels below which 0.1 % and above which 0.1 % of the samples lie.
struct StretchLevels {
  std::uint16_t Low = 0;
  std::uint16_t High = 65535;
};
StretchLevels FindStretchLevels(const Channel& channel);

// The channel as grey, stretched from its 0.1 % to its 99.9 % level, each
// factor x factor block averaged first.
DisplayImage StretchedDisplay(const Channel& channel, int factor);
// The channel as grey, its top 8 bits as they are, blocks averaged.
DisplayImage GreyDisplay(const Channel& channel, int factor);

// EXIF orientation 1-8: the stored picture is turned and mirrored so that it
// shows the right way up. Anything else counts as 1.
bool SwapsSides(int orientation);
Channel Oriented(Channel channel, int orientation);
DisplayImage Oriented(DisplayImage picture, int orientation);

// A picture whose stored rows hold 8- or 16-bit grey or RGB samples: the PNG
// and TIFF readers fill in the fields and deliver the rows; the channel and
// the display picture are made here, turned to the stored orientation.
class RowDecoder : public Decoder {
 public:
  int Width() const override { return SwapsSides(Info_.Orientation) ? StoredHeight_ : StoredWidth_; }
  int Height() const override { return SwapsSides(Info_.Orientation) ? StoredWidth_ : StoredHeight_; }
  const Metadata& Info() const override { return Info_; }
  // 8-bit pictures show their colours as stored; 16-bit ones the channel,
  // stretched.
  DisplayImage Display(int factor) override;
  Channel Luminance() override;

 protected:
  // Stored row y, top to bottom: StoredWidth_ pixels of Channels_ samples,
  // `stride` samples from one pixel to the next, uint8_t or host-order
  // uint16_t as Bits_ says. Raises PictureError on damaged data.
  using RowSink = std::function<void(int y, const void* row, int stride)>;
  virtual void ReadRows(const RowSink& sink) = 0;

  bool UseCurve(const TransferCurve& curve) override;

  // Sets the curve the file states (Info_.Curve and CurveStated): its ICC
  // profile when lcms2 reads it, else its own tables (TIFF TransferFunction,
  // one or one a channel, 2^Bits_ entries each); false when neither gives
  // a curve.
  bool StateProfile(const std::uint8_t* data, std::size_t size);
  bool StateTables(std::vector<std::vector<std::uint16_t>> tables);

  std::string Name_;
  Metadata Info_;  // Curve: what the channel is decoded under
  int StoredWidth_ = 0;
  int StoredHeight_ = 0;
  int Channels_ = 1;        // 1 grey, 3 RGB
  int Bits_ = 8;            // 8 or 16, as delivered
  bool Inverted_ = false;   // 0 stands for white

 private:
  // For the curves Profile and Table: a table a channel, and each channel's
  // share of the luminance in 16-bit fixed point.
  std::array<std::vector<std::uint16_t>, 3> Tables_;
  std::array<std::uint32_t, 3> Weights_{13933, 46871, 4732};
};

// The error every reader raises for damaged data.
inline errors::PictureError Damaged(const std::string& name, const std::string& format, const std::string& what) {
  return errors::PictureError(name, "damaged " + format + " file (" + what + ")");
}

// The n decimal digits of s from pos as a number: the fixed-width fields of
// the date and time texts cameras and telescopes write. False when s is too
// short there or any of them is not a digit.
inline bool Digits(std::string_view s, std::size_t pos, std::size_t n, int* value) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *value = v;
  return true;
}

}  // namespace imageio
