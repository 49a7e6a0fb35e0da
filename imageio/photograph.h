#pragma once
// A photograph as data: its size, what the file says about itself (format,
// bits, orientation, time of exposure), the full-resolution samples in one
// 16-bit channel of linear light, and the picture shown on the screen at a
// reduction factor. The format is found from the file's first bytes, never
// from its name. Nothing here draws: no canvas, font or window.
//
// Coordinates: full-resolution pixels, the centre of the top-left pixel at
// (0, 0), x to the right, y down; the orientation the camera stored is
// already applied.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imageio {

// Largest picture opened: a side and the number of pixels. Every reader
// checks them before it allocates.
constexpr long long MaxPictureSide = 32768;
constexpr long long MaxPicturePixels = 100'000'000;

// True when a picture of width x height pixels stays within the limits.
bool PictureSizeFits(long long width, long long height);
// Raises errors::PictureError (prefixed with `what`) when it does not.
void CheckPictureSize(long long width, long long height, const std::string& what);

// A side of `full` pixels shown at `factor`: divided and rounded up, as
// libjpeg's scaled decoding gives it.
int ReducedSide(int full, int factor);

// One channel of samples, row after row without padding. In linear light:
// 0 is black and 65535 the brightest level the file can hold.
struct Channel {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint16_t> Samples;

  const std::uint16_t* Row(int y) const { return Samples.data() + static_cast<std::size_t>(y) * Width; }
  std::uint16_t At(int x, int y) const { return Row(y)[x]; }
};

// A picture for the screen: 0x00BBGGRR per pixel (red in the low byte), the
// canvas's own layout, row after row.
struct DisplayImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
};

// The picture at `factor` 2, 4 or 8 from the picture at factor 1: each
// pixel the mean of the block it covers (blocks at the right and bottom
// edges may be smaller). Factor 1 gives the picture unchanged.
DisplayImage ReduceDisplay(const DisplayImage& full, int factor);

// The clock time at which the picture was taken, as the file states it.
struct CaptureTime {
  int Year = 0;  // 0 when the file gives no date
  int Month = 0;
  int Day = 0;
  double SecondsOfDay = 0.0;  // the clock's time of day, fractions kept
  // The clock's offset from UT in minutes, when the file states it
  // (EXIF OffsetTimeOriginal; 0 for FITS, whose times are UT).
  std::optional<int> UtcOffsetMinutes;
};

// How a file's stored numbers become light.
struct TransferCurve {
  enum class Kind {
    Srgb,     // the sRGB curve
    Linear,   // the numbers are light
    Gamma,    // light = stored^Gamma
    Profile,  // the curves of the file's ICC profile
    Table,    // the file's own table (TIFF TransferFunction)
  };
  Kind Type = Kind::Srgb;
  double Gamma = 1.0;  // for Kind::Gamma

  // "srgb", "linear", "gamma:2.2", "icc", "table".
  std::string Name() const;
  friend bool operator==(const TransferCurve&, const TransferCurve&) = default;
};

// "linear", "srgb" or "gamma:G" (G from 0.2 to 5, "gamma:1" being linear);
// nullopt for anything else.
std::optional<TransferCurve> ParseTransferCurve(std::string_view text);

struct Metadata {
  std::string Format;   // "BMP", "JPEG", "PNG", "TIFF", "FITS"
  int SourceBits = 8;   // bits per sample in the file
  bool Colour = false;  // the file holds colour (the channel is its luminance)
  int Orientation = 1;  // EXIF orientation 1-8 as stored; already applied
  std::optional<CaptureTime> Time;
  // The curve the channel is decoded under. A file that states none (no
  // sRGB or gAMA chunk, ICC profile or TransferFunction) is taken as sRGB,
  // FITS data as linear counts; CurveStated tells the file's word from the
  // assumption, and UseCurve replaces both.
  TransferCurve Curve;
  bool CurveStated = false;
};

// What a format reader returns once it has read the header: the rest is
// decoded on demand from the file's bytes, which it keeps. A Photograph
// calls one method of its decoder at a time.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // Size after orientation.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual const Metadata& Info() const = 0;
  // The picture for the screen at factor 1, 2, 4 or 8: each side divided by
  // the factor, rounded up. Raises errors::PictureError on damaged data.
  virtual DisplayImage Display(int factor) = 0;
  // The full-resolution channel. Raises errors::PictureError on damaged data.
  virtual Channel Luminance() = 0;
  // Decodes the channel under `curve` from now on, whatever the file
  // states; false where the numbers are not encoded light (FITS counts).
  virtual bool UseCurve(const TransferCurve&) { return false; }
};

using FileBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The whole content of a regular file. Raises errors::IoError naming the
// file (missing, unreadable, a folder, a pipe or device).
FileBytes ReadPictureFile(const std::string& path);

// One row of the format table: how to recognise a file by its first bytes,
// and how to read its header. Open raises errors::PictureError for a file
// it cannot read, naming `name` and what is wrong.
struct FormatReader {
  const char* Name;
  bool (*Sniff)(const std::uint8_t* data, std::size_t size);
  std::unique_ptr<Decoder> (*Open)(FileBytes bytes, const std::string& name);
};

// Every format, in the order they are tried.
const std::vector<FormatReader>& FormatReaders();

class Photograph {
 public:
  Photograph() = default;

  // Reads the file and finds its format by content. A file that cannot be
  // read raises errors::IoError; one that is no picture of a known format,
  // or a damaged one, raises errors::PictureError.
  static Photograph Load(const std::string& path);
  // The same from bytes in memory; `name` stands for the file in messages.
  static Photograph FromMemory(std::vector<std::uint8_t> bytes, const std::string& name);
  // Reads the file as the named format ("BMP", "JPEG"), whatever its content.
  static Photograph LoadAs(const std::string& path, const std::string& format);
  static Photograph FromMemoryAs(std::vector<std::uint8_t> bytes, const std::string& name,
                                 const std::string& format);

  bool Empty() const { return !Shared_; }
  int Width() const;
  int Height() const;
  const Metadata& Info() const;
  const std::string& Name() const { return Name_; }

  // True when the display picture at `factor` stays within the size limits.
  bool FitsAtFactor(int factor) const;
  // The display picture at factor 1, 2, 4 or 8, decoded anew at each call.
  DisplayImage Display(int factor) const;
  // The full-resolution channel, decoded at the first call and kept; copies
  // of a Photograph share it.
  const Channel& Luminance() const;
  bool LuminanceDecoded() const;
  // Drops the decoded channel, its memory kept by the calling thread for
  // the next JPEG channel decoded on it; for a caller done with the
  // channel, whose references to it are gone.
  void ReleaseLuminance() const;
  // The channel is decoded under `curve` from now on (for every copy); a
  // channel already decoded is dropped. False, with nothing changed, where
  // the format's numbers are linear counts (FITS).
  bool UseCurve(const TransferCurve& curve) const;

 private:
  // What copies share: the decoder, and the channel once decoded. The lock
  // keeps the decoder to one call at a time.
  struct Shared {
    std::unique_ptr<Decoder> Reader;
    std::mutex Lock;
    std::optional<Channel> Luminance;
  };
  static Photograph Open(FileBytes bytes, const std::string& name, const FormatReader* reader);

  std::string Name_;
  std::shared_ptr<Shared> Shared_;
};

}  // namespace imageio
