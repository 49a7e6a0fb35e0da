// Appending to several text files at once: all or nothing. The write faults
// themselves (a full disk, a file size limit) are in the results and fault
// tests; these are the cases of opening, and a file made by the append.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "measure/textfiles.h"
#include "errors/errors.h"

namespace {

namespace fs = std::filesystem;
using measure::TextAppend;

// A file that must exist already.
TextAppend Plain(const std::string& path, const std::string& bytes) { return {path, bytes, false, ""}; }

class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/venusfit-textfiles-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  std::string In(const std::string& name) const { return Dir + "/" + name; }
  static std::string Read(const std::string& path) {
    if (!fs::is_regular_file(path)) return "(none)";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Dir;
};

TEST_F(TextFiles, CreatedWithBackupsThenAppendedWithAFileMadeWhenMissing) {
  std::ofstream(In("a.txt")) << "earlier run\n";
  measure::CreateTextFiles({{In("a.txt"), "head a\r\n"}, {In("b.txt"), ""}}, Dir + "/");
  EXPECT_EQ(Read(In("a.txt.~1~")), "earlier run\n");
  EXPECT_EQ(Read(In("a.txt")), "head a\r\n");

  const TextAppend fit{In("fit.csv"), "1,2\n", true, "x,y\n"};
  measure::AppendTextFiles({Plain(In("a.txt"), "one\r\n"), Plain(In("b.txt"), ""), fit});
  measure::AppendTextFiles({Plain(In("a.txt"), "two\r\n"), Plain(In("b.txt"), "b\r\n"), fit});
  EXPECT_EQ(Read(In("a.txt")), "head a\r\none\r\ntwo\r\n");
  EXPECT_EQ(Read(In("b.txt")), "b\r\n");
  EXPECT_EQ(Read(In("fit.csv")), "x,y\n1,2\n1,2\n");  // the header once
}

// A file that cannot be opened stops the append before anything is written;
// a file the append made is removed again.
TEST_F(TextFiles, AFileThatCannotBeOpenedChangesNothing) {
  measure::CreateTextFiles({{In("a.txt"), "a\r\n"}}, Dir);
  fs::create_directory(In("folder.txt"));
  ASSERT_EQ(mkfifo(In("pipe.txt").c_str(), 0666), 0);
  const struct {
    const char* Name;
    std::string Path;
  } blocking[] = {{"missing", In("gone.txt")}, {"a folder", In("folder.txt")}, {"a pipe", In("pipe.txt")}};
  for (const auto& b : blocking) {
    SCOPED_TRACE(b.Name);
    try {
      measure::AppendTextFiles(
          {Plain(In("a.txt"), "more\r\n"), {In("new.csv"), "1\n", true, "h\n"}, Plain(b.Path, "x\r\n")});
      ADD_FAILURE() << "appended";
    } catch (const errors::IoError& e) {
      EXPECT_NE(std::string(e.what()).find(b.Path), std::string::npos) << e.what();
    }
    EXPECT_EQ(Read(In("a.txt")), "a\r\n");
    EXPECT_FALSE(fs::exists(In("new.csv")));
  }
  EXPECT_FALSE(fs::exists(In("gone.txt")));  // never made unless allowed
}

}  // namespace
