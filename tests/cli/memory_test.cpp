// The memory venusfit measure takes: a photograph's job holds its file, 2
// bytes a pixel and 40 MB, and while a progressive JPEG is decoded its
// coefficients besides, up to the decoder's limit; the jobs run at once are
// as many as memory holds at the most one may take.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "fixtures/make_jpeg.h"
#include "fixtures/sanitized.h"
#include "measure/batch.h"

namespace {

namespace fs = std::filesystem;

const std::string Venusfit = VENUSFIT_EXECUTABLE;
constexpr long long MB = 1 << 20;


// Writes the JPEG in a child process, so that the encoder's memory never
// counts in this process, whose size its children start with.
void WriteJpegApart(const std::string& path, int w, int h, bool progressive) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    WriteFile(path, MakePlainJpeg(w, h, 3, progressive, false));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

struct Measured {
  int Status = -1;
  std::string Err;
  long long PeakBytes = 0;
};

// Runs venusfit measure on `photos` and takes its largest resident size.
Measured MeasureWithPeak(const std::vector<std::string>& photos, const std::string& errPath) {
  std::vector<std::string> words = {Venusfit, "measure", "--time", "8:00:00", "--jobs", std::to_string(photos.size())};
  words.insert(words.end(), photos.begin(), photos.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Measured m;
  // fork, not a spawn sharing this process's memory until exec: a child's
  // peak includes the memory it starts with.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return m;
  m.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.Err = ReadFile(errPath);
  m.PeakBytes = static_cast<long long>(usage.ru_maxrss) * 1024;
  return m;
}

class MeasureMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Sanitized) GTEST_SKIP() << "built with the sanitizers";
    // A folder of each test's own: ctest runs them side by side.
    Dir = ::testing::TempDir() + "venusfit_memory_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!Dir.empty()) fs::remove_all(Dir);
  }
  std::string Dir;
};

// Flat pictures: no Sun disc, so each photograph fails after its decode.
TEST_F(MeasureMemory, StaysWithinTheStatedBoundForEveryFileAccepted) {
  struct Case {
    int Side;
    bool Progressive;
    bool Accepted;
    long long DecoderBytesPerPixel;  // the coefficients of its three full-size components
  };
  const Case cases[] = {
      // The decoder would need 600 MB: refused before anything is decoded.
      {9999, true, false, 0},
      {6000, true, true, 6},
      {9999, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Side) + (c.Progressive ? " progressive" : " baseline"));
    const std::string photo = Dir + "plain.jpg";
    WriteJpegApart(photo, c.Side, c.Side, c.Progressive);
    const long long fileBytes = static_cast<long long>(fs::file_size(photo));
    const Measured m = MeasureWithPeak({photo}, Dir + "err.txt");
    EXPECT_EQ(m.Status, 1);
    const long long pixels = static_cast<long long>(c.Side) * c.Side;
    if (c.Accepted) {
      EXPECT_NE(m.Err.find(": no Sun disc in the picture"), std::string::npos) << m.Err;
      EXPECT_LE(m.PeakBytes, fileBytes + (2 + c.DecoderBytesPerPixel) * pixels + 40 * MB);
    } else {
      EXPECT_NE(m.Err.find(": progressive JPEG of 9999 x 9999 pixels needs more than 512 MB to decode"),
                std::string::npos)
          << m.Err;
      EXPECT_LE(m.PeakBytes, fileBytes + 40 * MB);
    }
  }
}

TEST_F(MeasureMemory, TwoJobsHoldNoMoreThanTwiceOne) {
  const std::string photo = Dir + "plain.jpg";
  WriteJpegApart(photo, 6000, 6000, true);
  const long long fileBytes = static_cast<long long>(fs::file_size(photo));
  const Measured m = MeasureWithPeak({photo, photo}, Dir + "err.txt");
  EXPECT_EQ(m.Status, 1);
  EXPECT_LE(m.PeakBytes, 2 * (fileBytes + 8LL * 6000 * 6000 + 40 * MB));
}

TEST(MeasureJobs, AsManyAsAskedForOrCoresButNoMoreThanPhotographsOrMemoryHold) {
  const std::uint64_t most = measure::MaxMeasurementBytes;
  struct Case {
    int Requested;
    unsigned Cores;
    std::size_t Photos;
    std::uint64_t Memory;
    int Jobs;
  };
  const Case cases[] = {
      {0, 8, 100, 0, 8},               // memory unknown: one a core
      {0, 0, 100, 0, 1},               // cores unknown
      {0, 8, 3, 0, 3},                 // fewer photographs than cores
      {1024, 2, 100, 700 * most, 100}, // more than there are photographs
      {1024, 2, 5000, 700 * most, 700},
      {0, 8, 100, most * 5 / 2, 2},    // memory for two and a half
      {4, 8, 100, most * 5 / 2, 2},
      {0, 8, 100, most / 2, 1},        // not even one: one all the same
  };
  for (const Case& c : cases) {
    EXPECT_EQ(measure::MeasureJobs(c.Requested, c.Cores, c.Photos, c.Memory), c.Jobs)
        << c.Requested << " asked, " << c.Cores << " cores, " << c.Photos << " photographs, " << c.Memory << " bytes";
  }
  // This machine's memory is found.
  EXPECT_GT(measure::UsableMemory(), 0u);
}

}  // namespace
