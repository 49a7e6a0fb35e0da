// JPEG files whose scans would keep the decoder busy without end: each scan
// is a pass over the whole picture, so their number is limited and a scan
// that gives again what earlier ones gave is refused, for the display
// picture and the full-resolution channel alike.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "fixtures/make_jpeg.h"
#include "imageio/photograph.h"
#include "errors/errors.h"

namespace {

using imageio::Photograph;

const std::string TooManyScans = "scans.jpg: JPEG with more than 500 scans is refused";
const std::string SameBitsTwice = "scans.jpg: JPEG whose scans give the same bits twice is refused";

// Decodes both ways; "" when both give pictures, else the errors, a line each.
std::string DecodeErrors(const Bytes& jpeg) {
  std::string errors;
  const Photograph photo = Photograph::FromMemory(jpeg, "scans.jpg");
  try {
    (void)photo.Luminance();
  } catch (const errors::PictureError& e) {
    errors += std::string(e.what()) + "\n";
  }
  try {
    (void)photo.Display(8);
  } catch (const errors::PictureError& e) {
    errors += std::string(e.what()) + "\n";
  }
  return errors;
}

// Whether both ways gave the error that starts with `refused`.
bool RefusedBothWays(const std::string& errors, const std::string& refused) {
  return errors.find(refused) == 0 && errors.find("\n" + refused) != std::string::npos;
}

TEST(JpegScans, FiveHundredAreDecodedAndOneMoreIsRefusedBothWays) {
  EXPECT_EQ(DecodeErrors(MakePlainJpeg(64, 48, 1, true, true, 500)), "");
  const std::string errors = DecodeErrors(MakePlainJpeg(64, 48, 1, true, true, 501));
  EXPECT_TRUE(RefusedBothWays(errors, TooManyScans)) << errors;
}

TEST(JpegScans, AScanGivingBitsAgainIsRefusedBothWays) {
  const Bytes grey = MakePlainJpeg(64, 48, 1, true);
  const Bytes colour = MakePlainJpeg(64, 48, 3, true, false);
  for (const Bytes* jpeg : {&grey, &colour}) {
    EXPECT_EQ(DecodeErrors(*jpeg), "");
    // The last scan, the lowest bit of the luma's AC coefficients, once more.
    const std::string errors = DecodeErrors(WithScans(*jpeg, jpeg == &grey ? 7 : 11));
    EXPECT_TRUE(RefusedBothWays(errors, SameBitsTwice)) << errors;
  }
}

// Decodes `jpeg` both ways with at most `seconds` of CPU time: exits 0 when
// both refuse it, 1 otherwise; the system stops it at the limit.
[[noreturn]] void RefuseWithinCpuTime(const Bytes& jpeg, rlim_t seconds) {
  const rlimit cpu{seconds, seconds};
  ::setrlimit(RLIMIT_CPU, &cpu);
  const std::string errors = DecodeErrors(jpeg);
  std::exit(RefusedBothWays(errors, SameBitsTwice) ? 0 : 1);
}

// A 3 MB file of 100,000 scans of a 16-megapixel picture, the last scan
// repeated: taken as it stands, they would take many minutes of CPU time.
TEST(JpegScans, AScanBombIsRefusedInBoundedTime) {
  const Bytes bomb = WithScans(MakePlainJpeg(4096, 4096, 1, true), 100000);
  EXPECT_EXIT(RefuseWithinCpuTime(bomb, 30), ::testing::ExitedWithCode(0), "");
}

}  // namespace
