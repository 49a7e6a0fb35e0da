#pragma once
// What a camera's EXIF block says about the picture: how it is turned and
// when it was taken. Read with libexif from a JPEG's APP1 segment, or from
// the fields another library has already found.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "imageio/photograph.h"

namespace imageio {

struct ExifFacts {
  int Orientation = 1;  // 1-8; 1 when the block states none or nonsense
  std::optional<CaptureTime> Time;
};

// An EXIF block: "Exif\0\0" and the TIFF structure after it. A damaged block
// gives what could be read, never an error: the picture is still good.
ExifFacts ReadExif(const std::uint8_t* data, std::size_t size);

// The EXIF block of a JPEG file, searched among the segments before the
// first scan.
ExifFacts ReadJpegExif(const std::uint8_t* jpeg, std::size_t size);

// DateTimeOriginal "YYYY:MM:DD HH:MM:SS" with the digits of
// SubSecTimeOriginal and an offset "+HH:MM" (both may be empty). Nothing
// when the date and time cannot be read (cameras write blanks or zeros).
std::optional<CaptureTime> ExifTime(std::string_view dateTime, std::string_view subSeconds,
                                    std::string_view offset);

}  // namespace imageio
