/*
 * Runs tables of texts through ParseInteger and ParseReal, then checks FileAvailable on real
 * temporary files and the splitting of a program path into name and directory. Both parsers report
 * through reference parameters, so each row checks the error position and the value together.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "kernel/input.h"
#include "kernel/window.h"

namespace {

struct IntCase {
  const char* Text;
  // Counted from 1, with 0 for success. Text that ends too early gives the position after its end:
  // "$" gives 2.
  int ErrorPos;
  int Value;
};

TEST(ParseInteger, Table) {
  // Leading blanks are skipped, but a trailing one is an error. Overflow is reported at the digit
  // that leaves the range: "99999999999" stops at 10, since its first nine digits still fit.
  const IntCase cases[] = {
      {"42", 0, 42},
      {"   42", 0, 42},
      {"-7", 0, -7},
      {"+7", 0, 7},
      {"$1F", 0, 31},
      {"0x1f", 0, 31},
      {"0X1F", 0, 31},
      {"x1F", 0, 31},
      {"X7fffffff", 0, INT_MAX},
      {"2147483647", 0, INT_MAX},
      {"-2147483648", 0, INT_MIN},
      {"0", 0, 0},
      {"007", 0, 7},
      {"42 ", 3, 0},
      {"4.2", 2, 0},
      {"", 1, 0},
      {"   ", 4, 0},
      {"-", 2, 0},
      {"$", 2, 0},
      {"0x", 3, 0},
      {"$1G", 3, 0},
      {"abc", 1, 0},
      {"1,5", 2, 0},
      {"2147483648", 10, 0},
      {"-2147483649", 11, 0},
      {"99999999999", 10, 0},
      {"$80000000", 9, 0},
      {"-$1F", 2, 0},
  };
  for (const auto& c : cases) {
    // A failed parse must leave the caller's value alone, so this start value has to survive it.
    int value = 12345;
    int errorPos = -1;
    ParseInteger(c.Text, value, errorPos);
    EXPECT_EQ(errorPos, c.ErrorPos) << '"' << c.Text << '"';
    EXPECT_EQ(value, c.ErrorPos == 0 ? c.Value : 12345) << '"' << c.Text << '"';
  }
}

struct RealCase {
  const char* Text;
  int ErrorPos;
  double Value;
};

TEST(ParseReal, Table) {
  // A point needs a digit on at least one side, and an exponent needs one after its sign. A value
  // too large for a double is an error too, not infinity.
  const RealCase cases[] = {
      {"1.5e3", 0, 1500.0},
      {" -0.25", 0, -0.25},
      {".5", 0, 0.5},
      {"5.", 0, 5.0},
      {"+3", 0, 3.0},
      {"2E-2", 0, 0.02},
      {"1e+2", 0, 100.0},
      {"1,5", 2, 0},
      {"", 1, 0},
      {"  ", 3, 0},
      {".", 2, 0},
      {"-", 2, 0},
      {"1e", 3, 0},
      {"1e+", 4, 0},
      {"1.5 ", 4, 0},
      {"1.5x", 4, 0},
      {"1.2.3", 4, 0},
      {"0x10", 2, 0},
      {"1e999", 5, 0},
  };
  for (const auto& c : cases) {
    double value = 99.0;
    int errorPos = -1;
    ParseReal(c.Text, value, errorPos);
    EXPECT_EQ(errorPos, c.ErrorPos) << '"' << c.Text << '"';
    EXPECT_DOUBLE_EQ(value, c.ErrorPos == 0 ? c.Value : 99.0) << '"' << c.Text << '"';
  }
}

TEST(FileAvailable, Cases) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("venusfit_fa_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path readOnly = dir / "ro.txt";
  std::ofstream(readOnly) << "x";
  chmod(readOnly.c_str(), 0444);
  fs::path empty = dir / "empty.txt";
  // The temporary stream creates the file and closes it at once, leaving it with no bytes.
  std::ofstream{empty};

  EXPECT_FALSE(FileAvailable(""));
  EXPECT_FALSE(FileAvailable((dir / "missing.txt").string()));
  EXPECT_FALSE(FileAvailable(dir.string()));
  EXPECT_TRUE(FileAvailable(readOnly.string()));
  EXPECT_TRUE(FileAvailable(empty.string()));
  fs::remove_all(dir);
}

TEST(ProgramName, Table) {
  // Only the last extension goes, and only from the part after the last slash, so the dot in
  // "Werte.neu" cuts nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/Messung/Venus.exe", "Venus"},
      {"/opt/Werte.neu/Venus", "Venus"},
      {"/opt/Werte.neu/Venus.exe", "Venus"},
      {"/usr/bin/venusfit", "venusfit"},
      {"/a/venusfit.bin.old", "venusfit.bin"},
      {"venusfit", "venusfit"},
  };
  for (auto [path, name] : cases) EXPECT_EQ(ProgramNameOf(path), name) << path;
  // The directory keeps its final slash, so a file name can be appended directly.
  EXPECT_EQ(ProgramDirectoryOf("/opt/Werte.neu/Venus"), "/opt/Werte.neu/");
  EXPECT_EQ(ProgramDirectoryOf("venusfit"), "");
}

TEST(ProgramName, OfThisExecutable) {
  ResetWindow();
  EXPECT_EQ(Kernel.Window.ProgramName, "test_host");
  EXPECT_EQ(Kernel.Window.ProgramDirectory.back(), '/');
}

}  // namespace
