// Damaged files of every new format: each is refused with a message that
// names the file and says what is wrong, whether the damage shows in the
// header or only in the data.
#include <gtest/gtest.h>

#include <cstring>

#include "expect.h"
#include "imageio/fits.h"
#include "imageio/png.h"
#include "imageio/tiff.h"

namespace {

using pictures::Bytes;

using OpenFn = std::unique_ptr<imageio::Decoder> (*)(imageio::FileBytes, const std::string&);

// Opens and decodes both pictures; the message of the refusal, "" if none.
std::string Refusal(OpenFn open, const Bytes& bytes, const std::string& name) {
  // The three calls share one step, so damage may show at opening or in either picture and the
  // first refusal ends the step. Only a PictureError counts as a refusal; an exception of another
  // type leaves this function and fails the test.
  return expect::Refusal([&] {
    auto d = open(expect::Share(bytes), name);
    d->Luminance();
    d->Display(1);
  });
}

// Bitwise CRC-32 as PNG chunks use it: it starts from all ones, takes the low bit first and is
// inverted at the end.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // `0u - (c & 1u)` is all ones when the bit shifted out is 1 and zero otherwise, so the
    // polynomial is mixed in only for a 1 bit.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Writes the high byte first: 200 becomes 00 00 00 C8. The caller must leave four bytes from `at`
// on, since nothing here checks the size.
void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The IHDR claims another height; its checksum is made to match.
Bytes PngWithHeight(Bytes png, std::uint32_t height) {
  // The 8 bytes of signature, 4 of chunk length, 4 of chunk type and 4 of width put the height at
  // 20.
  PutBe32(png, 20, height);
  // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, and is stored
  // right behind them at 29. It has to be computed after the height is written, or the file would
  // be refused for its checksum and not for its size.
  PutBe32(png, 29, Crc32(png.data() + 12, 17));
  return png;
}

// The first directory's ImageLength (little-endian file) claims `height`.
Bytes TiffWithHeight(Bytes tiff, std::uint32_t height) {
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(tiff[at] | (tiff[at + 1] << 8)); };
  // Bytes 4 to 7 of the header hold the directory's offset, low half first.
  const std::size_t ifd = u16(4) | (u16(6) << 16);
  for (std::uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    // A directory is a 2-byte count followed by entries of 12 bytes: tag at 0, type at 2, number
    // of values at 4, value or offset at 8.
    const std::size_t entry = ifd + 2 + 12 * i;
    if (u16(entry) == 257) {
      // The entry may have been a SHORT, of which only two value bytes count; as a LONG all four
      // bytes written below are read.
      tiff[entry + 2] = 4;  // LONG
      tiff[entry + 3] = 0;
      for (int k = 0; k < 4; ++k) tiff[entry + 8 + k] = static_cast<std::uint8_t>(height >> (8 * k));
    }
  }
  return tiff;
}

// The first strip's byte count (little-endian file) runs far past the end.
Bytes TiffWithLongStrip(Bytes tiff) {
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(tiff[at] | (tiff[at + 1] << 8)); };
  const std::size_t ifd = u16(4) | (u16(6) << 16);
  for (std::uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    // Tag 279 is StripByteCounts, one number for each strip.
    if (u16(entry) != 279) continue;
    const std::uint32_t count = u16(entry + 4) | (u16(entry + 6) << 16);
    const std::size_t size = u16(entry + 2) == 3 ? 2 : 4;
    // Values that fit in four bytes stand in the entry itself; otherwise the entry holds the
    // offset where they start. Two SHORT counts take 4 bytes and stay inside, three take 6 and do
    // not.
    const std::size_t at = count * size <= 4 ? entry + 8 : (u16(entry + 8) | (u16(entry + 10) << 16));
    // Only the first count changes: it becomes 61680 as a SHORT and 4042322160 as a LONG, while
    // all samples of the 64 x 64 picture the test passes in take 24576 bytes.
    for (std::size_t k = 0; k < size; ++k) tiff[at + k] = 0xF0;
  }
  return tiff;
}

// Keeps the leading part, rounded down: 24800 bytes at 0.0004 give 9.92, so 9 stay. The fraction
// is expected between 0 and 1.
Bytes Cut(Bytes b, double fraction) {
  b.resize(static_cast<std::size_t>(b.size() * fraction));
  return b;
}

// `Says` is a part of the message that must turn up somewhere after the file name; `What` only
// labels a failure.
struct Case {
  const char* What;
  Bytes File;
  const char* Says;
};

// Searching backwards from position 0 can match only at the very start, so the name has to open
// the message. A file that is not refused gives "", which fails both checks, and the loop still
// goes on to the other cases.
void ExpectRefused(OpenFn open, const std::string& name, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string message = Refusal(open, c.File, name);
    EXPECT_EQ(message.rfind(name + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(c.Says), std::string::npos) << message;
  }
}

// The tests use 70000 x 1 pictures for this: far below 100 megapixels, so it is the limit on the
// side that has to catch them.
const char* const TooLarge = "pixels is too large (at most 32768 pixels a side and 100 megapixels)";

TEST(Damaged, PngFilesAreRefused) {
  const Bytes good = pictures::WritePng(pictures::Sun(64, 64, 3, 16));
  Bytes wrongMagic = good;
  // Byte 5 lies in the second half of the 8-byte signature, so a reader that compares only the
  // first four bytes would let this file through.
  wrongMagic[5] = 'x';
  Bytes badCrc = good;
  // This is the highest byte of the width, so 64 turns into 16777280. The expected text is still
  // damage, not a picture that is too large.
  badCrc[16] ^= 1;  // IHDR width, checksum left as it was
  Bytes badData = good;
  // The closing IEND chunk takes the last 12 bytes and the checksum of the chunk before it 4 more,
  // so 30 from the end falls 14 bytes before that checksum.
  badData[good.size() - 30] ^= 0xFF;  // inside the compressed data
  // The two lying heights expect different messages: 200 rows are missed while decoding, 30000 are
  // held against the length of the data. 64 x 30000 is within both size limits, so the refusal for
  // size cannot come first.
  ExpectRefused(imageio::OpenPng, "p.png",
                {
                    {"cut short", Cut(good, 0.6), "damaged PNG file (cut short)"},
                    {"cut short in the header", Cut(good, 0.02), "damaged PNG file"},
                    {"lying size", PngWithHeight(good, 200), "damaged PNG file (Not enough image data)"},
                    {"lying size beyond what its data can hold", PngWithHeight(good, 30000),
                     "damaged PNG file (image data too short for 64 x 30000 pixels)"},
                    {"wrong magic after a right start", wrongMagic, "not a PNG file"},
                    {"zero size", {}, "not a PNG file"},
                    {"70000 pixels a side", pictures::WritePng(pictures::Samples{70000, 1, 1, 8, std::vector<std::uint16_t>(70000)}), TooLarge},
                    {"header checksum", badCrc, "damaged PNG file"},
                    {"damaged data", badData, "damaged PNG file"},
                });
}

TEST(Damaged, TiffFilesAreRefused) {
  pictures::TiffOptions deflate;
  deflate.Compression = COMPRESSION_ADOBE_DEFLATE;
  // All 64 rows go into one strip.
  deflate.RowsPerStrip = 64;
  const Bytes good = pictures::WriteTiff(pictures::Sun(64, 64, 3, 16));
  const Bytes packed = pictures::WriteTiff(pictures::Sun(64, 64, 3, 16), deflate);
  Bytes wrongMagic = good;
  // The low byte of the number 42 that follows the byte-order mark; the mark itself stays right.
  wrongMagic[2] = 41;
  Bytes badData = packed;
  // XOR with a value other than zero changes each of these 300 bytes. The range starts behind the
  // 8-byte header and needs a packed file of at least 400 bytes.
  for (std::size_t i = 100; i < 400; ++i) badData[i] ^= 0x55;
  ExpectRefused(imageio::OpenTiff, "t.tif",
                {
                    {"cut short, directory lost", Cut(good, 0.6), "damaged TIFF file (cannot read its header"},
                    {"cut short after the header", Cut(good, 0.0004), "damaged TIFF file (cannot read its header"},
                    {"strip past the end", TiffWithLongStrip(good), "damaged TIFF file (cut short)"},
                    {"lying size", TiffWithHeight(good, 200), "damaged TIFF file (cut short)"},
                    {"lying size beyond what its data can hold", TiffWithHeight(packed, 30000),
                     "damaged TIFF file (image data too short for 64 x 30000 pixels)"},
                    {"wrong magic after a right start", wrongMagic, "not a TIFF file"},
                    {"zero size", {}, "not a TIFF file"},
                    {"70000 pixels a side", pictures::WriteTiff(pictures::Samples{70000, 1, 1, 8, std::vector<std::uint16_t>(70000)}), TooLarge},
                    {"damaged compressed data", badData, "damaged TIFF file"},
                });
}

TEST(Damaged, FitsFilesAreRefused) {
  const std::vector<std::int16_t> rows(64 * 64, 7);
  const Bytes good = pictures::HandFits(64, 64, rows);
  Bytes wrongMagic = good;
  // Position 8 is the "=" after the keyword of the first card; the keyword SIMPLE stays whole.
  wrongMagic[8] = ':';
  Bytes noEnd = good;
  // Cards are 80 bytes long, so this is the start of the sixth one, where END stands as long as no
  // extra cards are passed.
  std::memcpy(noEnd.data() + 5 * 80, "ENX", 3);
  Bytes badBitpix = good;
  // Columns 29 and 30 of the second card hold the last digits of a right-aligned number: 16
  // becomes 12, which is no BITPIX the standard allows.
  std::memcpy(badBitpix.data() + 80 + 28, "12", 2);
  // The lying header asks for 64 x 200 x 2 = 25600 bytes while the rows give 8192. The long BLANK
  // card has 13 + 66 = 79 characters and so still fits one card of 80.
  ExpectRefused(imageio::OpenFits, "f.fits",
                {
                    {"cut short", Cut(good, 0.6), "damaged FITS file (cut short)"},
                    {"cut short in the header", Cut(good, 0.1), "damaged FITS file"},
                    {"lying size", pictures::HandFits(64, 200, rows), "damaged FITS file (cut short)"},
                    {"wrong magic after a right start", wrongMagic, "not a FITS file"},
                    {"zero size", {}, "not a FITS file"},
                    {"70000 pixels a side", pictures::HandFits(70000, 1, std::vector<std::int16_t>(70000)), TooLarge},
                    {"no END card", noEnd, "damaged FITS file"},
                    {"BITPIX 12", badBitpix, "damaged FITS file"},
                    // a long value that is not a number once overran cfitsio's message buffer
                    {"BLANK not a number",
                     pictures::HandFits(64, 64, rows, {"BLANK   =    " + std::string(66, 'P')}),
                     "damaged FITS file (unreadable scaling keyword"},
                    {"no picture", pictures::HandFits(0, 0, {}), "without a two-dimensional picture"},
                });
}

}  // namespace

namespace {

// The table finds each new format by its content, whatever the name says.
TEST(Formats, FoundByContentAndNamedWhenUnknown) {
  const pictures::Samples s = pictures::Noise(6, 4, 1, 16);
  const struct {
    const char* Format;
    Bytes File;
  } cases[] = {
      {"PNG", pictures::WritePng(s)},
      {"TIFF", pictures::WriteTiff(s)},
      {"FITS", pictures::HandFits(6, 4, std::vector<std::int16_t>(24, 3))},
  };
  // The name ends in .jpg for all three, so a choice made by extension would go wrong each time.
  for (const auto& c : cases) {
    const imageio::Photograph p = imageio::Photograph::FromMemory(c.File, "photo.jpg");
    EXPECT_EQ(p.Info().Format, c.Format);
    EXPECT_EQ(p.Width(), 6);
    EXPECT_EQ(p.Height(), 4);
  }
  Bytes png = cases[0].File;
  // One wrong signature byte is enough, and the .png in the name does not rescue the file. The
  // message lists the known formats in order, so a format added to the list changes the text
  // expected here.
  png[1] = 'Q';
  EXPECT_EQ(expect::Refusal([&] { imageio::Photograph::FromMemory(png, "photo.png"); }),
            "photo.png: not a picture of a known format (BMP, JPEG, PNG, TIFF, FITS)");
}

}  // namespace
