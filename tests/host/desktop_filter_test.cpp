// The open dialog's filter offers every picture the program reads, in any
// letter case, and nothing else; checked with FLTK's own pattern matching.
#include <gtest/gtest.h>

#include <FL/filename.H>

#include <string>

#include "platform/desktop/desktop_host.h"

namespace {

TEST(DesktopFilter, EveryPictureExtensionInAnyCase) {
  const std::string filter = platform::PictureFilter;
  ASSERT_EQ(filter.rfind("Pictures\t", 0), 0u);
  const std::string pattern = filter.substr(filter.find('\t') + 1);
  for (const char* name : {"a.bmp", "A.BMP", "sun.jpg", "Sun.JPG", "x.jpeg", "x.JpEg", "p.png", "P.PNG", "t.tif",
                           "t.TIFF", "t.tiff", "f.fits", "F.FIT", "f.fts", "f.FtS"}) {
    EXPECT_TRUE(fl_filename_match(name, pattern.c_str())) << name;
    EXPECT_TRUE(platform::IsPictureFileName(name)) << name;
  }
  for (const char* name : {"a.gif", "notes.txt", "sun.jpe", "fits", "x.tif.gz", "png"}) {
    EXPECT_FALSE(fl_filename_match(name, pattern.c_str())) << name;
    EXPECT_FALSE(platform::IsPictureFileName(name)) << name;
  }
  // The label the open dialog shows lists the extensions, not the pattern.
  EXPECT_STREQ(platform::PictureFilterLabel, "Pictures (*.bmp *.jpg *.jpeg *.png *.tif *.tiff *.fits *.fit *.fts)");
}

}  // namespace
