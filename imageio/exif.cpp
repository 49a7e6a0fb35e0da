/*
 * Finds the EXIF block of a JPEG and takes the orientation and capture time from it. ReadJpegExif
 * walks the segments and hands the block to ReadExif, which has libexif parse it and passes the
 * date texts to ExifTime. Unusable input gives default facts or no time, not an exception.
 */
#include "imageio/exif.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <string>

#include "imageio/raster.h"

namespace imageio {

namespace {

// The text of an ASCII entry, up to its first NUL.
std::string Text(ExifContent* ifd, ExifTag tag) {
  ExifEntry* e = ifd ? exif_content_get_entry(ifd, tag) : nullptr;
  if (!e || !e->data || (e->format != EXIF_FORMAT_ASCII && e->format != EXIF_FORMAT_UNDEFINED)) return {};
  const char* p = reinterpret_cast<const char*>(e->data);
  // The data need not end in a NUL, so the search stops at the entry's size.
  return std::string(p, strnlen(p, e->size));
}

}  // namespace

std::optional<CaptureTime> ExifTime(std::string_view dateTime, std::string_view subSeconds,
                                    std::string_view offset) {
  CaptureTime t;
  int hour = 0, minute = 0, second = 0;
  if (dateTime.size() < 19 || dateTime[4] != ':' || dateTime[7] != ':' || dateTime[13] != ':' ||
      dateTime[16] != ':' || !Digits(dateTime, 0, 4, &t.Year) || !Digits(dateTime, 5, 2, &t.Month) ||
      !Digits(dateTime, 8, 2, &t.Day) || !Digits(dateTime, 11, 2, &hour) || !Digits(dateTime, 14, 2, &minute) ||
      !Digits(dateTime, 17, 2, &second)) {
    return std::nullopt;
  }
  // Second 60 admits a leap second. The day is checked against 31 only, not against the month.
  if (t.Year < 1 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31 || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  t.SecondsOfDay = hour * 3600.0 + minute * 60.0 + second;
  // Fractions of a second: the leading digits, whatever follows them.
  double scale = 0.1;
  // "25" adds 0.2 and 0.05; digits after the ninth are ignored.
  for (std::size_t i = 0; i < subSeconds.size() && i < 9 && subSeconds[i] >= '0' && subSeconds[i] <= '9'; ++i) {
    t.SecondsOfDay += (subSeconds[i] - '0') * scale;
    scale /= 10;
  }
  int oh = 0, om = 0;
  // "-03:30" becomes -210 minutes. An offset that does not parse stays unset and does not spoil
  // the time.
  if (offset.size() >= 6 && (offset[0] == '+' || offset[0] == '-') && offset[3] == ':' && Digits(offset, 1, 2, &oh) &&
      Digits(offset, 4, 2, &om) && oh <= 23 && om <= 59) {
    t.UtcOffsetMinutes = (offset[0] == '-' ? -1 : 1) * (oh * 60 + om);
  }
  return t;
}

ExifFacts ReadExif(const std::uint8_t* data, std::size_t size) {
  ExifFacts facts;
  // The size limit comes from libexif, which takes an unsigned int.
  if (size < 6 || std::memcmp(data, "Exif\0\0", 6) != 0 || size > 0xFFFFFFFFu) return facts;
  ExifData* d = exif_data_new();
  if (!d) return facts;
  // Read what is there; the library would otherwise add the entries the
  // standard requires, with made-up values.
  exif_data_unset_option(d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(d, data, static_cast<unsigned int>(size));
  const ExifByteOrder order = exif_data_get_byte_order(d);
  ExifEntry* o = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (o && o->data && o->format == EXIF_FORMAT_SHORT && o->components >= 1 && o->size >= 2) {
    // The value is stored in the block's own byte order, which differs between cameras.
    const int v = exif_get_short(o->data, order);
    if (v >= 1 && v <= 8) facts.Orientation = v;
  }
  ExifContent* sub = d->ifd[EXIF_IFD_EXIF];
  std::string offset = Text(sub, EXIF_TAG_OFFSET_TIME_ORIGINAL);
  if (offset.empty()) offset = Text(sub, EXIF_TAG_OFFSET_TIME);
  facts.Time = ExifTime(Text(sub, EXIF_TAG_DATE_TIME_ORIGINAL), Text(sub, EXIF_TAG_SUB_SEC_TIME_ORIGINAL), offset);
  // The entries belong to `d`; Text has copied what is needed before this frees them.
  exif_data_unref(d);
  return facts;
}

ExifFacts ReadJpegExif(const std::uint8_t* jpeg, std::size_t size) {
  if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  std::size_t pos = 2;
  while (pos + 4 <= size) {
    if (jpeg[pos] != 0xFF) return {};
    const std::uint8_t marker = jpeg[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return {};  // the scan starts: no EXIF before it
    // These markers stand alone, with no length after them.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    // The length is big-endian and counts its own two bytes but not the marker: 00 10 is 16, so
    // the body has 14 bytes and the next marker is 18 bytes on.
    const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
    if (length < 2 || length > size - pos - 2) return {};
    const std::uint8_t* body = jpeg + pos + 4;
    // Other data, such as XMP, also uses this marker, so the signature decides and the search goes
    // on past the rest.
    if (marker == 0xE1 && length - 2 >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0) return ReadExif(body, length - 2);
    pos += 2 + length;
  }
  return {};
}

}  // namespace imageio
